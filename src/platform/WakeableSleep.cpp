#include "platform/WakeableSleep.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {
namespace {

static_assert(sizeof(sigset_t) <= sizeof(uint64_t) * 16, "the saved mask must fit its room");

// The stop signals that would end the process now: one it ignores (nohup's
// SIGHUP) stays ignored, and one with a handler of its own stays with it.
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current{};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
            !(current.sa_flags & SA_SIGINFO))
            sigaddset(&set, sig);
    }
    return set;
}

}  // namespace

WakeableSleep::WakeableSleep() {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    sigset_t stops = StopSignals();
    sigset_t saved;
    if (pthread_sigmask(SIG_BLOCK, &stops, &saved) != 0) return;
    std::memcpy(savedMask_, &saved, sizeof saved);
    signalFd_ = signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd_ < 0) pthread_sigmask(SIG_SETMASK, &saved, nullptr);  // nobody would take them
}

WakeableSleep::~WakeableSleep() {
    if (signalFd_ >= 0) {
        close(signalFd_);
        sigset_t saved;
        std::memcpy(&saved, savedMask_, sizeof saved);
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    }
    if (wakeFd_ >= 0) close(wakeFd_);
}

SleepEnd WakeableSleep::SleepUntil(MonotonicClock::time_point deadline) {
    for (;;) {
        const auto now = MonotonicNow();
        int timeout = 0;
        if (deadline > now) {
            // Rounded up: a loop woken just before its deadline would sleep 0 ms again and again.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            timeout = ms > 60000 ? 60000 : static_cast<int>(ms);
        }
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int n = poll(fds, 2, timeout);
        if (n < 0 && errno != EINTR) return SleepEnd::Deadline;
        if (n > 0 && (fds[0].revents & POLLIN)) {
            signalfd_siginfo info{};
            if (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                stopSignal_ = static_cast<int>(info.ssi_signo);
                return SleepEnd::Stop;
            }
        }
        if (n > 0 && (fds[1].revents & POLLIN)) {
            uint64_t count = 0;
            if (read(wakeFd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) return SleepEnd::Woken;
        }
        if (MonotonicNow() >= deadline) return SleepEnd::Deadline;
    }
}

void WakeableSleep::Wake() {
    if (wakeFd_ < 0) return;
    const uint64_t one = 1;
    // A full counter already wakes the loop: the write's result does not matter.
    ssize_t written = write(wakeFd_, &one, sizeof one);
    (void)written;
}

void WakeableSleep::EndProcessByStopSignal() {
    const int sig = stopSignal_ ? stopSignal_ : SIGTERM;
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);  // the signal's default action was to ignore it: end as the shell would report it
}

}  // namespace platform
