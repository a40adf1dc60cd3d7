#include "platform/Clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <array>

#include "support/TimeZoneScope.h"

using namespace platform;
using txtest::TimeZoneScope;

namespace {

struct Fields {
    int year, month, day, hour, minute, second;
};

LocalTime Local(const Fields& f) {
    LocalTime t;
    t.year = static_cast<uint16_t>(f.year);
    t.month = static_cast<uint16_t>(f.month);
    t.day = static_cast<uint16_t>(f.day);
    t.hour = static_cast<uint16_t>(f.hour);
    t.minute = static_cast<uint16_t>(f.minute);
    t.second = static_cast<uint16_t>(f.second);
    return t;
}

// The calendar fields of a local time, to compare in one go.
std::array<int, 6> Shown(const LocalTime& t) { return {t.year, t.month, t.day, t.hour, t.minute, t.second}; }

// The moment of a UTC calendar time, whatever the zone.
int64_t Utc(const Fields& f) {
    tm t{};
    t.tm_year = f.year - 1900;
    t.tm_mon = f.month - 1;
    t.tm_mday = f.day;
    t.tm_hour = f.hour;
    t.tm_min = f.minute;
    t.tm_sec = f.second;
    return static_cast<int64_t>(timegm(&t));
}

}  // namespace

// Local times in winter and summer, at and around both changes, in zones
// north and south of the equator; each row names the UTC time it is.
TEST(EpochSecondsOf, WinterSummerAndTheChangesBetween) {
    struct Case {
        const char* zone;
        Fields local, utc;
        const char* what;
        bool shownAsGiven;  // LocalTimeOf gives the same fields back
    } cases[] = {
        {txtest::kCentralEurope, {2024, 1, 15, 12, 0, 0}, {2024, 1, 15, 11, 0, 0}, "winter", true},
        {txtest::kCentralEurope, {2024, 7, 15, 12, 0, 0}, {2024, 7, 15, 10, 0, 0}, "summer", true},
        {txtest::kCentralEurope, {2024, 3, 31, 1, 59, 58}, {2024, 3, 31, 0, 59, 58}, "just before summer time", true},
        {txtest::kCentralEurope, {2024, 3, 31, 2, 30, 0}, {2024, 3, 31, 1, 30, 0}, "skipped: read in winter time", false},
        {txtest::kCentralEurope, {2024, 3, 31, 3, 0, 0}, {2024, 3, 31, 1, 0, 0}, "first summer hour", true},
        {txtest::kCentralEurope, {2024, 10, 27, 2, 30, 0}, {2024, 10, 27, 0, 30, 0}, "shown twice: the first", true},
        {txtest::kCentralEurope, {2024, 10, 27, 3, 0, 0}, {2024, 10, 27, 2, 0, 0}, "winter again", true},
        {txtest::kCentralEurope, {2023, 13, 1, 0, 0, 0}, {2023, 12, 31, 23, 0, 0}, "month 13: next January", false},
        {txtest::kCentralEurope, {2024, 3, 0, 12, 0, 0}, {2024, 2, 29, 11, 0, 0}, "day 0: the leap day", false},
        {txtest::kCentralEurope, {1980, 1, 1, 0, 0, 0}, {1979, 12, 31, 23, 0, 0}, "first DOS time", true},
        {txtest::kCentralEurope, {2107, 7, 1, 23, 59, 58}, {2107, 7, 1, 21, 59, 58}, "last DOS year, summer", true},
        {txtest::kUsEastern, {2024, 1, 15, 12, 0, 0}, {2024, 1, 15, 17, 0, 0}, "winter", true},
        {txtest::kUsEastern, {2024, 7, 4, 12, 0, 0}, {2024, 7, 4, 16, 0, 0}, "summer", true},
        {txtest::kUsEastern, {2024, 3, 10, 2, 30, 0}, {2024, 3, 10, 7, 30, 0}, "skipped: read in winter time", false},
        {txtest::kUsEastern, {2024, 11, 3, 1, 30, 0}, {2024, 11, 3, 5, 30, 0}, "shown twice: the first", true},
        {txtest::kSydney, {2024, 1, 15, 12, 0, 0}, {2024, 1, 15, 1, 0, 0}, "southern summer", true},
        {txtest::kSydney, {2024, 7, 15, 12, 0, 0}, {2024, 7, 15, 2, 0, 0}, "southern winter", true},
        {txtest::kSydney, {2024, 10, 6, 2, 30, 0}, {2024, 10, 5, 16, 30, 0}, "skipped: read in winter time", false},
        {txtest::kSydney, {2024, 4, 7, 2, 30, 0}, {2024, 4, 6, 15, 30, 0}, "shown twice: the first", true},
        {"UTC0", {2024, 7, 15, 12, 0, 0}, {2024, 7, 15, 12, 0, 0}, "no summer time", true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        TimeZoneScope zone(c.zone);
        const int64_t moment = EpochSecondsOf(Local(c.local));
        EXPECT_EQ(moment, Utc(c.utc)) << "row " << i << " (" << c.zone << ", " << c.what << ")";
        if (!c.shownAsGiven) continue;
        EXPECT_EQ(Shown(LocalTimeOf(moment)), Shown(Local(c.local))) << "row " << i << " shown back";
    }
}

// The zone is read once, but a change of TZ that the C library is told
// about (as the scope does) is followed: no conversion keeps a stale offset.
TEST(EpochSecondsOf, FollowsTheZoneTheLibraryWasToldOf) {
    const Fields noon{2024, 7, 15, 12, 0, 0};
    int64_t inEurope = 0, inUtc = 0;
    {
        TimeZoneScope zone(txtest::kCentralEurope);
        inEurope = EpochSecondsOf(Local(noon));
    }
    {
        TimeZoneScope zone("UTC0");
        inUtc = EpochSecondsOf(Local(noon));
    }
    EXPECT_EQ(inUtc - inEurope, 2 * 3600);
}
