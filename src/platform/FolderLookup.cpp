/*
 * Looks names up inside one open folder: an lstat of the exact spelling first, and only when that
 * finds nothing, a scan for a case-insensitive equal, which the process-wide FolderMemory can rule
 * out without a listing. Listings taken with a stamp feed that memory. The process's own changes
 * keep it current in this order, held under LockFolderChanges: StampBeforeChangeAt, the change,
 * then AfterOwnChangeAt. Stamps carry the statx change, modification and (where kept) birth times,
 * so a folder changed by anyone else no longer matches its remembered stamp.
 */
#include "platform/FolderLookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"

namespace platform {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

// ASCII letters only: other bytes, including each byte of a multibyte letter, must be equal.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

std::optional<FolderStamp> FolderStampAt(int dirFd, const char* path) {
    struct statx sx {};
    const int flags = *path == '\0' ? AT_EMPTY_PATH : 0;
    if (statx(dirFd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 ||
        !S_ISDIR(sx.stx_mode))
        return std::nullopt;
    FolderStamp s;
    s.device = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    s.inode = sx.stx_ino;
    if (sx.stx_mask & STATX_BTIME) {
        s.bornSeconds = sx.stx_btime.tv_sec;
        s.bornNanoseconds = sx.stx_btime.tv_nsec;
    }
    s.changedSeconds = sx.stx_ctime.tv_sec;
    s.changedNanoseconds = sx.stx_ctime.tv_nsec;
    s.modifiedSeconds = sx.stx_mtime.tv_sec;
    s.modifiedNanoseconds = sx.stx_mtime.tv_nsec;
    return s;
}

std::string FindOtherCaseAt(int dirFd, std::string_view name,
                            const std::optional<FolderStamp>& stamp, std::string_view folderPath) {
    // A new descriptor for "." is opened because dirFd may be an O_PATH one, which cannot be
    // listed.
    UniqueFd listing(openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.Valid()) return {};
    DIR* d = fdopendir(listing.Get());
    if (!d) return {};
    listing.Release();  // the stream owns it now
    std::string found;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        // Keeps the least match in byte order: asked for "Readme" among "readme", "ReadMe" and
        // "README", it keeps "README", as 'E' sorts before 'e'.
        if (EqualNoCase(n, name) && (found.empty() || n < found)) found = n;
        // All names are kept, matching or not, so the memory can later answer that a name is
        // absent.
        if (stamp) names.push_back(std::move(n));
    }
    closedir(d);
    if (stamp) ProcessFolderMemory().Remember(*stamp, names, folderPath);
    return found;
}

std::unique_lock<std::mutex> LockFolderChanges() {
    // One for the process, as the remembered listings are.
    static std::mutex changes;
    return std::unique_lock(changes);
}

std::optional<FolderStamp> StampBeforeChangeAt(int dirFd) {
    if (ProcessFolderMemory().Empty()) return std::nullopt;
    std::optional<FolderStamp> s = FolderStampAt(dirFd, "");
    // When the folder is not remembered at this stamp there is nothing to keep true, so the later
    // AfterOwnChangeAt does nothing.
    if (s && !ProcessFolderMemory().Holds(*s)) return std::nullopt;
    return s;
}

void AfterOwnChangeAt(int dirFd, const std::optional<FolderStamp>& before, std::string_view added,
                      std::string_view removed) {
    if (!before || !ProcessFolderMemory().Holds(*before)) return;
    if (std::optional<FolderStamp> after = FolderStampAt(dirFd, ""))
        ProcessFolderMemory().Changed(*before, *after, added, removed);
}

std::optional<std::string> FindEntryAt(int dirFd, std::string_view name, struct stat* status,
                                       const std::optional<FolderStamp>& given) {
    std::string exact(name);
    if (fstatat(dirFd, exact.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0) return exact;
    // Any error but a missing name (no permission, a component that is no folder) ends the look-up
    // without a listing.
    if (errno != ENOENT) return std::nullopt;
    std::optional<FolderStamp> stamp = given ? given : FolderStampAt(dirFd, "");
    // False is final: no entry has the name in any case, so no listing is read; nullopt or true
    // still lists the folder.
    if (stamp && ProcessFolderMemory().MayHold(*stamp, name) == false) return std::nullopt;
    std::string other = FindOtherCaseAt(dirFd, name, stamp);
    if (other.empty() || fstatat(dirFd, other.c_str(), status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return other;
}

uint16_t AttributesOf(std::string_view name, const struct stat& status) {
    uint16_t a = 0;
    if (S_ISDIR(status.st_mode))
        a |= faDirectory;
    else if (S_ISREG(status.st_mode))
        a |= faArchive;
    else
        a |= faSysFile;
    // Example: a regular file ".profile" with mode 0444 gets faArchive | faReadOnly | faHidden,
    // which is 0x23.
    if (!(status.st_mode & S_IWUSR)) a |= faReadOnly;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= faHidden;
    return a;
}

}  // namespace platform
