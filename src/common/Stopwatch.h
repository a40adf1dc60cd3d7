#pragma once
// The whole-second stopwatch that times transfers and jobs, and the wait
// for whole clock seconds.
#include <cstdint>

#include "platform/Clock.h"

namespace tx {

// Measures on the monotonic clock, so setting the time of day (or passing
// midnight) never distorts a transfer's time or rate.
class Stopwatch {
public:
    Stopwatch() { Restart(); }
    void Restart();
    // Whole seconds since the start (or the last Restart), rounded down.
    uint32_t ElapsedSeconds() const;

private:
    platform::MonotonicClock::time_point start_;
};

// Returns after the wall clock's second has changed n times, sleeping in
// between; n = 0 returns at once.
void WaitSeconds(uint16_t n);

}  // namespace tx
