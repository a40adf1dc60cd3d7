/*
 * Checks the date helpers: filling date and time templates, finding weekdays and month numbers
 * from names, and packing date-time fields into a 32-bit DOS date-time word and back.
 */
#include "common/DosTime.h"

#include <gtest/gtest.h>

using namespace tx;

// Placeholders sit between percent signs, and the case of their letters sets the case of names
// (DDD gives MON, dDd gives mOn). A single y gives all four year digits and yy or YY gives two.
// Unknown placeholders and stray percent signs pass through unchanged.
TEST(DosTime, Templates) {
    struct Case { uint16_t y, m, d; const char* tmpl; const char* out; } dates[] = {
        {2001, 3, 5, "%dd%-%mm%-%yy%", "05-03-01"},
        {2001, 3, 5, "%Ddd%, %d% %Mmm% %yyyy%", "Mon, 5 Mar 2001"},
        {2001, 3, 5, "%DDD% %ddd% %dDd%", "MON mon mOn"},
        {2001, 3, 5, "%y%", "2001"},
        {2000, 3, 5, "%YY%", "00"},
        {2001, 13, 5, "%mmm%", "jan"},
        {2001, 3, 5, "100% %x% %", "100% %x% %"},
        {2001, 11, 25, "%m%/%d%", "11/25"},
    };
    for (size_t i = 0; i < std::size(dates); ++i)
        EXPECT_EQ(FormatDate(dates[i].y, dates[i].m, dates[i].d, dates[i].tmpl), dates[i].out) << "row " << i;
    // In time templates mm stands for minutes, not the month.
    EXPECT_EQ(FormatTime(9, 5, 7, "%hh%:%mm%:%ss%"), "09:05:07");
    EXPECT_EQ(FormatTime(9, 5, 7, "%h%.%m%"), "9.5");
    EXPECT_EQ(FormatTime(9, 5, 7, "%HH%h%S%"), "09h7");
}

TEST(DosTime, Weekdays) {
    struct Case { uint16_t y, m, d; int w; } cases[] = {
        {2000, 1, 1, 6}, {2001, 3, 5, 1}, {1994, 11, 6, 0}, {2024, 2, 29, 4}, {2026, 12, 13, 0}, {1980, 1, 1, 2}};
    // Weekdays count from 0 for Sunday: 1994-11-06 is a Sunday and 2000-01-01 a Saturday, so it
    // gives 6.
    for (const Case& c : cases) EXPECT_EQ(WeekdayOf(c.y, c.m, c.d), c.w) << c.y << "-" << c.m << "-" << c.d;
}

TEST(DosTime, MonthNames) {
    EXPECT_EQ(MonthFromName("Mar"), 3);
    EXPECT_EQ(MonthFromName("mAR"), 3);
    EXPECT_EQ(MonthFromName("DEC"), 12);
    EXPECT_EQ(MonthFromName("March"), 0);
    EXPECT_EQ(MonthFromName(""), 0);
}

TEST(DosTime, PackAndUnpack) {
    DateTimeFields t{2001, 3, 5, 9, 5, 7};
    uint32_t p = PackDosTime(t);
    // Traced: year 2001 is stored as 2001 - 1980 = 21 in the top bits, and 7 seconds as 7 / 2 = 3
    // two-second steps.
    EXPECT_EQ(p, (21u << 25) | (3u << 21) | (5u << 16) | (9u << 11) | (5u << 5) | 3u);
    DateTimeFields u = UnpackDosTime(p);
    EXPECT_EQ(u.Year, 2001); EXPECT_EQ(u.Month, 3); EXPECT_EQ(u.Day, 5);
    EXPECT_EQ(u.Hour, 9); EXPECT_EQ(u.Min, 5); EXPECT_EQ(u.Sec, 6);  // odd seconds round down
    EXPECT_EQ(FormatPackedTime(p, "%hh%:%mm%:%ss%"), "09:05:06");
    // Only years 1980 through 2099 pack; outside that range the word is 0.
    EXPECT_EQ(PackDosTime({1979, 12, 31, 0, 0, 0}), 0u);
    EXPECT_EQ(PackDosTime({2100, 1, 1, 0, 0, 0}), 0u);
    EXPECT_NE(PackDosTime({2099, 12, 31, 23, 59, 58}), 0u);
    EXPECT_NE(NowPacked(), 0u);
}
