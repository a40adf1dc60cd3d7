// The terminal window of the real program, driven in tmux.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/FileSink.h"
#include "support/Text.h"

#include "support/RunProgram.h"
#include "support/ScriptServer.h"
#include "support/TempDir.h"

using txtest::TempDir;

namespace {

// A tmux server of our own with one session of 100 columns (and 30 rows
// unless told) running a command, all in the test's own home.
class Tmux {
public:
    Tmux(const std::string& dir, const std::string& command, const txtest::ProgramHome& home, int rows = 30)
        : socket_("tovalex-test-" + std::to_string(getpid())), home_(home) {
        // The server that new-session starts keeps no pipe of ours open.
        txtest::RunProgram("/bin/sh",
                           {"-c", "exec tmux -u -L " + socket_ + " new-session -d -s t -x 100 -y " +
                                      std::to_string(rows) + " \"cd " + dir + " && " + command +
                                      "\" </dev/null >/dev/null 2>&1"},
                           "/", 20, &home_);
    }
    ~Tmux() { Run({"kill-server"}); }
    std::string Capture() { return Run({"capture-pane", "-p", "-t", "t"}); }
    void Keys(const std::string& keys) { Run({"send-keys", "-t", "t", keys}); }
    // Waits (at most seconds) until the screen shows the text.
    bool WaitFor(const std::string& text, int seconds = 10) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (Capture().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    std::string Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"-L", socket_});
        return txtest::RunProgram("/usr/bin/tmux", args, "/", 20, &home_).out;
    }
    std::string socket_;
    const txtest::ProgramHome& home_;
};

bool WaitForFile(const TempDir& d, const std::string& name, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (d.Exists(name) && !d.Read(name).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The program in the test's own home; its exit code is kept in exit.code.
// The command goes inside double quotes of the shell that starts tmux, so
// "$?" is escaped for the shell in the session to expand.
std::string Command(const txtest::ProgramHome& home) {
    return home.ShellAssignments() + "LC_ALL=C.UTF-8 " + txtest::TovalexBinary() +
           " job.ini; echo \\$? > exit.code; sleep 30";
}

}  // namespace

TEST(TerminalWindow, ShowsTheRunTicksTheBoxAndClosesItself) {
    txtest::ProgramHome home;
    txtest::ScriptServer slow([](txtest::Peer& p) {
        p.ReadUntil("\r\n\r\n");
        p.Pause(3000);
        p.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    TempDir d;
    // A task name with an escape byte must not reach the terminal raw.
    d.Write("job.ini", "[HTTP]\nNAME=screen test escape\x1b[31mred-caf\xc3\xa9\xc2\x9b\n"
                       "URL=http://127.0.0.1/slow.html\nLOCATION=m\nPORT=" +
                           std::to_string(slow.Port()) + "\n[END]\n");
    Tmux tmux(d.Path(), Command(home), home);
    ASSERT_TRUE(tmux.WaitFor("Retrieving file header information")) << tmux.Capture();
    std::string screen = tmux.Capture();
    EXPECT_NE(screen.find("TOVALEX 1.15.005"), std::string::npos) << screen;
    // The escape byte is shown, not sent; UTF-8 letters are shown; a C1
    // control (8-bit CSI) is not.
    EXPECT_NE(screen.find("Processing task screen test escape^[[31mred-caf\xc3\xa9??"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Processing task screen test"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Process 1 level(s)"), std::string::npos) << screen;
    EXPECT_NE(screen.find("[ ] Hangup when finished"), std::string::npos) << screen;
    EXPECT_FALSE(std::filesystem::exists(home.OptionStore()));  // showing the box stores nothing
    tmux.Keys("h");
    ASSERT_TRUE(tmux.WaitFor("[x] Hangup when finished", 3)) << tmux.Capture();
    // Stored at once, in the test's own configuration folder.
    EXPECT_EQ(txtest::ReadFile(home.OptionStore()), "[Software\\Tovalex]\nhangup=1\n");
    EXPECT_FALSE(std::filesystem::exists(home.Home() + "/.config"));
    // Untick before the job ends, so the end of the job hangs nothing up.
    tmux.Keys("h");
    ASSERT_TRUE(tmux.WaitFor("[ ] Hangup when finished", 3)) << tmux.Capture();
    EXPECT_EQ(txtest::ReadFile(home.OptionStore()), "[Software\\Tovalex]\nhangup=0\n");
    ASSERT_TRUE(WaitForFile(d, "exit.code", 15)) << tmux.Capture();
    EXPECT_EQ(d.Read("exit.code"), "1\n");  // the one file of the job was not stored
    screen = tmux.Capture();
    // The last lines stay readable after the window closed.
    EXPECT_NE(screen.find("Unable to find slow.html"), std::string::npos) << screen;
}

TEST(TerminalWindow, TheErrorBoxWaitsForEnter) {
    txtest::ProgramHome home;
    TempDir d;  // no job file
    Tmux tmux(d.Path(), Command(home), home);
    ASSERT_TRUE(tmux.WaitFor("unable to open INI file")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find(" Error "), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(d.Exists("exit.code"));  // still waiting for the user
    tmux.Keys("Enter");
    ASSERT_TRUE(WaitForFile(d, "exit.code", 5)) << tmux.Capture();
    EXPECT_EQ(d.Read("exit.code"), "2\n");  // no job file
}

TEST(TerminalWindow, QuitByHandEndsAtOnceWhileTheJobRuns) {
    txtest::ProgramHome home;
    TempDir d;
    Tmux tmux(d.Path(), Command(home), home);
    ASSERT_TRUE(tmux.WaitFor("unable to open INI file")) << tmux.Capture();
    tmux.Keys("q");  // the job still waits in its error box
    ASSERT_TRUE(WaitForFile(d, "exit.code", 5)) << tmux.Capture();
    EXPECT_EQ(d.Read("exit.code"), "130\n");
}

// A stop signal while the window shows the run: the terminal is given back,
// and the job log tells of the signal and ends with the summary.
TEST(TerminalWindow, AStopSignalFinishesTheJobLog) {
    txtest::ProgramHome home;
    txtest::ScriptServer slow([](txtest::Peer& p) {
        p.ReadUntil("\r\n\r\n");
        p.ReadAll();  // no answer: the robot waits until the signal ends it
    });
    TempDir d;
    d.Write("job.ini", "[MAIN]\nLOG=job.log\n[END]\n[HTTP]\nNAME=stopped\nURL=http://127.0.0.1/slow.html\nLOCATION=m\n"
                       "PORT=" + std::to_string(slow.Port()) + "\n[END]\n");
    // Started in the background so the shell can tell its process id (the
    // "true;" ends the "cd ... &&" that Tmux puts first, so only the program
    // runs in the background, in the folder the cd made current).
    Tmux tmux(d.Path(),
              "true; " + home.ShellAssignments() + "LC_ALL=C.UTF-8 " + txtest::TovalexBinary() +
                  " job.ini & echo \\$! > pid; wait \\$!; echo \\$? > exit.code; sleep 30",
              home);
    ASSERT_TRUE(tmux.WaitFor("Retrieving file header information")) << tmux.Capture();
    ASSERT_TRUE(WaitForFile(d, "pid", 5));
    const pid_t pid = std::stoi(d.Read("pid"));
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);  // the program this test started, still waiting on its server
    ASSERT_TRUE(WaitForFile(d, "exit.code", 10)) << tmux.Capture();
    EXPECT_EQ(d.Read("exit.code"), "130\n");
    std::string log = d.Read("job.log");
    EXPECT_NE(log.find("  Job interrupted by signal SIGTERM\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  Total time active 00:00:"), std::string::npos) << log;
    slow.Join();
}

// The temporary files of transfers under way, anywhere below the folder.
size_t TemporaryFiles(const TempDir& d) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(d.Path(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        n += platform::IsTemporaryFileName(it->path().filename().string()) ? 1 : 0;
    return n;
}

// Closed by hand (q) while a file is on its way in: the run ends with 130 as
// before, but as a stop signal ends it: the job log tells why and ends with
// the summary, and the file's temporary is gone.
TEST(TerminalWindow, ClosingByHandFinishesTheJobLogAndLeavesNoTemporaryFile) {
    txtest::ProgramHome home;
    txtest::ScriptServer slow([](txtest::Peer& p) {
        p.ReadUntil("\r\n\r\n");
        p.Send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 1000000\r\n\r\n" +
               std::string(1000, 'x'));
        p.ReadAll();  // the rest never comes: the robot waits until the window is closed
    });
    TempDir d;
    d.Write("job.ini", "[MAIN]\nLOG=job.log\n[END]\n[HTTP]\nNAME=closed\nURL=http://127.0.0.1/big.bin\nLOCATION=m\n"
                       "PORT=" + std::to_string(slow.Port()) + "\n[END]\n");
    Tmux tmux(d.Path(), Command(home), home);
    bool receiving = false;
    for (int i = 0; i < 100 && !receiving; ++i) {
        receiving = TemporaryFiles(d) > 0;
        if (!receiving) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(receiving) << tmux.Capture();
    tmux.Keys("q");
    ASSERT_TRUE(WaitForFile(d, "exit.code", 10)) << tmux.Capture();
    EXPECT_EQ(d.Read("exit.code"), "130\n");
    EXPECT_EQ(TemporaryFiles(d), 0u);
    EXPECT_FALSE(d.Exists("m/big.bin"));
    auto log = txtest::LogTexts(d.Read("job.log"));
    ASSERT_GE(log.size(), 3u) << d.Read("job.log");
    EXPECT_EQ(log[log.size() - 3], "Job interrupted: the window was closed by hand") << d.Read("job.log");
    EXPECT_EQ(log[log.size() - 2], std::string(60, '-'));
    EXPECT_EQ(log.back().rfind("Total time active 00:00:", 0), 0u) << log.back();
    slow.Join();
}

// A screen of 8 rows is too low for the status panel's rules: the status
// lines stand alone, and no piece of a rule is left beside the bar.
TEST(TerminalWindow, ALowWindowLeavesNoPieceOfARule) {
    txtest::ProgramHome home;
    txtest::ScriptServer slow([](txtest::Peer& p) {
        p.ReadUntil("\r\n\r\n");
        p.Pause(3000);
        p.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    TempDir d;
    d.Write("job.ini", "[HTTP]\nNAME=low screen\nURL=http://127.0.0.1/slow.html\nLOCATION=m\nPORT=" +
                           std::to_string(slow.Port()) + "\n[END]\n");
    Tmux tmux(d.Path(), Command(home), home, 8);
    ASSERT_TRUE(tmux.WaitFor("Processing task low screen")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("] 0%", 3)) << tmux.Capture();
    const std::string screen = tmux.Capture();
    EXPECT_NE(screen.find("[ ] Hangup when finished"), std::string::npos) << screen;
    for (const std::string& line : txtest::Lines(screen))
        EXPECT_EQ(line.find("---"), std::string::npos) << line << "\n" << screen;
    ASSERT_TRUE(WaitForFile(d, "exit.code", 15)) << tmux.Capture();
    slow.Join();
}
