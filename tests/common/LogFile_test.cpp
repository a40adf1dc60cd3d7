/*
 * Checks the log file. Lines go nowhere before Open or after Done, and Open writes an empty line,
 * the header and a row of dashes. Each line gets a time stamp and is on disk at once, control
 * bytes are shown in caret form, long lines are cut in the middle, and two processes appending to
 * one log lose no line.
 */
#include "common/LogFile.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "support/ChildRun.h"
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
    // The seconds digit must be even, because times are kept in two-second steps.
    std::string stamp = R"(\d\d-\d\d-\d\d \d\d:\d\d:\d[02468])";
    // The file starts with a newline, because each section opens with an empty line before the
    // header.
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
    // Each section writes four newlines (the empty line, the header, the dashes and one line of
    // text), so two sections give 8.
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
    EXPECT_EQ(log.OpenError().Text(), "not a directory");  // kept for the message that says why
    // /dev/full can be opened, but writes to it fail with "no space left on device", so Open fails
    // while writing the header.
    EXPECT_FALSE(log.Open("/dev/full", "H"));  // opened, but its header cannot be written
    EXPECT_EQ(log.OpenError().Text(), "no space left on device");
    // After a failed Open, the same object can still open another file.
    EXPECT_TRUE(log.Open(t / "a.log", "H"));
    log.Done();
}

TEST(LogFile, EachLineIsOnDiskBeforeTheNext) {
    TempDir t;
    LogFile log;
    log.Init();
    ASSERT_TRUE(log.Open(t / "a.log", "H"));
    for (const char* text : {"one", "two"}) {
        log.WriteLine(text);
        // The file is read back after each WriteLine, so a line still held in a buffer would fail
        // here.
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
        // Searching back from just before the final newline finds the start of the last line.
        std::string last = s.substr(s.rfind('\n', s.size() - 2) + 1);
        EXPECT_EQ(last.substr(19), cases[i].logged + "\n") << "row " << i;  // after "dd-mm-yy hh:mm:ss  "
        EXPECT_LE(last.size(), 19u + 255u + 1u) << "row " << i;
    }
}

// Two runs writing one log at once, the log made by whichever comes first:
// every line of both arrives whole. Both children start writing together:
// each says it is ready, then waits until the test closes the start pipe.
// The start is repeated on new logs, as the two may meet at the making or not.
TEST(LogFile, TwoProcessesAppendingLoseNoLine) {
    TempDir t;
    for (int round = 0; round < 10; ++round) {
        const std::string name = t / ("logs/both" + std::to_string(round) + ".log");
        int ready[2], start[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(start), 0);
        auto writer = [&](const std::string& who) {
            return [&, who] {
                // Each child closes its copy of the start pipe's write end. Its read then returns
                // end of file only once the test closes the last copy.
                close(start[1]);
                char c = 1;
                if (write(ready[1], &c, 1) != 1 || read(start[0], &c, 1) != 0) return std::string("no start");
                LogFile log;
                log.Init();
                if (!log.Open(name, "H")) return std::string("not opened ") + log.OpenError().Text();
                for (int i = 0; i < 200; ++i) log.WriteLine(who + " line " + std::to_string(i));
                log.Done();
                return std::string("done");
            };
        };
        // Both started from this one thread (see StartChild), then run side by side.
        txtest::StartedChild children[] = {txtest::StartChild(writer("first")), txtest::StartChild(writer("second"))};
        // One byte arrives for each ready child. poll gives up after 10 s, so a child that never
        // starts cannot hang the test.
        for (int n = 0; n < 2;) {  // both ready, or at most 10 s
            pollfd p{ready[0], POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) break;
            char c;
            n += static_cast<int>(read(ready[0], &c, 1));
        }
        close(start[1]);
        txtest::ChildOutcome outcomes[] = {txtest::FinishChild(children[0]), txtest::FinishChild(children[1])};
        for (int fd : {ready[0], ready[1], start[0]}) close(fd);
        for (const txtest::ChildOutcome& child : outcomes)
            ASSERT_EQ(child.result, "done") << "round " << round << ": ended " << child.ended << ", exit "
                                            << child.exitCode << ", signal " << child.signal << ", out " << child.out;
        std::string s = txtest::ReadFile(name);
        for (const char* who : {"first", "second"})
            for (int i = 0; i < 200; ++i)
                ASSERT_NE(s.find(std::string(who) + " line " + std::to_string(i) + "\n"), std::string::npos)
                    << "round " << round << ": " << who << " " << i;
        // Each of the two opens writes 3 newlines of its own (the empty line, the header and the
        // dashes) plus 200 lines. A lost or merged line would change this count.
        ASSERT_EQ(std::count(s.begin(), s.end(), '\n'), 2 * (200 + 3)) << "round " << round;
    }
}

