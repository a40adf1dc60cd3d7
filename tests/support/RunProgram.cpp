/*
 * Starts a program as a child process with its output captured and its environment pointing at
 * throwaway folders. ProgramHome makes those folders and names them as variables, and
 * ChildEnvironment merges them over the tests' own environment. RunProgram then forks, execs and
 * hands both pipes to CollectChild, which gathers the output and the ending within the time bound.
 */
#include "support/RunProgram.h"

#include "support/ChildRun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

extern char** environ;

namespace txtest {

std::string TovalexBinary() { return TOVALEX_BINARY; }

ProgramHome::ProgramHome() {
    for (const std::string& dir : {Home(), ConfigHome(), DialupDir()}) std::filesystem::create_directories(dir);
}

std::vector<std::string> ProgramHome::Environment() const {
    return {"HOME=" + Home(), "XDG_CONFIG_HOME=" + ConfigHome(), "TOVALEX_DIALUP_DIR=" + DialupDir()};
}

std::string ProgramHome::ShellAssignments() const {
    std::string text;
    for (const std::string& assignment : Environment()) text += assignment + " ";
    return text;  // temporary folder names hold no characters the shell would change
}

namespace {

// The tests' own environment with home's variables in place of theirs.
std::vector<std::string> ChildEnvironment(const ProgramHome& home) {
    // Home's three entries come first. An inherited entry is dropped when its name, up to and
    // including "=", equals one of theirs: "HOME=/root" is replaced, while "HOMEPATH=x" is kept
    // because its first five characters are "HOMEP".
    std::vector<std::string> env = home.Environment();
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        for (const std::string& own : home.Environment())
            replaced = replaced || entry.substr(0, own.find('=') + 1) == own.substr(0, own.find('=') + 1);
        if (!replaced) env.emplace_back(entry);
    }
    return env;
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                         int timeoutSeconds, const ProgramHome* home, std::atomic<int>* startedPid) {
    ProgramResult r;
    std::unique_ptr<ProgramHome> ownHome;
    if (!home) {
        ownHome = std::make_unique<ProgramHome>();
        home = ownHome.get();
    }
    // Built before the fork: the child only calls what is safe after it.
    std::vector<std::string> envText = ChildEnvironment(*home);
    // envp and argv point into envText and the caller's strings, which stay alive until execve.
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int outPipe[2], errPipe[2];
    // When a pipe or the fork fails, the result keeps exitCode -1 and has no output.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return r;
    pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        // 126 and 127 reach the caller as exit codes: 126 when the folder cannot be entered, 127
        // when the program cannot be started.
        if (chdir(dir.c_str()) != 0) _exit(126);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // The originals are close-on-exec: nothing the program starts keeps our pipes open.
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (startedPid) startedPid->store(pid);
    // The parent drops its write ends so that the reads end once no process holds them open.
    close(outPipe[1]);
    close(errPipe[1]);
    ChildEnd end = CollectChild(pid, outPipe[0], r.out, errPipe[0], r.err, timeoutSeconds);
    r.timedOut = end.timedOut;
    const int status = end.status;
    // After a timeout, exitCode stays -1 and signal stays 0, whatever status came back.
    if (!r.timedOut && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (!r.timedOut && WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
}

}  // namespace txtest
