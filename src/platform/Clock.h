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

// The clock for measuring intervals: it never jumps when the time of day
// is set, so durations stay true across clock changes and midnight.
using MonotonicClock = std::chrono::steady_clock;
MonotonicClock::time_point MonotonicNow();

// Sleeps the given number of milliseconds (0 or less returns at once).
void SleepMilliseconds(int ms);

// Milliseconds left until the wall clock's second changes (1..1000).
int MillisecondsToNextSecond();

}  // namespace platform
