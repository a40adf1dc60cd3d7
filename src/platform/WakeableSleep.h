#pragma once
// The sleep of an event loop that must hear three things: its deadline, a
// Wake from another thread, and a request to stop the process (SIGINT,
// SIGTERM or SIGHUP), so that the loop can finish what it holds before the
// process ends as the signal asks. The three signals are blocked in the
// thread that constructs the sleep, and in every thread that thread starts
// while the sleep exists; they are taken by SleepUntil instead. The
// destructor gives the constructing thread its signal mask back (a stop
// signal still pending then takes its ordinary course). Used by one loop
// thread; Wake from any thread.
#include <cstdint>

#include "platform/Clock.h"

namespace platform {

// Why a sleep ended.
enum class SleepEnd : uint8_t {
    Deadline,  // the deadline came
    Woken,     // Wake was called since the last sleep ended
    Stop,      // a stop signal arrived; StopSignal() names it
};

class WakeableSleep {
public:
    WakeableSleep();
    ~WakeableSleep();
    WakeableSleep(const WakeableSleep&) = delete;
    WakeableSleep& operator=(const WakeableSleep&) = delete;

    // False when the system refused the descriptors: SleepUntil then only
    // sleeps until the deadline and no stop signal is taken.
    bool Ready() const { return wakeFd_ >= 0 && signalFd_ >= 0; }

    // Sleeps (without spinning) until the deadline, a Wake, or a stop
    // signal, whichever is first; a Wake or a signal that came before the
    // call ends it at once.
    SleepEnd SleepUntil(MonotonicClock::time_point deadline);
    // Safe from any thread and any number of times; several Wakes before
    // the loop sleeps again end one sleep.
    void Wake();
    // The stop signal the last SleepEnd::Stop stands for (0 before any).
    int StopSignal() const { return stopSignal_; }

    // Ends the process as the stop signal would have ended it by itself
    // (its default action), after the loop has finished what it held.
    [[noreturn]] void EndProcessByStopSignal();

private:
    int wakeFd_ = -1;    // an eventfd: Wake writes, SleepUntil reads
    int signalFd_ = -1;  // a signalfd for the stop signals
    int stopSignal_ = 0;
    uint64_t savedMask_[16] = {};  // the constructing thread's signal mask before (a sigset_t's room)
};

}  // namespace platform
