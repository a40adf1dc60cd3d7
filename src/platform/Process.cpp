/*
 * Keeps process-wide state in function-local statics: the argument list, one mutex shared by
 * standard output and standard error, and an atomic exit hook. Output writes under that mutex, so
 * lines from different threads never interleave, even across the two streams. ExitProcess runs the
 * hook once, flushes stdio, then calls _exit, which skips atexit handlers and static destructors.
 */
#include "platform/Process.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {
std::vector<std::string>& Args() {
    static std::vector<std::string> args;
    return args;
}
std::mutex& OutMutex() {
    static std::mutex m;
    return m;
}
// Loops because write may take only part of the text; on an error or a zero-byte write the rest is
// dropped.
void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}
}  // namespace

void SetArguments(int argc, char** argv) {
    Args().clear();
    // Starts at 1 to skip the program name; the clear makes a second call replace the list rather
    // than extend it.
    for (int i = 1; i < argc; ++i) Args().emplace_back(argv[i]);
}

const std::vector<std::string>& Arguments() { return Args(); }

void WriteStdout(std::string_view text) {
    std::lock_guard<std::mutex> lock(OutMutex());
    WriteAll(STDOUT_FILENO, text);
}

void WriteStderr(std::string_view text) {
    std::lock_guard<std::mutex> lock(OutMutex());
    WriteAll(STDERR_FILENO, text);
}

namespace {
// The process has one exit, reachable from any thread: its hook is process-wide.
std::atomic<void (*)()> gExitHook{nullptr};
}  // namespace

void SetExitHook(void (*hook)()) { gExitHook = hook; }

void ExitProcess(int code) {
    // The exchange empties the hook, so a second ExitProcess, from any thread, never runs it
    // again.
    if (auto hook = gExitHook.exchange(nullptr)) hook();
    std::fflush(nullptr);
    _exit(code);
}

void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

std::string HomeDirectory() {
    struct passwd pw{};
    struct passwd* res = nullptr;
    char buf[4096];
    // A failed lookup, a missing entry or a null directory gives "/"; an entry larger than buf
    // makes getpwuid_r fail, which also gives "/".
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir) return res->pw_dir;
    return "/";
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

int ProcessId() { return static_cast<int>(::getpid()); }

}  // namespace platform
