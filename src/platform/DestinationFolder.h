#pragma once
// An open handle of the folder a run may write into (an HTTP assignment's
// location, the local folder of a transfer), and every look-up, read,
// folder, removal and move below it, made relative to that handle.
//
// Names given to it are relative: components separated by "/" or "\",
// empty components skipped. A name with a "." or ".." component, or with a
// NUL, is refused (EINVAL). Each component is found as the file
// system layer finds names: the exact spelling first, else the first entry
// (in byte order) equal to it without regard to ASCII case; new entries get
// the spelling given. Every path is resolved with openat2 and
// RESOLVE_BENEATH, so no name, however it is spelled, and no symbolic link
// on the way leads outside the folder: such a name is refused (a link that
// leads outside gives EXDEV). Where the kernel has no openat2 (before Linux
// 5.6) the folder is not Ready and nothing is done below it.
//
// Files are written below it with FileSink (platform/FileSink.h). One
// folder may serve the sinks and look-ups of several threads at once.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/FolderMemory.h"
#include "platform/UniqueFd.h"

namespace platform {

// What Status tells of an entry.
struct EntryStatus {
    uint16_t attr =
        0;  // as FindFiles gives them: faDirectory, faArchive, faReadOnly, faSysFile, faHidden
    int64_t size = 0;
    LocalTime lastWrite;
};

// Why a folder below the handle could not be entered or made.
struct FolderProblem {
    std::string
        folder;  // as messages name it (Shown() and the components up to the one that failed)
    int systemError = 0;  // errno
    // The error of whatever this problem stopped: ENOENT as a missing
    // folder on the way (PathNotFound), other errors as they are.
    FileError Error(FileOperation operation) const;
    // "its folder FOLDER cannot be made: REASON" (REASON as the system words it,
    // "Permission denied", "Not a directory"; a link leading outside is said so).
    std::string Text() const;
};

class DestinationFolder {
  public:
    // Opens the folder path names (a path as the system's texts hold it:
    // "\" or "/", an optional drive, found without regard to case; empty:
    // the current folder). A folder named through symbolic links is the
    // folder they lead to. With makeMissing, a missing folder is made with
    // its parents. Ready() tells whether it opened, Error() why not.
    explicit DestinationFolder(std::string_view path, bool makeMissing = false);
    DestinationFolder(DestinationFolder&&) noexcept = default;
    DestinationFolder& operator=(DestinationFolder&&) noexcept = default;
    DestinationFolder(const DestinationFolder&) = delete;
    DestinationFolder& operator=(const DestinationFolder&) = delete;

    bool Ready() const { return root_.Valid(); }
    // Why the opening failed (ENOSYS when the kernel has no openat2);
    // success when Ready.
    FileError Error() const { return error_; }
    // The folder as messages name it: the path as given, "/" separators, no
    // final one ("" for the current folder).
    const std::string& Shown() const { return shown_; }
    // A name below the folder as messages name it: Shown() + "/" + name.
    std::string ShownPath(std::string_view name) const;

    // True when a name given to this type is not refused for its spelling
    // (a "." or ".." component, a NUL; see above). Whether it then stays
    // below the folder is the file system's answer.
    static bool AcceptsName(std::string_view name);

    // The entry name names (a final symbolic link followed while it stays
    // below the folder); nullopt when there is none, or it is refused.
    std::optional<EntryStatus> Status(std::string_view name) const;
    // Opens the file name names for reading.
    [[nodiscard]] FileError OpenRead(std::string_view name, File& file) const;
    // Makes the folder name names, with the folders on its way. Success when
    // it is there; otherwise the error, and *problem (when given) says which
    // folder failed and why.
    [[nodiscard]] FileError MakeFolders(std::string_view name, FolderProblem* problem = nullptr);
    // Removes the file (or symbolic link) name names; a folder is never
    // removed (EISDIR).
    [[nodiscard]] FileError Erase(std::string_view name);
    // Moves the entry from names to the name to names (its folders made
    // when missing), never replacing an entry there (EEXIST then).
    [[nodiscard]] FileError Move(std::string_view from, std::string_view to);
    // Gives the plain file from names a second name, to (its folders made
    // when missing), without copying a byte: it needs no room on a full
    // disk. Never replaces an entry there (EEXIST then); anything but a
    // plain file is refused (EPERM).
    [[nodiscard]] FileError Link(std::string_view from, std::string_view to);

  private:
    friend class FileSink;
    using FolderId = std::pair<uint64_t, uint64_t>;  // device, inode

    // The components of a relative name; false when it is refused.
    static bool Components(std::string_view name, std::vector<std::string_view>& parts);
    // The folder the first `count` components name, open (O_PATH) below the
    // handle; made when make. Invalid on failure, with *problem filled.
    UniqueFd OpenFolder(const std::vector<std::string_view>& parts, size_t count, bool make,
                        FolderProblem* problem) const;
    // Removes, once per folder of this handle, the temporary files that
    // sinks of ended processes left in the folder dirFd.
    void SweepOnce(int dirFd);
    // A fresh temporary file name (FileSink's scheme).
    std::string NewTemporaryName();

    UniqueFd root_;
    FileError error_;
    std::string shown_;
    // Guards swept_ and random_, which sinks of several threads change.
    std::unique_ptr<std::mutex> lock_ = std::make_unique<std::mutex>();
    std::set<FolderId> swept_;
    std::mt19937 random_{std::random_device{}()};
};

}  // namespace platform
