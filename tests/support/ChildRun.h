#pragma once
// Runs a piece of a test in a child process of its own: to see how a
// process ends (by a signal), what it wrote to its standard output, or what
// an ordinary user (not root) may do. Every wait is bounded.
#include <sys/types.h>

#include <functional>
#include <string>

namespace txtest {

// Whom the child runs as.
enum class ChildUser {
    Same,          // the test's own user
    Unprivileged,  // "nobody" when the test runs as root, else the test's own user
};

struct ChildOutcome {
    bool ended = false;  // false: killed after the time allowed
    int exitCode = -1;   // when it exited
    int signal = 0;      // when a signal ended it
    std::string out;     // all it wrote to its standard output
    std::string result;  // the text the body returned (empty when it never returned)
};

// Forks; the child runs body with its standard output on a pipe the parent
// reads, sends body's text back and exits with 0. The parent waits at most
// timeoutSeconds, then kills the child.
ChildOutcome RunInChild(const std::function<std::string()>& body, ChildUser user = ChildUser::Same,
                        int timeoutSeconds = 20);

// A child started and not yet waited for: the same as RunInChild in two
// steps, so that one thread can start several children that run at once.
// Forking from one thread while another runs can leave the child a lock
// that thread held (the sanitizers' allocator's, say), so a test that
// wants children side by side starts them all from its own thread.
struct StartedChild {
    pid_t pid = -1;  // -1: the fork failed
    int outPipe = -1, resultPipe = -1;
};
StartedChild StartChild(const std::function<std::string()>& body, ChildUser user = ChildUser::Same);
// Waits for a started child as RunInChild does (at most timeoutSeconds).
ChildOutcome FinishChild(StartedChild& child, int timeoutSeconds = 20);

// How a child whose two output pipes were collected ended.
struct ChildEnd {
    bool timedOut = false;  // killed after the time allowed
    int status = 0;         // as waitpid gives it
};

// Reads the parent's ends of a child's two pipes into first and second
// until both are closed, waiting at most timeoutSeconds in all (the child
// is then killed); closes both pipes and reaps the child.
ChildEnd CollectChild(pid_t pid, int firstPipe, std::string& first, int secondPipe, std::string& second,
                      int timeoutSeconds);

}  // namespace txtest
