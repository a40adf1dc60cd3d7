/*
 * Checks the exclusion list: patterns added after Init, a match against any of them without regard
 * to case, a limit of one hundred patterns, and empty patterns that are accepted but not stored.
 */
#include "common/ExclusionList.h"

#include <gtest/gtest.h>

using namespace tx;

// Before any Add the list matches nothing.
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
    // The hundred-and-first pattern is refused, and the count stays at 100.
    EXPECT_FALSE(l.Add("*"));
    EXPECT_EQ(l.Count(), 100u);
    EXPECT_TRUE(l.Matches("p99.x"));
    EXPECT_FALSE(l.Matches("other"));
}

TEST(ExclusionList, EmptyPiecesAreIgnored) {
    // EXCLUDE lists as the job file writes them, split at ";" as the runners do.
    struct Case { const char* exclude; size_t count; bool zip, exe, html; } cases[] = {
        {"*.ZIP;*.EXE", 2, true, true, false},
        {"*.ZIP;;*.EXE", 2, true, true, false},
        {"*.ZIP;", 1, true, false, false},
        {";*.ZIP", 1, true, false, false},
        {";;", 0, false, false, false},
        {"", 0, false, false, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        ExclusionList l;
        std::string_view rest = cases[i].exclude;
        // substr with npos takes the rest of the text, so the last piece is added before the loop
        // stops. A leading, doubled or trailing ";" therefore adds an empty piece, and the
        // expected counts show that such pieces are not counted.
        for (;;) {
            size_t semicolon = rest.find(';');
            ASSERT_TRUE(l.Add(rest.substr(0, semicolon))) << "row " << i;
            if (semicolon == std::string_view::npos) break;
            rest.remove_prefix(semicolon + 1);
        }
        EXPECT_EQ(l.Count(), cases[i].count) << "row " << i;
        EXPECT_EQ(l.Matches("a.zip"), cases[i].zip) << "row " << i;
        EXPECT_EQ(l.Matches("setup.exe"), cases[i].exe) << "row " << i;
        EXPECT_EQ(l.Matches("index.html"), cases[i].html) << "row " << i;
    }
    // An empty piece takes no place among the hundred.
    ExclusionList l;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(l.Add("p" + std::to_string(i) + ".x"));
    // An empty piece still reports success when the list is full, because nothing is stored for
    // it.
    EXPECT_TRUE(l.Add(""));
    EXPECT_EQ(l.Count(), 100u);
}
