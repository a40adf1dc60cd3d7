/*
 * Writes a file through an exclusively created, locked temporary in the target's folder and puts
 * it in place by one rename. Begin opens the target's folder below the DestinationFolder, lets it
 * sweep once, creates the temporary and registers it in a process-wide list. Write gathers bytes
 * in pending_, Flush and WriteOut push them to the file, and Commit or CommitAs flush and call
 * RenameInto. End unregisters the sink, unlinks the temporary when asked and drops both
 * descriptors. Each change to a folder is made under LockFolderChanges, with a stamp taken before
 * it and AfterOwnChangeAt told after it.
 */
#include "platform/FileSink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/FolderLookup.h"

namespace platform {
namespace {

// Lowers ASCII capitals only ('A' + 32 is 'a'); every other byte passes unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The temporary files of the sinks that have not ended, so that a run that
// a stop signal ends can remove them. Process-wide because the signal ends
// the whole process, whichever object began a sink.
class LiveTemporaries {
  public:
    void Add(const FileSink* sink, int folderFd, const std::string& name) {
        std::lock_guard lock(mutex_);
        files_.push_back({sink, folderFd, name});
    }
    // Drops every entry of this sink, so it does nothing for a sink that was never added.
    void Remove(const FileSink* sink) {
        std::lock_guard lock(mutex_);
        files_.erase(std::remove_if(files_.begin(), files_.end(),
                                    [&](const Live& f) { return f.sink == sink; }),
                     files_.end());
    }
    void RemoveFiles() {
        std::lock_guard lock(mutex_);
        // The folder descriptors stay open while their sinks are listed here.
        for (const Live& f : files_) (void)unlinkat(f.folderFd, f.name.c_str(), 0);
        files_.clear();
    }

  private:
    struct Live {
        const FileSink* sink;
        int folderFd;
        std::string name;
    };
    std::mutex mutex_;
    std::vector<Live> files_;
};

// A function-local static: made on first use, with its initialization guarded by the language
// against concurrent first calls.
LiveTemporaries& Live() {
    static LiveTemporaries live;
    return live;
}

}  // namespace

bool IsTemporaryFileName(std::string_view name) {
    constexpr std::string_view kBegin = ".tovalex-", kEnd = ".part";
    // At least one character must lie between the two ends: ".tovalex-.part" (14 characters) is
    // refused.
    if (name.size() <= kBegin.size() + kEnd.size()) return false;
    for (size_t i = 0; i < kBegin.size(); ++i)
        if (Lower(name[i]) != kBegin[i]) return false;
    for (size_t i = 0; i < kEnd.size(); ++i)
        if (Lower(name[name.size() - kEnd.size() + i]) != kEnd[i]) return false;
    for (size_t i = kBegin.size(); i < name.size() - kEnd.size(); ++i) {
        const char c = Lower(name[i]);
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

void RemoveLiveTemporaryFiles() { Live().RemoveFiles(); }

FileSink::~FileSink() { Abort(); }

bool FileSink::Begin(DestinationFolder& folder, std::string_view name, Folders folders) {
    // An earlier sink's temporary is removed and unregistered before its members are reused.
    Abort();
    pending_.clear();
    error_ = {};
    problem_.clear();
    shownTarget_ = folder.ShownPath(name);
    if (!folder.Ready()) {
        // When the folder is not ready but records no failure, EBADF at Create is reported
        // instead.
        error_ = folder.Error().Failed() ? folder.Error() : FileError(EBADF, FileOperation::Create);
        problem_ = "its folder " + folder.Shown() + " is not open (" + error_.Text() + ")";
        return false;
    }
    std::vector<std::string_view> parts;
    if (!DestinationFolder::Components(name, parts) || parts.empty()) {
        error_ = FileError(EINVAL, FileOperation::Create);
        problem_ = "a name that is not allowed";
        return false;
    }
    FolderProblem folderProblem;
    // parts.size() - 1 folders are opened, so the last part stays the file's name: for
    // "sub/page.html" only "sub" is opened, or made.
    UniqueFd dir = folder.OpenFolder(parts, parts.size() - 1, folders == Folders::MakeMissing, &folderProblem);
    if (!dir.Valid()) {
        error_ = folderProblem.Error(FileOperation::MakeFolder);
        problem_ = folderProblem.Text();
        return false;
    }
    folder.SweepOnce(dir.Get());
    // At most 100 names are tried; a taken name or a lost race moves on to the next, and after 100
    // the result is EEXIST with "no free temporary name".
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = folder.NewTemporaryName();
        const std::unique_lock changing = LockFolderChanges();
        std::optional<FolderStamp> before = FolderStampAt(dir.Get(), "");
        // A stamp that the memory does not hold is dropped, so AfterOwnChangeAt gets nullopt
        // rather than a stamp it never knew.
        if (before && !ProcessFolderMemory().Holds(*before)) before.reset();  // nothing remembered to keep true
        // Created exclusively: a name that is taken, even by a link, is never opened.
        UniqueFd file(openat(dir.Get(), temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file.Valid()) {
            if (errno == EEXIST) continue;
            error_ = FileError(errno, FileOperation::Create);
            problem_ = error_.Text();
            return false;
        }
        // The new temporary is reported as added and nothing as removed.
        AfterOwnChangeAt(dir.Get(), before, temporary, {});
        // Held by a sweep, which will remove it, or already removed by one
        // between its making and the lock: another name.
        struct stat held {}, named{};
        // The inode at the name must match the open file: if the file was removed, and the name
        // perhaps reused, between creation and locking, another name is tried.
        if (flock(file.Get(), LOCK_EX | LOCK_NB) != 0 || fstat(file.Get(), &held) != 0 ||
            fstatat(dir.Get(), temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != held.st_ino ||
            named.st_dev != held.st_dev)
            continue;
        began_ = &folder;
        folder_ = std::move(dir);
        file_ = std::move(file);
        temporaryName_ = std::move(temporary);
        targetName_ = std::string(parts.back());
        // Registered with folder_'s descriptor, which stays open until End removes the entry.
        Live().Add(this, folder_.Get(), temporaryName_);
        return true;
    }
    error_ = FileError(EEXIST, FileOperation::Create);
    problem_ = "no free temporary name";
    return false;
}

bool FileSink::Write(std::string_view bytes) {
    if (!Active() || error_.Failed()) return false;
    // Pending bytes are flushed first when the piece would overflow the buffer: 60 KiB pending
    // plus 10 KiB is more than 64 KiB, so the 60 KiB go out and the 10 KiB are gathered. Byte
    // order is kept that way.
    if (pending_.size() + bytes.size() > kBufferBytes && !Flush()) return false;
    // A piece of 64 KiB or more goes straight to the file; any pending bytes have gone out before
    // it by the check above.
    if (bytes.size() >= kBufferBytes) return WriteOut(bytes);
    if (pending_.capacity() < kBufferBytes) pending_.reserve(kBufferBytes);
    pending_.append(bytes);
    return true;
}

bool FileSink::Flush() {
    // With nothing pending, an earlier write failure still shows as false.
    if (pending_.empty()) return error_.Ok();
    const bool written = WriteOut(pending_);
    // Cleared even on failure; error_ then keeps Write refusing.
    pending_.clear();
    return written;
}

bool FileSink::WriteOut(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(file_.Get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = FileError(errno, FileOperation::Write);
            return false;
        }
        // Partial writes are continued from where the last one stopped.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

FileError FileSink::SetLastWriteTime(const LocalTime& t) {
    if (!Active()) return FileError(EBADF, FileOperation::SetTime);
    if (!Flush()) return error_;  // what is gathered would set the time anew
    const int64_t seconds = EpochSecondsOf(t);
    const timespec times[2] = {{static_cast<time_t>(seconds), 0},
                               {static_cast<time_t>(seconds), 0}};
    if (futimens(file_.Get(), times) == 0) return {};
    return FileError(errno, FileOperation::SetTime);
}

FileError FileSink::ReadBack(File& file) {
    if (!Active()) return FileError(EBADF, FileOperation::Open);
    if (!Flush()) return error_;
    // A fresh descriptor opened by name, so reading starts at offset 0 whatever the writing
    // descriptor's position.
    int fd = openat(folder_.Get(), temporaryName_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return FileError(errno, FileOperation::Open);
    return file.AdoptReading(fd);
}

FileError FileSink::Commit() {
    if (!Active()) return error_ = FileError(EBADF, FileOperation::Rename);
    if (!Flush()) {
        End(true);
        return error_;
    }
    const FileError rc = RenameInto(folder_.Get(), targetName_);
    // RenameInto has ended the sink unless it returned EXDEV, which cannot come within one folder;
    // the sink is ended here, removing the file.
    if (Active()) End(true);  // a rename within one folder never crosses file systems
    return rc;
}

FileError FileSink::CommitAs(DestinationFolder& folder, std::string_view name) {
    if (!Active()) return error_ = FileError(EBADF, FileOperation::Rename);
    std::vector<std::string_view> parts;
    // A folder other than the one of the last Begin is refused with EINVAL, and the file is
    // removed.
    if (&folder != began_ || !DestinationFolder::Components(name, parts) || parts.empty()) {
        error_ = FileError(EINVAL, FileOperation::Rename);
        End(true);
        return error_;
    }
    if (!Flush()) {
        End(true);
        return error_;
    }
    FolderProblem problem;
    UniqueFd dir = folder.OpenFolder(parts, parts.size() - 1, true, &problem);
    if (!dir.Valid()) {
        error_ = problem.Error(FileOperation::Rename);
        End(true);
        return error_;
    }
    const FileError rc = RenameInto(dir.Get(), std::string(parts.back()));
    // Every result but EXDEV, success or failure, has already ended the sink inside RenameInto.
    if (rc.SystemError() != EXDEV) return rc;
    // Another file system below the folder: the bytes are copied there.
    struct stat st {};
    File in;
    // The temporary's stat is taken first so the copy can get its access and modification times
    // with nanoseconds.
    FileError failed = fstat(file_.Get(), &st) == 0 ? ReadBack(in) : FileError(errno, FileOperation::Open);
    FileSink copy;
    // The copy is a sink of its own, with its own temporary beside the target on the other file
    // system.
    if (failed.Ok() && !copy.Begin(folder, name)) failed = copy.Error();
    std::string block(kBufferBytes, '\0');
    for (size_t n; failed.Ok() && (n = in.Read(block.data(), block.size())) > 0;)
        if (!copy.Write(std::string_view(block.data(), n))) failed = copy.Error();
    if (failed.Ok() && !copy.Flush()) failed = copy.Error();
    if (failed.Ok()) {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        if (futimens(copy.file_.Get(), times) != 0) failed = FileError(errno, FileOperation::SetTime);
    }
    // The copy commits by its own rename; the original temporary is removed by End(true) whether
    // or not the copy succeeded.
    error_ = failed.Ok() ? copy.Commit() : failed;
    End(true);
    return error_;
}

FileError FileSink::RenameInto(int dirFd, const std::string& name) {
    // One lock covers the look-up, the checks and the rename, so the entry found cannot change in
    // between under this process's own sinks.
    std::unique_lock changing = LockFolderChanges();
    // One look at the folder serves the name's look-up and the change that follows.
    std::optional<FolderStamp> before = FolderStampAt(dirFd, "");
    struct stat st {};
    std::optional<std::string> found = FindEntryAt(dirFd, name, &st, before);
    if (before && !ProcessFolderMemory().Holds(*before)) before.reset();
    // A folder, or a file its owner made read-only, keeps its place.
    if (found && (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)))) {
        error_ = FileError(S_ISDIR(st.st_mode) ? EISDIR : EACCES, FileOperation::Rename);
        // End takes LockFolderChanges itself, so the lock is released first.
        changing.unlock();
        End(true);
        return error_;
    }
    // An entry found under another spelling is replaced under that spelling.
    const std::string target = found ? *found : name;
    struct stat into {}, from{};
    // Two descriptors of the same folder count as the same when the device and inode numbers
    // match.
    const bool sameFolder = dirFd == folder_.Get() ||
                            (fstat(dirFd, &into) == 0 && fstat(folder_.Get(), &from) == 0 &&
                             into.st_dev == from.st_dev && into.st_ino == from.st_ino);
    // A stamp of the source folder is needed only when the temporary leaves it for another folder.
    std::optional<FolderStamp> sourceBefore = sameFolder ? std::nullopt : StampBeforeChangeAt(folder_.Get());
    if (renameat(folder_.Get(), temporaryName_.c_str(), dirFd, target.c_str()) != 0) {
        error_ = FileError(errno, FileOperation::Rename);
        changing.unlock();
        if (error_.SystemError() != EXDEV) End(true);  // else the caller copies
        return error_;
    }
    if (sameFolder) {
        // A new name is reported only when no entry was replaced; the temporary's name is reported
        // as removed in the same call.
        AfterOwnChangeAt(dirFd, before, found ? std::string_view() : std::string_view(target), temporaryName_);
    } else {
        AfterOwnChangeAt(dirFd, before, found ? std::string_view() : std::string_view(target), {});
        AfterOwnChangeAt(folder_.Get(), sourceBefore, {}, temporaryName_);
    }
    changing.unlock();
    // The temporary's name is now the target's, so nothing is unlinked.
    End(false);
    return {};
}

void FileSink::Abort() {
    if (Active()) End(true);
}

void FileSink::End(bool removeFile) {
    // Unregistered first, so RemoveLiveTemporaryFiles no longer reaches this name once the file is
    // being removed or kept.
    Live().Remove(this);
    if (removeFile) {
        const std::unique_lock changing = LockFolderChanges();
        std::optional<FolderStamp> before = StampBeforeChangeAt(folder_.Get());
        // The change is reported only when the unlink succeeded.
        if (unlinkat(folder_.Get(), temporaryName_.c_str(), 0) == 0)
            AfterOwnChangeAt(folder_.Get(), before, {}, temporaryName_);
    }
    // Closing the file gives its lock back and makes Active() false.
    file_.Reset();
    folder_.Reset();
    temporaryName_.clear();
    pending_.clear();
}

}  // namespace platform
