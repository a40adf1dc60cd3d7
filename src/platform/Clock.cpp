#include "platform/Clock.h"

#include <time.h>

#include <cerrno>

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
