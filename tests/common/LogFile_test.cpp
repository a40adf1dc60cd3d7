#include "common/LogFile.h"

#include <gtest/gtest.h>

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

TEST(LogFile, EachLineIsOnDiskBeforeTheNext) {
    TempDir t;
    LogFile log;
    log.Init();
    ASSERT_TRUE(log.Open(t / "a.log", "H"));
    for (const char* text : {"one", "two"}) {
        log.WriteLine(text);
        std::string s = t.Read("a.log");
        EXPECT_EQ(s.substr(s.size() - std::string(text).size() - 1), std::string(text) + "\n");
    }
    log.Done();
    log.WriteLine("after done");
    EXPECT_EQ(t.Read("a.log").find("after done"), std::string::npos);
}

TEST(LogFile, ControlBytesAreShownAndLongLinesKeepTheirEnds) {
    const std::string longUrl = "http://h/" + std::string(10000, 'u') + "/last.html";
    struct Case { std::string text, logged; } cases[] = {
        {"Processing task a\x1b[2Jb\x07", "Processing task a^[[2Jb^G"},
        {"forged\r\n01-01-99 00:00:00  line", "forged^M^J01-01-99 00:00:00  line"},
        {std::string("nul\0byte", 8), "nul^@byte"},
        {"tab\there \x7f", "tab^Ihere ^?"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // other bytes stay as the server sent them
        {"Unable to complete download of " + longUrl + ": no answer",
         "Unable to complete download of http://h/" + std::string(86, 'u') + "..." + std::string(105, 'u') +
             "/last.html: no answer"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        TempDir t;
        LogFile log;
        ASSERT_TRUE(log.Open(t / "a.log", "H"));
        log.WriteLine(cases[i].text);
        log.Done();
        std::string s = t.Read("a.log");
        std::string last = s.substr(s.rfind('\n', s.size() - 2) + 1);
        EXPECT_EQ(last.substr(19), cases[i].logged + "\n") << "row " << i;  // after "dd-mm-yy hh:mm:ss  "
        EXPECT_LE(last.size(), 19u + 255u + 1u) << "row " << i;
    }
}
