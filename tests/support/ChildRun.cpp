/*
 * Runs test code in a forked child. StartChild gives the child one pipe for its standard output
 * and one for the text body returns. FinishChild passes both read ends to CollectChild, which
 * drains them under one deadline, kills the child when time runs out and reaps it. FinishChild
 * then decodes the wait status.
 */
#include "support/ChildRun.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace txtest {
namespace {

// A failed or zero-byte write gives up quietly, and the parent then reads a shorter result.
void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

long MillisecondsSince(const timespec& start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Start 1.900 s and now 3.100 s give 2000 - 800 = 1200 ms.
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

}  // namespace

StartedChild StartChild(const std::function<std::string()>& body, ChildUser user) {
    StartedChild child;
    int outPipe[2], resultPipe[2];
    // Both pipes close on exec, so no program the child runs holds them open and delays the
    // parent's end of file.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return child;
    if (pipe2(resultPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return child;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        if (user == ChildUser::Unprivileged && geteuid() == 0) {
            const uid_t nobody = 65534;
            // Groups go first, then the gid, then the uid, because after setuid the process may no
            // longer change the others; if any step fails the child exits with 125 without running
            // body.
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(125);
        }
        std::string result = body();
        WriteAll(resultPipe[1], result);
        _exit(0);
    }
    // The parent drops its copies of the write ends so its reads see end of file once the child's
    // copies close.
    close(outPipe[1]);
    close(resultPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(resultPipe[0]);
        return child;
    }
    child.pid = pid;
    child.outPipe = outPipe[0];
    child.resultPipe = resultPipe[0];
    return child;
}

ChildOutcome FinishChild(StartedChild& child, int timeoutSeconds) {
    ChildOutcome outcome;
    if (child.pid < 0) return outcome;
    ChildEnd end = CollectChild(child.pid, child.outPipe, outcome.out, child.resultPipe, outcome.result, timeoutSeconds);
    child = StartedChild{};
    const int status = end.status;
    outcome.ended = !end.timedOut;
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    return outcome;
}

ChildOutcome RunInChild(const std::function<std::string()>& body, ChildUser user, int timeoutSeconds) {
    StartedChild child = StartChild(body, user);
    return FinishChild(child, timeoutSeconds);
}

ChildEnd CollectChild(pid_t pid, int firstPipe, std::string& first, int secondPipe, std::string& second,
                      int timeoutSeconds) {
    ChildEnd end;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pollfd fds[2] = {{firstPipe, POLLIN, 0}, {secondPipe, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        long left = timeoutSeconds * 1000L - MillisecondsSince(start);
        if (left <= 0) {
            kill(pid, SIGKILL);
            end.timedOut = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are read too, so a closed pipe gives the zero read that retires
            // it.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? first : second).append(buf, static_cast<size_t>(n));
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    // Reaps the child, also after the SIGKILL above.
    waitpid(pid, &end.status, 0);
    return end;
}

}  // namespace txtest
