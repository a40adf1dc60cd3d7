#include "mirror/VisitedSet.h"

#include <gtest/gtest.h>

#include "common/Crc32.h"

using namespace tx;

TEST(Crc32, KnownValues) {
    EXPECT_EQ(Crc32OfString(""), 0);
    EXPECT_EQ(Crc32OfString("abc"), 0x352441C2);
    EXPECT_EQ(static_cast<uint32_t>(Crc32OfString("123456789")), 0xCBF43926u);
}

TEST(VisitedSet, LookupsAndAddOnMiss) {
    VisitedSet s;
    s.Init(false);
    EXPECT_FALSE(s.Contains(7));
    EXPECT_FALSE(s.Contains(7));
    s.Init(true);
    EXPECT_FALSE(s.Contains(7));
    EXPECT_TRUE(s.Contains(7));
    ASSERT_TRUE(s.Add(7));
    EXPECT_EQ(s.Count(), 2u);
    EXPECT_TRUE(s.AddString("HTTP://A/"));
    EXPECT_TRUE(s.ContainsString("HTTP://A/"));
    EXPECT_TRUE(s.Contains(static_cast<uint32_t>(Crc32OfString("HTTP://A/"))));
    s.Done();
    EXPECT_EQ(s.Count(), 0u);
}

TEST(VisitedSet, PagesAndCapacity) {
    VisitedSet s;
    s.Init(false);
    for (uint32_t k = 1; k <= 1024; ++k) ASSERT_TRUE(s.Add(k));
    EXPECT_FALSE(s.PageAllocated(1));
    ASSERT_TRUE(s.Add(1025));
    EXPECT_TRUE(s.PageAllocated(1));
    EXPECT_TRUE(s.Contains(1025));
    for (uint32_t k = 1026; k <= VisitedSet::kCapacity; ++k) ASSERT_TRUE(s.Add(k));
    EXPECT_FALSE(s.Add(99999));
    EXPECT_EQ(s.Count(), VisitedSet::kCapacity);
    EXPECT_TRUE(s.Contains(VisitedSet::kCapacity));
}
