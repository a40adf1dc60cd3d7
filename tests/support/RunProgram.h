#pragma once
// Runs the real program as a process, bounded in time, in a home of its own.
#include <atomic>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace txtest {

// Empty folders that stand in for the user's setup: HOME, XDG_CONFIG_HOME
// and the dial-up pid-file folder (TOVALEX_DIALUP_DIR). A program run with
// them never reads or writes anything of the user's; all is removed with
// this object.
class ProgramHome {
public:
    ProgramHome();
    std::string Home() const { return root_ / "home"; }
    std::string ConfigHome() const { return root_ / "config"; }
    std::string DialupDir() const { return root_ / "run"; }
    // Where the program keeps its option store with this home.
    std::string OptionStore() const { return ConfigHome() + "/tovalex/registry"; }
    // "NAME=value" for each of the three variables.
    std::vector<std::string> Environment() const;
    // Shell assignments of the three variables, to put before a command.
    std::string ShellAssignments() const;

private:
    TempDir root_;
};

struct ProgramResult {
    int exitCode = -1;  // -1 when it had to be killed, or a signal ended it
    int signal = 0;     // the signal that ended it (0 when it exited)
    bool timedOut = false;
    std::string out, err;
};

// Runs `program args...` in dir with standard input from /dev/null and the
// environment of the tests with home's variables; kills it after
// timeoutSeconds. Without home, a fresh one serves this run only. With
// startedPid, the program's process id is stored there as soon as it
// runs, for a test (on another thread) that signals it.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                         int timeoutSeconds = 60, const ProgramHome* home = nullptr,
                         std::atomic<int>* startedPid = nullptr);

// The path of build/tovalex.
std::string TovalexBinary();

}  // namespace txtest
