/*
 * Checks that running dial-up links are found from pid files in a folder. Forked sleeping children
 * give real process ids. A reaped child, a file not named like a link and unreadable content must
 * be left out, and the rest must come back in name order. Hanging up the first link must end its
 * process by SIGTERM while the second keeps running.
 */
#include "platform/Dialup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/TempDir.h"

using namespace platform;
using txtest::TempDir;

namespace {
// Returns -1 if fork fails, which the test asserts against; 127 is the exit code only when exec
// fails.
pid_t SleepingChild() {
    pid_t pid = fork();
    if (pid == 0) {
        execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// True when the child ended by SIGTERM within a few seconds.
bool EndedByTerm(pid_t pid) {
    // 100 polls, 30 ms apart, give about three seconds.
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
}

void Reap(pid_t pid) {
    if (pid <= 0) return;  // never kill(-1)
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
}  // namespace

TEST(Dialup, ListsRunningLinksInNameOrderAndHangsUpTheFirst) {
    TempDir d;
    pid_t first = SleepingChild(), second = SleepingChild();
    pid_t ended = SleepingChild();
    ASSERT_TRUE(first > 0 && second > 0 && ended > 0);
    // Reaped before its id is written, so ppp2 names no live process.
    Reap(ended);
    d.Write("ppp1.pid", std::to_string(second) + "\n");
    d.Write("ppp0.pid", std::to_string(first) + "\n");
    d.Write("ppp2.pid", std::to_string(ended) + "\n");  // a link whose pppd has gone
    d.Write("other.pid", std::to_string(second) + "\n");
    d.Write("ppp3.pid", "garbage\n");
    auto conns = ListDialupConnections(d.Path());
    ASSERT_EQ(conns.size(), 2u);
    EXPECT_EQ(conns[0].name, "ppp0");
    EXPECT_EQ(conns[0].pid, first);
    EXPECT_EQ(conns[1].name, "ppp1");
    ASSERT_TRUE(HangUpDialup(conns.front()));
    EXPECT_TRUE(EndedByTerm(first));
    EXPECT_EQ(kill(second, 0), 0);  // the second link stays up
    Reap(second);
}

TEST(Dialup, NoFolderOrNoLinksIsNothingToHangUp) {
    TempDir d;
    EXPECT_TRUE(ListDialupConnections(d / "missing").empty());
    EXPECT_TRUE(ListDialupConnections(d.Path()).empty());
}
