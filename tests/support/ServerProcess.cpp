/*
 * Runs a server program in a child process and waits until its port accepts, with pid_ as the only
 * state. Start stops any earlier server first, and Stop ends and reaps the child so that no zombie
 * is left.
 */
#include "support/ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/Ports.h"

namespace txtest {

bool ServerProcess::Start(const std::vector<std::string>& argv, const std::string& logPath, int port,
                          const std::function<bool()>& inChild, bool ipv6) {
    Stop();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in < 0 || log < 0) _exit(126);
        dup2(in, 0);
        dup2(log, 1);
        dup2(log, 2);
        // Keep none of the test's other descriptors (the harness's pipes among them).
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        // inChild runs after the redirections, so anything it writes lands in the log.
        if (inChild && !inChild()) _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    pid_ = pid;
    // 200 checks, 50 ms apart, bound the wait at about 10 s.
    for (int i = 0; i < 200; ++i) {
        if (PortAccepts(port, ipv6)) return true;
        if (waitpid(pid, nullptr, WNOHANG) == pid) {  // it gave up (port taken, bad setup)
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Stop();
    return false;
}

void ServerProcess::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // The server gets 2 s (100 checks, 20 ms apart) to end on SIGTERM before SIGKILL and a
    // blocking wait.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace txtest
