#pragma once
// The local clock and timed sleeps: the only place that reads the system clock.
#include <chrono>
#include <cstdint>

namespace platform {

// Local date and time of day, as the calendar shows it.
struct LocalTime {
    uint16_t year = 0, month = 0, day = 0;  // month 1..12, day 1..31
    uint16_t hour = 0, minute = 0, second = 0, millisecond = 0;
    uint16_t dayOfWeek = 0;  // 0 = Sunday .. 6 = Saturday
};

LocalTime NowLocal();
// The calendar's local date and time of a moment (seconds since 1970).
LocalTime LocalTimeOf(int64_t epochSeconds);
// The moment (seconds since 1970) whose local date and time these are; the
// inverse of LocalTimeOf, from the zone rules the process read once (the
// zone file is not looked at again per call). Fields out of their range
// carry over (month 13 is January of the next year, day 0 the last day of
// the month before). A time that a change to summer time skips is taken
// with the offset before the change (02:30 on that night becomes 03:30); a
// time that the change back shows twice is its first occurrence.
// dayOfWeek and millisecond are not used.
int64_t EpochSecondsOf(const LocalTime& t);

// The clock for measuring intervals: it never jumps when the time of day
// is set, so durations stay true across clock changes and midnight.
using MonotonicClock = std::chrono::steady_clock;
MonotonicClock::time_point MonotonicNow();

// Sleeps the given number of milliseconds (0 or less returns at once).
void SleepMilliseconds(int ms);

// Milliseconds left until the wall clock's second changes (1..1000).
int MillisecondsToNextSecond();

}  // namespace platform
