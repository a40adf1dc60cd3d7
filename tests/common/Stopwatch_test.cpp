/*
 * Checks that a Stopwatch counts whole seconds from its start and from Restart, and that
 * WaitSeconds sleeps rather than spinning.
 */
#include "common/Stopwatch.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace tx;

TEST(Stopwatch, ElapsedAndWaitSeconds) {
    Stopwatch w;
    EXPECT_LE(w.ElapsedSeconds(), 1u);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    WaitSeconds(0);
    WaitSeconds(2);
    getrusage(RUSAGE_SELF, &after);
    uint32_t e = w.ElapsedSeconds();
    EXPECT_GE(e, 1u);
    EXPECT_LE(e, 3u);
    // User plus system processor time in milliseconds; sleeping adds almost none to it.
    auto cpuMs = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
    };
    EXPECT_LT(cpuMs(after) - cpuMs(before), 200) << "the wait must sleep, not spin";
    w.Restart();
    EXPECT_EQ(w.ElapsedSeconds(), 0u);
}
