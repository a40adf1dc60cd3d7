// The real program in plain output, in a home of its own: what it leaves
// in the home, how soon it ends, what it hangs up, what it writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/RunProgram.h"
#include "support/TempDir.h"

using txtest::ProgramHome;
using txtest::RunProgram;
using txtest::TempDir;
using txtest::TovalexBinary;

namespace {

// Every file and folder below dir, for messages.
std::string Listing(const std::string& dir) {
    std::string text;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) text += e.path().string() + "\n";
    return text;
}

}  // namespace

TEST(ProgramRun, APlainRunLeavesTheHomeUntouched) {
    ProgramHome home;
    TempDir d;
    d.Write("job.ini", "[MAIN]\nLOG=job.log\n[END]\n");
    auto r = RunProgram(TovalexBinary(), {"job.ini"}, d.Path(), 30, &home);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(d.Exists("job.log"));
    for (const std::string& dir : {home.Home(), home.ConfigHome(), home.DialupDir()})
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << Listing(dir);  // no option store either
}

TEST(ProgramRun, TheStoredOptionHangsUpTheLinkInTheTestsOwnRunFolder) {
    ProgramHome home;
    pid_t ppp = fork();
    if (ppp == 0) {
        execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(ppp, 0);
    txtest::WriteFile(home.DialupDir() + "/ppp0.pid", std::to_string(ppp));
    txtest::WriteFile(home.OptionStore(), "[Software\\Tovalex]\nhangup=1\n");
    TempDir d;
    d.Write("job.ini", "[MAIN]\n[END]\n");
    auto r = RunProgram(TovalexBinary(), {"job.ini"}, d.Path(), 30, &home);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 100 && ended == 0; ++i) {
        ended = waitpid(ppp, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended != ppp) {  // never kill(-1): that signals every process we may
        kill(ppp, SIGKILL);
        waitpid(ppp, nullptr, 0);
        FAIL() << "the link was not hung up";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST(ProgramRun, PlainOutputShowsControlBytesVisibly) {
    TempDir d;
    // The URL can never be fetched: the job file is refused before anything
    // is sent, and the message names the URL.
    d.Write("job.ini", "[HTTP]\nNAME=escape\nURL=http://127.0.0.1/a\x1b[31mred-caf\xc2\x9b.html\nLOCATION=m\n[END]\n");
    auto r = RunProgram(TovalexBinary(), {"job.ini"}, d.Path(), 30);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("\"http://127.0.0.1/a^[[31mred-caf??.html\" is not a URL the robot can fetch"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find('\x9b'), std::string::npos);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.err.find('\x9b'), std::string::npos);
}
