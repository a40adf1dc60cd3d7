/*
 * Holds an exclusive flock through an open descriptor that the object owns. Take opens the file
 * read-only and locks it, and Release closes the descriptor. Moves hand the descriptor over and
 * leave -1 behind, so only one object ever closes it.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/FileSystem.h"

namespace platform {

FileLock::~FileLock() { Release(); }

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), problem_(std::move(other.problem_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // The lock this object held is given back before it takes over the other's descriptor.
        Release();
        fd_ = std::exchange(other.fd_, -1);
        problem_ = std::move(other.problem_);
    }
    return *this;
}

void FileLock::Release() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor gives the lock back
    fd_ = -1;
}

LockResult FileLock::Take(std::string_view path, bool wait) {
    Release();
    problem_.clear();
    // Read access is enough for flock; the file itself is never changed.
    int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem_ = std::strerror(errno);
        return LockResult::Failed;
    }
    int rc;
    // Only a waiting request is retried after a signal interrupts flock (EINTR); a request that
    // does not wait returns whatever flock gave.
    do {
        rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR && wait);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        // EWOULDBLOCK comes only with LOCK_NB, so Busy is returned only when not waiting; the
        // descriptor is already closed, and fd_ stays -1 from Release.
        if (err == EWOULDBLOCK) return LockResult::Busy;
        problem_ = std::strerror(err);
        return LockResult::Failed;
    }
    fd_ = fd;
    return LockResult::Taken;
}

}  // namespace platform
