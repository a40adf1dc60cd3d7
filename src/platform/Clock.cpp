#include "platform/Clock.h"

#include <time.h>

#include <cerrno>
#include <optional>

namespace platform {

LocalTime NowLocal() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    LocalTime r = LocalTimeOf(ts.tv_sec);
    r.millisecond = static_cast<uint16_t>(ts.tv_nsec / 1000000);
    return r;
}

LocalTime LocalTimeOf(int64_t epochSeconds) {
    time_t secs = static_cast<time_t>(epochSeconds);
    tm t{};
    localtime_r(&secs, &t);
    LocalTime r;
    r.year = static_cast<uint16_t>(t.tm_year + 1900);
    r.month = static_cast<uint16_t>(t.tm_mon + 1);
    r.day = static_cast<uint16_t>(t.tm_mday);
    r.hour = static_cast<uint16_t>(t.tm_hour);
    r.minute = static_cast<uint16_t>(t.tm_min);
    r.second = static_cast<uint16_t>(t.tm_sec > 59 ? 59 : t.tm_sec);
    r.dayOfWeek = static_cast<uint16_t>(t.tm_wday);
    return r;
}

namespace {

// Days from 1970-01-01 to the proleptic Gregorian date; month may lie
// outside 1..12 and day outside the month: both carry over.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    const int64_t monthsFromJanuary = month - 1;
    const int64_t carriedYears =
        monthsFromJanuary >= 0 ? monthsFromJanuary / 12 : (monthsFromJanuary - 11) / 12;  // rounded down
    year += carriedYears;
    const int64_t m = monthsFromJanuary - carriedYears * 12 + 1;  // 1..12
    // Years counted from March, so that the leap day ends the year.
    year -= m <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468 + (day - 1);
}

// Seconds the local clock is ahead of UTC at the moment. localtime_r reads
// the zone rules once per process, unlike mktime, which looks at the zone
// file again on every call.
int64_t OffsetAt(int64_t epochSeconds) {
    time_t secs = static_cast<time_t>(epochSeconds);
    tm t{};
    if (!localtime_r(&secs, &t)) return 0;
    return t.tm_gmtoff;
}

}  // namespace

int64_t EpochSecondsOf(const LocalTime& t) {
    // The local time read as if it were UTC; the moment lies within a day of it.
    const int64_t wall = DaysFromCivil(t.year, t.month, t.day) * 86400 + int64_t{t.hour} * 3600 +
                         int64_t{t.minute} * 60 + t.second;
    const int64_t before = OffsetAt(wall - 86400), after = OffsetAt(wall + 86400);
    if (before == after && OffsetAt(wall - before) == before) return wall - before;  // no change near it
    // A moment m shows this wall time when m + offset(m) == wall; the offsets
    // in force around it are the only candidates. The earliest one wins.
    std::optional<int64_t> found;
    for (int64_t offset : {before, OffsetAt(wall), after}) {
        int64_t moment = wall - offset;
        if (OffsetAt(moment) == offset && (!found || moment < *found)) found = moment;
    }
    // None shows it: the time was skipped; it is read with the offset before the change.
    return found ? *found : wall - before;
}

MonotonicClock::time_point MonotonicNow() { return MonotonicClock::now(); }

void SleepMilliseconds(int ms) {
    if (ms <= 0) return;
    timespec req{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    timespec rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

int MillisecondsToNextSecond() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    int left = 1000 - static_cast<int>(ts.tv_nsec / 1000000);
    return left < 1 ? 1 : left;
}

}  // namespace platform
