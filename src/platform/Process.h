#pragma once
// The process: its command-line arguments, standard output and its end.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Kept by main() before anything else runs; read by the job runner.
void SetArguments(int argc, char** argv);
const std::vector<std::string>& Arguments();  // without the program name

// Writes the text to standard output / standard error at once.
void WriteStdout(std::string_view text);
void WriteStderr(std::string_view text);

// Ends the process at once with the exit code, from any thread, after the
// exit hook (which gives the terminal back when a full-screen window owns it).
[[noreturn]] void ExitProcess(int code);
void SetExitHook(void (*hook)());

// A write to a closed socket or pipe must come back as an error.
void IgnoreBrokenPipe();

// This process's id (names of its own temporary files).
int ProcessId();

// The home directory of the user running the process, from the password database.
std::string HomeDirectory();

// The value of the environment variable, "" when it is not set.
std::string EnvironmentValue(const char* name);

}  // namespace platform
