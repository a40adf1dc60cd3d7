#include "common/LogFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <regex>

#include "support/TempDir.h"

using namespace tx;
using txtest::TempDir;

TEST(LogFile, OpenWritesHeaderAndCreatesFolders) {
    TempDir t;
    LogFile log;
    log.Init();
    log.WriteLine("before open");
    ASSERT_TRUE(log.Open(t.Path() + "\\logs\\job.log", "TOVALEX 1.15.005"));
    log.WriteLine("hello");
    log.Done();
    log.WriteLine("after done");
    std::string stamp = R"(\d\d-\d\d-\d\d \d\d:\d\d:\d[02468])";
    std::regex re("\n" + stamp + "  TOVALEX 1\\.15\\.005\n" + stamp + "  -{60}\n" + stamp + "  hello\n");
    EXPECT_TRUE(std::regex_match(t.Read("logs/job.log"), re)) << t.Read("logs/job.log");
}

TEST(LogFile, SecondOpenAppendsANewSection) {
    TempDir t;
    for (const char* text : {"first", "second"}) {
        LogFile log;
        log.Init();
        ASSERT_TRUE(log.Open(t / "a.log", "H"));
        log.WriteLine(text);
        log.Done();
    }
    std::string s = t.Read("a.log");
    EXPECT_LT(s.find("first"), s.find("second"));
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 8);
    EXPECT_EQ(s.find("\n\n") != std::string::npos, true);
}

TEST(LogFile, OpenFailsQuietly) {
    TempDir t;
    t.Write("file", "");
    LogFile log;
    log.Init();
    EXPECT_FALSE(log.Open(t / "file/sub/a.log", "H"));
    EXPECT_FALSE(log.Active);
}

TEST(Stopwatch, IntervalsRunOverMidnight) {
    EXPECT_EQ(SecondsBetween(23, 59, 50, 0, 0, 20), 30u);
    EXPECT_EQ(SecondsBetween(10, 59, 50, 11, 0, 5), 15u);
    EXPECT_EQ(SecondsBetween(8, 0, 0, 8, 0, 0), 0u);
    EXPECT_EQ(SecondsBetween(0, 0, 1, 0, 0, 0), 86399u);
}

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
    auto cpuMs = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
    };
    EXPECT_LT(cpuMs(after) - cpuMs(before), 200) << "the wait must sleep, not spin";
}
