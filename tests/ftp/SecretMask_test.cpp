// The password is masked where it stands as a whole word; other words, paths
// and names that merely hold its letters stay as written.
#include "ftp/SecretMask.h"

#include <gtest/gtest.h>

namespace {

TEST(MaskSecret, AWholeWordBecomesFourStars) {
    struct Case {
        const char* text;
        const char* secret;
        const char* masked;
    } cases[] = {
        {"530 Login incorrect for pw s3cret", "s3cret", "530 Login incorrect for pw ****"},
        {"s3cret", "s3cret", "****"},
        {"s3cret s3cret", "s3cret", "**** ****"},
        {"530 password 's3cret' refused.", "s3cret", "530 password '****' refused."},
        {"530 (s3cret), [s3cret]; \"s3cret\"!", "s3cret", "530 (****), [****]; \"****\"!"},
        {"550 password=s3cret", "s3cret", "550 password=****"},
        {"550 ftp://robot:s3cret@host/", "s3cret", "550 ftp://robot:****@host/"},
        {"tab\ts3cret\r\n", "s3cret", "tab\t****\r\n"},
        {"S3CRET", "s3cret", "S3CRET"},  // the password as it is typed, letter case and all
        // Inside other words, and in paths and names: left alone.
        {"ftp mirror of pub", "ftp", "**** mirror of pub"},  // a whole word: masked where MaskSecret is used
        {"sftp ftpd ftp-mirror ftp_x", "ftp", "sftp ftpd ftp-mirror ftp_x"},
        {"/pub/s3cret/a.txt", "s3cret", "/pub/s3cret/a.txt"},
        {"s3crets3cret/x", "s3cret", "s3crets3cret/x"},
        {"226 /pub/a/b.txt sent to a", "a", "226 /pub/a/b.txt sent to ****"},
        {"550 s3cret.txt: no such file", "s3cret", "550 s3cret.txt: no such file"},
        {".s3cret s3cret.", "s3cret", ".s3cret ****."},
        {"aaaa", "aa", "aaaa"},
        {"aa aaa aa", "aa", "**** aaa ****"},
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
