// The known name a mistyped one was meant to be, and the slips too far to guess.
#include "job/NearestName.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(EditDistance, CountsInsertsDeletesReplacementsAndSwaps) {
    struct Row {
        const char* a;
        const char* b;
        size_t distance;
    } rows[] = {
        {"", "", 0},           {"TREE", "TREE", 0},       {"tree", "TREE", 0},  // no regard to case
        {"TRE", "TREE", 1},    {"LOCATON", "LOCATION", 1}, {"HTPP", "HTTP", 1},  // a swap is one edit
        {"OVERWIRTE", "OVERWRITE", 1}, {"PORTS", "PORT", 1}, {"URL", "", 3},
        {"", "MAIN", 4},       {"LEVL", "LEVEL", 1},      {"FTP", "HTTP", 2},
        {"ABCD", "BADC", 2},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(tx::EditDistance(r.a, r.b), r.distance) << r.a << " / " << r.b;
        EXPECT_EQ(tx::EditDistance(r.b, r.a), r.distance) << r.b << " / " << r.a;
    }
}

TEST(NearestName, GuessesOnlyASlipOfTheFingers) {
    const std::array<std::string_view, 5> keys = {"URL", "LOCATION", "LEVEL", "PORT", "PASSWORD"};
    struct Row {
        const char* word;
        const char* nearest;
    } rows[] = {
        {"LOCATON", "LOCATION"}, {"LOACTION", "LOCATION"}, {"LEVLE", "LEVEL"}, {"PROT", "PORT"},
        {"URI", "URL"},          {"PASWORD", "PASSWORD"},
        {"PASS", ""},            // four letters missing: not a slip
        {"UR", ""},              // too short to guess from
        {"X", ""},               {"", ""},
        {"NAME", ""},            {"DESTINATION", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(tx::NearestName(r.word, keys), r.nearest) << r.word;
    // The first of two equally near names wins.
    const std::array<std::string_view, 2> two = {"HTTP", "HTTPS"};
    EXPECT_EQ(tx::NearestName("HTTPX", two), "HTTP");
}

}  // namespace
