#pragma once
// Runs the real program as a process, bounded in time.
#include <string>
#include <vector>

namespace txtest {

struct ProgramResult {
    int exitCode = -1;  // -1 when it had to be killed
    bool timedOut = false;
    std::string out, err;
};

// Runs `program args...` in dir with standard input from /dev/null; kills it
// after timeoutSeconds.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                         int timeoutSeconds = 60);

// The path of build/tovalex.
std::string TovalexBinary();

}  // namespace txtest
