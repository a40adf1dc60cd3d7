/*
 * Table-driven checks of the string helpers: case, trimming, padding, cutting, integer parsing,
 * splitting at separators and hex.
 */
#include "common/Strings.h"

#include <gtest/gtest.h>

using namespace tx;

TEST(Strings, CaseTrimAndPadding) {
    // Only ASCII letters change; the byte above 127 passes through as it was.
    EXPECT_EQ(UpperCase("ab1.-\xe4z"), "AB1.-\xe4Z");
    std::string s = "   ";
    Trim(s);
    EXPECT_EQ(s, "");
    // Four bytes ending in a NUL: the trailing space and NUL go, the leading tab stays.
    s = std::string("\tx \0", 4);
    Trim(s);
    EXPECT_EQ(s, "\tx");
    EXPECT_EQ(PadLeft("5", 3, '0'), "005");
    // A text longer than the width is cut to its first three characters, not padded.
    EXPECT_EQ(PadLeft("12345", 3, '0'), "123");
    EXPECT_EQ(TwoDigits(7), "07");
    EXPECT_EQ(TwoDigits(125), "125");
    EXPECT_EQ(Replicate('-', 3), "---");
    EXPECT_EQ(CutTo(std::string(300, 'a')).size(), 255u);
    EXPECT_EQ(CutTo("abcdef", 4), "abcd");
}

TEST(Strings, CutMiddleKeepsTheStartAndTheEnd) {
    const std::string url = "http://example.com/" + std::string(10000, 'q') + "/last.html";
    // The three dots count toward the capacity, and the rest splits with any odd byte at the
    // start: capacity 6 leaves 3, giving ab and g, and 255 leaves 252, giving 126 a side.
    struct Case { std::string text; size_t capacity; std::string cut; } cases[] = {
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "ab...g"},
        {"abcdefgh", 7, "ab...gh"},
        {"abcdef", 4, "abcd"},  // too small for the dots: cut at the end
        {url, 40, "http://example.com/...qqqqqqqq/last.html"},
        {std::string(300, 'a'), 255, std::string(126, 'a') + "..." + std::string(126, 'a')},
        // A two-byte character at the cut goes whole, never half.
        {"ab\xc3\xa4" "cdefgh", 9, "ab...fgh"},
        {"abcdef\xc3\xa4" "gh", 9, "abc...gh"},
        {"", 5, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string cut = CutMiddle(cases[i].text, cases[i].capacity);
        EXPECT_EQ(cut, cases[i].cut) << "row " << i;
        EXPECT_LE(cut.size(), cases[i].capacity) << "row " << i;
    }
    // The default capacity is 255, and the tail of the address survives the cut.
    EXPECT_EQ(CutMiddle(url).size(), 255u);
    EXPECT_TRUE(CutMiddle(url).ends_with("/last.html"));
}

TEST(Strings, Integers) {
    // Decimal takes a sign and leading spaces, hex takes 0x, $ or X but no sign; hex is read as 32
    // bits, so 0XFFFFFFFF is -1, while decimal past int32 or nine hex digits fail.
    struct Case { const char* text; bool ok; int32_t value; } cases[] = {
        {"12", true, 12},         {"  -7", true, -7},         {"+3", true, 3},
        {"0x50", true, 80},       {"$ff", true, 255},         {"XfF", true, 255},
        {"0XFFFFFFFF", true, -1}, {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0}, {"0x123456789", false, 0},  {"12x", false, 0},
        {"", false, 0},           {"  ", false, 0},           {"-", false, 0},
        {"0x", false, 0},         {"-0x5", false, 0},         {"1 ", false, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        int32_t v = 0;
        EXPECT_EQ(ParseInt(cases[i].text, v), cases[i].ok) << "row " << i;
        if (cases[i].ok) {
            EXPECT_EQ(v, cases[i].value) << "row " << i;
        }
        EXPECT_EQ(TextToInt(cases[i].text), cases[i].ok ? cases[i].value : 0) << "row " << i;
    }
}

TEST(Strings, SearchingAndSplitting) {
    // LastPos is 1-based: the last dot of a.b.c at index 3 reads 4, and no match gives the length
    // plus one.
    EXPECT_EQ(LastPos("abc", '.'), 4u);
    EXPECT_EQ(LastPos("a.b.c", '.'), 4u);
    // The count says how many separators from the end; 0 gives nothing, and a text without one
    // comes back whole.
    EXPECT_EQ(AfterLast("a/b/c", '/', 1), "c");
    EXPECT_EQ(AfterLast("a/b/c", '/', 2), "b/c");
    EXPECT_EQ(AfterLast("abc", '/', 1), "abc");
    EXPECT_EQ(AfterLast("abc/", '/', 1), "");
    EXPECT_EQ(AfterLast("a/b", '/', 0), "");
    EXPECT_EQ(UpToLast("a/b/c", '/', 1), "a/b/");
    EXPECT_EQ(UpToLast("a/b/c", '/', 3), "a/b/c");
    EXPECT_EQ(UpToLast("a/b/c", '/', 0), "a/b/c");
    std::string t = "a,b,c";
    // Returns the part before the separator and removes it, with the separator, from t; with none
    // left it takes all.
    EXPECT_EQ(SplitAt(t, ','), "a");
    EXPECT_EQ(SplitAt(t, ','), "b");
    EXPECT_EQ(SplitAt(t, ','), "c");
    EXPECT_EQ(t, "");
    t = "PORT";
    EXPECT_EQ(SplitAt(t, '='), "PORT");
    EXPECT_EQ(t, "");
    t = "a,b,c";
    EXPECT_EQ(SplitAtLast(t, ','), "c");
    EXPECT_EQ(t, "a,b");
    t = "a b.c";
    ReplaceChars(t, " .", '_');
    EXPECT_EQ(t, "a_b_c");
}

TEST(Strings, Hex) {
    EXPECT_EQ(HexLong(255), "000000FF");
    EXPECT_EQ(HexWord(0xBEEF), "BEEF");
    EXPECT_EQ(HexByte(0x0A), "0A");
    EXPECT_EQ(HexByteValue("41"), 0x41);
    EXPECT_EQ(HexByteValue("a"), 10);
    EXPECT_EQ(HexByteValue("2f"), 0x2F);
    EXPECT_EQ(HexByteValue("G1"), -1);
}
