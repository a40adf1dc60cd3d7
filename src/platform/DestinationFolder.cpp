/*
 * Implements the folder handle and every operation below it. The constructor opens the folder,
 * making missing parents with plain mkdir when asked, then probes openat2 once; only then is root_
 * set. Each operation splits its name with Components, opens the folder holding the last component
 * through OpenFolder, and acts on that entry relative to the open descriptor. Each change is made
 * while holding the lock LockFolderChanges returns, between StampBeforeChangeAt and
 * AfterOwnChangeAt, so the remembered listings of ProcessFolderMemory follow this process's own
 * changes. SweepOnce and NewTemporaryName serve FileSink and share lock_ with sinks on other
 * threads.
 */
#include "platform/DestinationFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/FileSink.h"
#include "platform/FolderLookup.h"
#include "platform/FolderMemory.h"

namespace platform {
namespace {

// openat2 with RESOLVE_BENEATH: path (relative to dirFd) may not leave the
// folder dirFd names, by "..", an absolute path or a link. -1 with errno on
// failure (ENOSYS when the kernel has no openat2).
int OpenBeneath(int dirFd, const std::string& path, uint64_t flags, uint64_t mode = 0) {
    // O_CLOEXEC is always added. RESOLVE_NO_MAGICLINKS also refuses the kernel's magic links, such
    // as those under /proc, on the way.
    open_how how{};
    how.flags = flags | O_CLOEXEC;
    how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // Up to nine tries (attempt 0 to 8); after the last, the EAGAIN stays in errno for the caller.
    for (int attempt = 0;; ++attempt) {
        // Called through syscall, with the size of open_how passed as the kernel's struct version.
        long fd = syscall(SYS_openat2, dirFd, path.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        // EAGAIN: a rename elsewhere raced the look-up; it is made again.
        if (errno != EAGAIN || attempt == 8) return -1;
    }
}

// An O_PATH handle only serves as a base for further look-ups; O_DIRECTORY makes any other entry
// fail with ENOTDIR.
int OpenFolderBeneath(int dirFd, const std::string& path) {
    return OpenBeneath(dirFd, path, O_PATH | O_DIRECTORY);
}

// The first count parts joined by "/": {"a","b","c"} with count 2 gives "a/b". count must not
// exceed parts.size().
std::string Joined(const std::vector<std::string_view>& parts, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    return out;
}

// The folder part of a native path ("." for a bare name).
std::string ParentFolderOf(const std::string& native) {
    // Final slashes are dropped first: "/x/y/" gives "/x", "/y" gives "/", "/" stays "/", "name"
    // gives ".".
    std::string_view n(native);
    while (n.size() > 1 && n.back() == '/') n.remove_suffix(1);
    const size_t slash = n.find_last_of('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? "/" : std::string(n.substr(0, slash));
}

bool IsFolder(const std::string& native) {
    struct stat st {};
    return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the native path's missing folders, from the top down; the error
// of the first that could not be made (one made meanwhile by another
// process is no failure).
FileError MakeMissingFolders(const std::string& native) {
    // The search starts at index 1 so a leading "/" yields no empty prefix: "/x/y" tries "/x",
    // then "/x/y"; "a/b" tries "a", then "a/b". An empty path makes nothing.
    for (size_t at = native.find('/', 1);; at = native.find('/', at + 1)) {
        std::string prefix = native.substr(0, at);
        struct stat st {};
        if (!prefix.empty() && stat(prefix.c_str(), &st) != 0) {
            const FileError made = MakeDir(prefix);
            // EEXIST is tolerated only when a folder now stands there; a file of that name still
            // fails.
            if (made.Failed() && !(made.AlreadyExists() && IsFolder(prefix))) return made;
        }
        if (at == std::string::npos) return {};
    }
}

// Removes the temporary file name of the folder dirFd when no sink holds
// its lock: the process that made it has ended.
bool RemoveIfLeft(int dirFd, const std::string& name) {
    // O_NOFOLLOW refuses a link and O_NONBLOCK keeps a FIFO of that name from blocking the open;
    // only a regular file goes on.
    UniqueFd file(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {
    }, named{};
    if (!file.Valid() || fstat(file.Get(), &held) != 0 || !S_ISREG(held.st_mode)) return false;
    // LOCK_NB makes the call fail at once instead of waiting when another descriptor holds a lock.
    // This lock is dropped when file closes, after the unlink.
    if (flock(file.Get(), LOCK_EX | LOCK_NB) != 0) return false;  // a live sink's
    // The name must still be the file whose lock is held.
    if (fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_ino != held.st_ino || named.st_dev != held.st_dev)
        return false;
    // Without the inode check above, a file renamed onto this name between the open and here would
    // be removed unlocked.
    return unlinkat(dirFd, name.c_str(), 0) == 0;
}

}  // namespace

FileError FolderProblem::Error(FileOperation operation) const {
    // A missing component is a folder on the way of whatever was asked for.
    return systemError == ENOENT ? FileError::MissingFolder(operation) : FileError(systemError, operation);
}

std::string FolderProblem::Text() const {
    // EXDEV is what RESOLVE_BENEATH gives for a path that would leave the folder, so it gets its
    // own wording.
    std::string reason =
        systemError == EXDEV ? "a link on its way leads outside" : std::strerror(systemError);
    return "its folder " + folder + " cannot be made: " + reason;
}

DestinationFolder::DestinationFolder(std::string_view path, bool makeMissing) {
    // shown_ keeps the path as given with "/" separators and no final slash: "out\files\" becomes
    // "out/files"; a lone "/" stays.
    shown_.assign(path);
    for (char& c : shown_)
        if (c == '\\') c = '/';
    while (shown_.size() > 1 && shown_.back() == '/') shown_.pop_back();
    const std::string native = path.empty() ? "." : NativePath(path);
    UniqueFd fd(open(native.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // Only a missing folder is made; any other open error goes straight to the failure below.
    if (!fd.Valid() && errno == ENOENT && makeMissing) {
        // The folder that could not be made says why (permission, a file in its way).
        if (FileError made = MakeMissingFolders(native); made.Failed()) {
            error_ = made;
            return;
        }
        // When this second open fails, its errno is the one reported below.
        fd.Reset(open(native.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (!fd.Valid()) {
        // ENOENT counts as a missing folder only when the parent is no folder either; a missing
        // last component keeps the plain ENOENT.
        error_ = errno == ENOENT && !IsFolder(ParentFolderOf(native)) ? FileError::MissingFolder(FileOperation::Open)
                                                                      : FileError(errno, FileOperation::Open);
        return;
    }
    // Without openat2 no name could be kept inside: the folder is refused (ENOSYS).
    UniqueFd probe(OpenFolderBeneath(fd.Get(), "."));
    // Fails with ENOSYS on a kernel without openat2, so such a folder is never Ready.
    if (!probe.Valid()) {
        error_ = FileError(errno, FileOperation::Open);
        return;
    }
    // root_ is set only here, so every failure path above leaves the handle not Ready.
    root_ = std::move(fd);
}

// With shown_ "out" and name "a\b" this gives "out/a/b"; with shown_ "" just "a/b"; with shown_
// "/" gives "/a/b".
std::string DestinationFolder::ShownPath(std::string_view name) const {
    std::string shownName(name);
    for (char& c : shownName)
        if (c == '\\') c = '/';
    if (shown_.empty()) return shownName;
    return shown_.back() == '/' ? shown_ + shownName : shown_ + "/" + shownName;
}

// The loop runs to i == size so the last component is flushed. "a//b\c/" gives {"a","b","c"};
// "a/../b" is refused. The views point into name, which must outlive parts; an empty name is
// accepted with no parts.
bool DestinationFolder::Components(std::string_view name, std::vector<std::string_view>& parts) {
    parts.clear();
    size_t begin = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
        std::string_view part = name.substr(begin, i - begin);
        begin = i + 1;
        if (part.empty()) continue;
        if (part == "." || part == ".." || part.find('\0') != std::string_view::npos) return false;
        parts.push_back(part);
    }
    return true;
}

bool DestinationFolder::AcceptsName(std::string_view name) {
    std::vector<std::string_view> parts;
    return Components(name, parts);
}

UniqueFd DestinationFolder::OpenFolder(const std::vector<std::string_view>& parts, size_t count,
                                       bool make, FolderProblem* problem) const {
    // The shown folder names the components up to and including the failing one.
    auto fail = [&](size_t failedAt, int err) {
        if (problem) *problem = {ShownPath(Joined(parts, failedAt + 1)), err};
        return UniqueFd();
    };
    if (!Ready()) return fail(0, EBADF);
    // One call when the folder is there as spelled.
    UniqueFd folder(OpenFolderBeneath(root_.Get(), count == 0 ? "." : Joined(parts, count)));
    if (folder.Valid() || count == 0) return folder;
    // Else one component after the other: another case, or made.
    folder.Reset(OpenFolderBeneath(root_.Get(), "."));
    for (size_t i = 0; i < count; ++i) {
        const std::string part(parts[i]);
        UniqueFd next(OpenFolderBeneath(folder.Get(), part));
        int err = next.Valid() ? 0 : errno;
        // Only a missing entry is looked for in other case or made; ENOTDIR, EXDEV and the like
        // fail at once.
        if (err == ENOENT) {
            struct stat st {};
            if (std::optional<std::string> other = FindEntryAt(folder.Get(), part, &st)) {
                next.Reset(OpenFolderBeneath(folder.Get(), *other));
                err = next.Valid() ? 0 : errno;
            } else if (make) {
                // The lock is held from the stamp through mkdirat to the bookkeeping. EEXIST
                // counts as success: another made the folder meanwhile, and it is opened. Only a
                // folder this call made is reported by AfterOwnChangeAt.
                const std::unique_lock changing = LockFolderChanges();
                std::optional<FolderStamp> before = StampBeforeChangeAt(folder.Get());
                const bool made = mkdirat(folder.Get(), part.c_str(), 0777) == 0;
                err = made || errno == EEXIST ? 0 : errno;
                if (made) AfterOwnChangeAt(folder.Get(), before, part, {});
                if (err == 0) {
                    next.Reset(OpenFolderBeneath(folder.Get(), part));
                    err = next.Valid() ? 0 : errno;
                }
                // A folder this process made holds nothing yet: no look-up there need list it.
                if (made && next.Valid())
                    if (std::optional<FolderStamp> stamp = FolderStampAt(next.Get(), ""))
                        ProcessFolderMemory().Remember(*stamp, {});
            }
        }
        // fail(i, err) names the components up to i, the one that could not be entered or made.
        if (!next.Valid()) return fail(i, err);
        folder = std::move(next);
    }
    return folder;
}

std::optional<EntryStatus> DestinationFolder::Status(std::string_view name) const {
    std::vector<std::string_view> parts;
    if (!Components(name, parts) || parts.empty()) return std::nullopt;
    UniqueFd folder = OpenFolder(parts, parts.size() - 1, false, nullptr);
    struct stat st {};
    std::optional<std::string> found =
        folder.Valid() ? FindEntryAt(folder.Get(), parts.back(), &st) : std::nullopt;
    if (!found) return std::nullopt;
    // OpenBeneath without O_NOFOLLOW follows the final link; RESOLVE_BENEATH refuses it when it
    // leads outside, and then the entry's mode is replaced as below.
    if (S_ISLNK(st.st_mode)) {
        // A link counts as what it leads to, while that stays below; else it is a system entry.
        UniqueFd target(OpenBeneath(folder.Get(), *found, O_PATH));
        if (!target.Valid() || fstat(target.Get(), &st) != 0) st.st_mode = S_IFLNK | S_IWUSR;
    }
    EntryStatus status;
    status.attr = AttributesOf(*found, st);
    status.size = static_cast<int64_t>(st.st_size);
    status.lastWrite = LocalTimeOf(static_cast<int64_t>(st.st_mtime));
    return status;
}

FileError DestinationFolder::OpenRead(std::string_view name, File& file) const {
    std::vector<std::string_view> parts;
    if (!Components(name, parts) || parts.empty()) return FileError(EINVAL, FileOperation::Open);
    FolderProblem problem;
    UniqueFd folder = OpenFolder(parts, parts.size() - 1, false, &problem);
    if (!folder.Valid()) return problem.Error(FileOperation::Open);
    struct stat st {};
    std::optional<std::string> found = FindEntryAt(folder.Get(), parts.back(), &st);
    if (!found) return FileError(ENOENT, FileOperation::Open);
    // The name found, in whatever case it has on disk, is opened; a final link is followed while
    // it stays below.
    int fd = OpenBeneath(folder.Get(), *found, O_RDONLY);
    if (fd < 0) return FileError(errno, FileOperation::Open);
    return file.AdoptReading(fd);
}

FileError DestinationFolder::MakeFolders(std::string_view name, FolderProblem* problem) {
    std::vector<std::string_view> parts;
    if (!Components(name, parts)) return FileError(EINVAL, FileOperation::MakeFolder);
    FolderProblem failed;
    if (OpenFolder(parts, parts.size(), true, &failed).Valid()) return {};
    if (problem) *problem = failed;
    return failed.Error(FileOperation::MakeFolder);
}

FileError DestinationFolder::Erase(std::string_view name) {
    std::vector<std::string_view> parts;
    if (!Components(name, parts) || parts.empty()) return FileError(EINVAL, FileOperation::Remove);
    FolderProblem problem;
    UniqueFd folder = OpenFolder(parts, parts.size() - 1, false, &problem);
    if (!folder.Valid()) return problem.Error(FileOperation::Remove);
    struct stat st {};
    std::optional<std::string> found = FindEntryAt(folder.Get(), parts.back(), &st);
    if (!found) return FileError(ENOENT, FileOperation::Remove);
    if (S_ISDIR(st.st_mode)) return FileError(EISDIR, FileOperation::Remove);
    // Taking the lock before the stamp keeps another thread's change out of the span the stamp and
    // AfterOwnChangeAt cover.
    const std::unique_lock changing = LockFolderChanges();
    std::optional<FolderStamp> before = StampBeforeChangeAt(folder.Get());
    if (unlinkat(folder.Get(), found->c_str(), 0) != 0) return FileError(errno, FileOperation::Remove);
    AfterOwnChangeAt(folder.Get(), before, {}, *found);
    return {};
}

FileError DestinationFolder::Move(std::string_view from, std::string_view to) {
    std::vector<std::string_view> source, target;
    if (!Components(from, source) || source.empty() || !Components(to, target) || target.empty())
        return FileError(EINVAL, FileOperation::Rename);
    FolderProblem problem;
    UniqueFd sourceFolder = OpenFolder(source, source.size() - 1, false, &problem);
    if (!sourceFolder.Valid()) return problem.Error(FileOperation::Rename);
    struct stat st {};
    std::optional<std::string> found = FindEntryAt(sourceFolder.Get(), source.back(), &st);
    if (!found) return FileError(ENOENT, FileOperation::Rename);
    // The target's folders are made only after the source was found, so a missing source leaves no
    // new folders behind.
    UniqueFd targetFolder = OpenFolder(target, target.size() - 1, true, &problem);
    if (!targetFolder.Valid()) return problem.Error(FileOperation::Rename);
    const std::string targetName(target.back());
    // The check finds names differing only in case too; RENAME_NOREPLACE also refuses an exact
    // name that appears after the check.
    if (FindEntryAt(targetFolder.Get(), targetName, &st)) return FileError(EEXIST, FileOperation::Rename);  // never replaced
    const std::unique_lock changing = LockFolderChanges();
    // Both stamps are taken before the rename, since it changes both folders; they may be the same
    // folder.
    std::optional<FolderStamp> sourceBefore = StampBeforeChangeAt(sourceFolder.Get());
    std::optional<FolderStamp> targetBefore = StampBeforeChangeAt(targetFolder.Get());
    if (renameat2(sourceFolder.Get(), found->c_str(), targetFolder.Get(), targetName.c_str(),
                  RENAME_NOREPLACE) != 0)
        return FileError(errno, FileOperation::Rename);
    AfterOwnChangeAt(sourceFolder.Get(), sourceBefore, {}, *found);
    AfterOwnChangeAt(targetFolder.Get(), targetBefore, targetName, {});
    return {};
}

FileError DestinationFolder::Link(std::string_view from, std::string_view to) {
    std::vector<std::string_view> source, target;
    if (!Components(from, source) || source.empty() || !Components(to, target) || target.empty())
        return FileError(EINVAL, FileOperation::Create);
    FolderProblem problem;
    UniqueFd sourceFolder = OpenFolder(source, source.size() - 1, false, &problem);
    // A failure on the source side is reported as opening; one on the target side as making a
    // folder.
    if (!sourceFolder.Valid()) return problem.Error(FileOperation::Open);
    struct stat st {};
    std::optional<std::string> found = FindEntryAt(sourceFolder.Get(), source.back(), &st);
    if (!found) return FileError(ENOENT, FileOperation::Open);
    if (!S_ISREG(st.st_mode)) return FileError(EPERM, FileOperation::Create);
    UniqueFd targetFolder = OpenFolder(target, target.size() - 1, true, &problem);
    if (!targetFolder.Valid()) return problem.Error(FileOperation::MakeFolder);
    const std::string targetName(target.back());
    if (FindEntryAt(targetFolder.Get(), targetName, &st)) return FileError(EEXIST, FileOperation::Create);  // never replaced
    const std::unique_lock changing = LockFolderChanges();
    std::optional<FolderStamp> targetBefore = StampBeforeChangeAt(targetFolder.Get());
    // linkat never follows a link named by its source, nor replaces the target.
    if (linkat(sourceFolder.Get(), found->c_str(), targetFolder.Get(), targetName.c_str(), 0) != 0)
        return FileError(errno, FileOperation::Create);
    AfterOwnChangeAt(targetFolder.Get(), targetBefore, targetName, {});
    return {};
}

// The folder is marked in swept_ before the sweep, so concurrent sinks skip it; a sweep that fails
// below still counts as done.
void DestinationFolder::SweepOnce(int dirFd) {
    std::optional<FolderStamp> stamp = FolderStampAt(dirFd, "");
    if (!stamp) return;
    {
        std::lock_guard lock(*lock_);
        if (!swept_.insert({stamp->device, stamp->inode}).second) return;
    }
    // No other thread's change between the listing and the stamp it is remembered with.
    const std::unique_lock changing = LockFolderChanges();
    stamp = FolderStampAt(dirFd, "");
    if (!stamp) return;
    // A separate readable descriptor is opened because fdopendir needs one it may own and close;
    // dirFd stays with the caller.
    UniqueFd listing(openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* d = listing.Valid() ? fdopendir(listing.Get()) : nullptr;
    if (!d) return;
    listing.Release();  // the stream owns it now
    std::vector<std::string> names;
    bool removed = false;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (IsTemporaryFileName(n) && RemoveIfLeft(dirFd, n)) {
            removed = true;
            continue;
        }
        names.push_back(std::move(n));
    }
    closedir(d);
    // The listing serves the look-ups of new names that follow.
    if (removed) stamp = FolderStampAt(dirFd, "");
    if (stamp) ProcessFolderMemory().Remember(*stamp, names);
}

// Names are ".tovalex-", six characters of 36 and ".part", about 2.2 billion choices; lock_ guards
// random_, which sinks on several threads draw from.
std::string DestinationFolder::NewTemporaryName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".tovalex-";
    std::lock_guard lock(*lock_);
    for (int i = 0; i < 6; ++i) name += kLetters[random_() % 36];
    return name + ".part";
}

}  // namespace platform
