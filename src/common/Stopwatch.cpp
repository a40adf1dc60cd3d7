#include "common/Stopwatch.h"

#include <chrono>

namespace tx {

void Stopwatch::Restart() { start_ = platform::MonotonicNow(); }

uint32_t Stopwatch::ElapsedSeconds() const {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(platform::MonotonicNow() - start_).count();
    return seconds < 0 ? 0 : static_cast<uint32_t>(seconds);
}

void WaitSeconds(uint16_t n) {
    // Each pass sleeps up to the next clock second, so no time is spent polling.
    for (uint16_t i = 0; i < n; ++i) platform::SleepMilliseconds(platform::MillisecondsToNextSecond());
}

}  // namespace tx
