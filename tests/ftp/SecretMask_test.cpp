// The password is masked wherever it stands in a text; the rest stays as written.
#include "ftp/SecretMask.h"

#include <gtest/gtest.h>

namespace {

TEST(MaskSecret, EveryOccurrenceBecomesFourStars) {
    struct Case {
        const char* text;
        const char* secret;
        const char* masked;
    } cases[] = {
        {"530 Login incorrect for pw s3cret", "s3cret", "530 Login incorrect for pw ****"},
        {"s3cret", "s3cret", "****"},
        {"s3crets3cret/x", "s3cret", "********/x"},
        {"/pub/s3cret/a.txt and s3cret", "s3cret", "/pub/****/a.txt and ****"},
        {"aaaa", "aa", "********"},  // from the left, not overlapping
        {"aaa", "aa", "****a"},
        {"S3CRET", "s3cret", "S3CRET"},  // the password as it is typed, letter case and all
        {"nothing here", "s3cret", "nothing here"},
        {"nothing here", "", "nothing here"},
        {"", "s3cret", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.secret);
        EXPECT_EQ(tx::MaskSecret(c.text, c.secret), c.masked);
    }
}

}  // namespace
