/*
 * Checks Crc32OfString against fixed values, then VisitedSet, which stores exact string keys. The
 * tests cover Add and Contains, two keys with the same CRC, a hundred thousand keys, and Insert,
 * which hands out ids in order that Key and Find turn back into keys and ids.
 */
#include "mirror/VisitedSet.h"

#include <gtest/gtest.h>

#include "common/Crc32.h"

using namespace tx;

TEST(Crc32, KnownValues) {
    EXPECT_EQ(Crc32OfString(""), 0);
    EXPECT_EQ(Crc32OfString("abc"), 0x352441C2);
    // "123456789" is the standard CRC-32 check input. The cast makes the comparison unsigned
    // whatever the sign of the return type.
    EXPECT_EQ(static_cast<uint32_t>(Crc32OfString("123456789")), 0xCBF43926u);
}

TEST(VisitedSet, AddTellsWhetherTheKeyWasNew) {
    VisitedSet s;
    EXPECT_FALSE(s.Contains("HTTP://A/"));
    EXPECT_TRUE(s.Add("HTTP://A/"));
    EXPECT_FALSE(s.Add("HTTP://A/"));
    EXPECT_TRUE(s.Contains("HTTP://A/"));
    // Keys are compared exactly: without its trailing slash, the same URL is a different key.
    EXPECT_FALSE(s.Contains("HTTP://A"));
    EXPECT_EQ(s.Count(), 1u);
}

TEST(VisitedSet, UrlsWithOneCrcAreTwoKeys) {
    const char* a = "HTTP://127.0.0.1/P29685295.HTML";
    const char* b = "HTTP://127.0.0.1/P32060020.HTML";
    // The test only proves something if these two keys really do share a CRC, so it stops here if
    // they do not.
    ASSERT_EQ(Crc32OfString(a), Crc32OfString(b));
    VisitedSet s;
    ASSERT_TRUE(s.Add(a));
    EXPECT_FALSE(s.Contains(b));
    EXPECT_TRUE(s.Add(b));
}

TEST(VisitedSet, HoldsAHundredThousandUrls) {
    VisitedSet s;
    for (int i = 0; i < 100000; ++i) ASSERT_TRUE(s.Add("HTTP://H/P" + std::to_string(i) + ".HTML"));
    EXPECT_EQ(s.Count(), 100000u);
    // Stepping by 997 checks a spread of keys across the whole range without looking up every one.
    for (int i = 0; i < 100000; i += 997) EXPECT_TRUE(s.Contains("HTTP://H/P" + std::to_string(i) + ".HTML"));
    EXPECT_FALSE(s.Contains("HTTP://H/P100000.HTML"));
}

// Ids number the keys in the order they came, survive the table's growth,
// and lead back to the key.
TEST(VisitedSet, IdsNameTheirKeys) {
    VisitedSet s;
    EXPECT_EQ(s.Find("HTTP://H/"), std::nullopt);
    for (uint32_t i = 0; i < 5000; ++i) {
        std::string key = "HTTP://H/P" + std::to_string(i) + ".HTML";
        std::pair<VisitedSet::Id, bool> added = s.Insert(key);
        // Ids start at 0 and count up by one for each new key.
        ASSERT_EQ(added.first, i);
        ASSERT_TRUE(added.second);
    }
    for (uint32_t i = 0; i < 5000; i += 7) {
        std::string key = "HTTP://H/P" + std::to_string(i) + ".HTML";
        EXPECT_EQ(s.Key(i), key);
        EXPECT_EQ(s.Find(key), std::optional<VisitedSet::Id>(i));
        // Inserting a key that is already there returns its existing id, with false.
        EXPECT_EQ(s.Insert(key), std::make_pair(i, false));
    }
    EXPECT_EQ(s.Insert(""), std::make_pair(VisitedSet::Id{5000}, true)) << "an empty key is a key like any other";
    EXPECT_EQ(s.Find(""), std::optional<VisitedSet::Id>(5000));
}
