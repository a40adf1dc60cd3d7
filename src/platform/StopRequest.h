#pragma once
// The request, made when a stop signal arrives, that the work under way
// ends soon and tidies up what it has on a server (a temporary upload, a
// semaphore), and the bounded wait of the signal's handler for that
// tidying. The request is made once and never withdrawn: the process ends
// after it. Every function may be called from any thread.
#include <chrono>

#include "platform/Clock.h"

namespace platform {

// How long the tidying after a stop may take in all.
inline constexpr std::chrono::milliseconds kStopGrace{5000};

// Asks the work to stop; the first call fixes the deadline (now + kStopGrace).
void RequestStop();
[[nodiscard]] bool StopRequested();
// The moment by which the tidying must be done; far away before a request.
MonotonicClock::time_point StopDeadline();
// A descriptor that becomes readable (and stays so) when the stop is
// requested, to watch in poll beside sockets; -1 when the system refused
// one (StopRequested still tells).
int StopHandle();

// Held by work for as long as it has something on a server to tidy after
// a stop; the signal's handler waits until none is held.
class StopCleanup {
public:
    StopCleanup();
    ~StopCleanup();
    StopCleanup(const StopCleanup&) = delete;
    StopCleanup& operator=(const StopCleanup&) = delete;
};

// Waits until no StopCleanup is held, or until the deadline; true when none is.
bool AwaitStopCleanups(MonotonicClock::time_point deadline);

}  // namespace platform
