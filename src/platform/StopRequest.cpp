/*
 * Keeps one shared StopState behind every function here. RequestStop claims the request through
 * begun, publishes the deadline, then the flag, then makes the eventfd readable; nothing here
 * reads it back, so it stays readable. StopCleanup counts holders under a mutex, and
 * AwaitStopCleanups waits on a condition variable until that count is zero or the deadline passes.
 */
#include "platform/StopRequest.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

namespace {

struct StopState {
    std::atomic<bool> begun{false};
    std::atomic<bool> requested{false};
    // Starts at the clock's maximum, so StopDeadline is as far away as possible before any
    // request.
    std::atomic<int64_t> deadlineTicks{MonotonicClock::time_point::max().time_since_epoch().count()};
    std::mutex lock;
    std::condition_variable idle;
    int holders = 0;
    // Made once, never closed: it must stay valid for the poll of any thread.
    int handle = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

StopState& State() {
    static StopState state;
    return state;
}

}  // namespace

void RequestStop() {
    StopState& s = State();
    // begun, not requested, decides which call is first, so requested is set only after the
    // deadline is stored.
    if (s.begun.exchange(true)) return;
    // The deadline first: whoever sees the request also sees its deadline.
    s.deadlineTicks = (MonotonicNow() + kStopGrace).time_since_epoch().count();
    s.requested = true;
    if (s.handle >= 0) {
        uint64_t one = 1;
        (void)!write(s.handle, &one, sizeof one);
    }
}

bool StopRequested() { return State().requested.load(); }

MonotonicClock::time_point StopDeadline() {
    return MonotonicClock::time_point(MonotonicClock::duration(State().deadlineTicks.load()));
}

int StopHandle() { return State().handle; }

StopCleanup::StopCleanup() {
    StopState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    ++s.holders;
}

StopCleanup::~StopCleanup() {
    StopState& s = State();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        --s.holders;
    }
    // Notified after the lock is released, so a woken waiter can take the lock at once.
    s.idle.notify_all();
}

bool AwaitStopCleanups(MonotonicClock::time_point deadline) {
    StopState& s = State();
    std::unique_lock<std::mutex> guard(s.lock);
    // The predicate absorbs spurious wakeups; at the deadline wait_until returns the predicate's
    // value, so false means holders remain.
    return s.idle.wait_until(guard, deadline, [&s] { return s.holders == 0; });
}

}  // namespace platform
