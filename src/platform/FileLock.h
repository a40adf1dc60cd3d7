#pragma once
// An exclusive lock on a file, held by this process while the object lives
// (and given back by the system when the process ends, however it ends).
// Another process asking for the same file's lock is told it is taken, or
// waits for it. The lock is advisory: it keeps apart only those who ask
// for it (two runs of one job), never an editor.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// What asking for the lock came to.
enum class LockResult : uint8_t {
    Taken,   // this object holds the lock
    Busy,    // another process holds it (only when not waiting)
    Failed,  // the file cannot be opened, or the system keeps no locks there; Problem() says why
};

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Asks for the lock on the existing file at path (taken as NativePath
    // takes it): at once (wait false), or waiting as long as another process
    // holds it (wait true: the wait sleeps in the system, and a signal ends
    // it as the signal would end the process). A lock held before is given
    // back first.
    [[nodiscard]] LockResult Take(std::string_view path, bool wait);
    bool Held() const { return fd_ >= 0; }
    const std::string& Problem() const { return problem_; }  // after Failed, in the system's words

private:
    void Release();
    int fd_ = -1;
    std::string problem_;
};

}  // namespace platform
