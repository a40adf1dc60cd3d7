#include "common/ExclusionList.h"

#include <gtest/gtest.h>

using namespace tx;

TEST(ExclusionList, MatchesAnyPatternWithoutRegardToCase) {
    ExclusionList l;
    l.Init();
    EXPECT_FALSE(l.Matches("logo.gif"));
    ASSERT_TRUE(l.Add("*.ZIP"));
    ASSERT_TRUE(l.Add("*.GIF"));
    EXPECT_TRUE(l.Matches("logo.gif"));
    EXPECT_TRUE(l.Matches("a.zip"));
    EXPECT_FALSE(l.Matches("a.html"));
}

TEST(ExclusionList, HoldsAHundredPatterns) {
    ExclusionList l;
    l.Init();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(l.Add("p" + std::to_string(i) + ".x"));
    EXPECT_FALSE(l.Add("*"));
    EXPECT_EQ(l.Count(), 100u);
    EXPECT_TRUE(l.Matches("p99.x"));
    EXPECT_FALSE(l.Matches("other"));
}
