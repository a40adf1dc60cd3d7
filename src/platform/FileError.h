#pragma once
// The one result of the file functions of this layer (FileSystem,
// DestinationFolder, FileSink): success, or the system's error number
// (errno) of the call that failed, with the operation it failed in. Told
// in the system's own words by Text() ("permission denied", "not a
// directory", "no space left on device", "input/output error"); the
// callers that act on a kind of failure ask the predicates (NotFound,
// PathNotFound, AccessDenied, AlreadyExists) rather than numbers.
//
// A plain value: copied freely, touched by any thread.
#include <cerrno>
#include <cstdint>
#include <string>

namespace platform {

// What a file function was doing when it failed. Only Close shows in the
// text: a failure there (a delayed write error, EIO) would read as a
// mystery after writes that all went well.
enum class FileOperation : uint8_t {
    Unknown,     // not recorded
    Open,        // opening or looking up an entry that should be there
    Create,      // making a new file (or emptying one)
    Write,       // writing bytes, or flushing what was gathered
    Close,       // closing a file: its last bytes reach the system
    SetTime,     // setting a file's time or attributes
    Rename,      // moving an entry, or putting a file in its place
    Remove,      // erasing a file or removing a folder
    MakeFolder,  // making or entering a folder
};

class FileError {
  public:
    // Success.
    constexpr FileError() = default;
    // A failure with this errno (0 is success) in this operation.
    constexpr explicit FileError(int systemError, FileOperation operation = FileOperation::Unknown)
        : systemError_(systemError), operation_(operation) {}
    // ENOENT for a folder on the way, not for the entry itself: "folder not
    // found" rather than "file not found".
    static constexpr FileError MissingFolder(FileOperation operation = FileOperation::Unknown) {
        FileError e(ENOENT, operation);
        e.folderMissing_ = true;
        return e;
    }

    bool Ok() const { return systemError_ == 0; }
    bool Failed() const { return systemError_ != 0; }
    int SystemError() const { return systemError_; }  // errno; 0 for success
    FileOperation Operation() const { return operation_; }

    // The entry itself is missing; the folder it would be in is there.
    bool FileNotFound() const { return systemError_ == ENOENT && !folderMissing_; }
    // A folder on the way is missing (ENOENT).
    bool FolderMissing() const { return systemError_ == ENOENT && folderMissing_; }
    // A folder on the way is missing, or is no folder (ENOTDIR).
    bool PathNotFound() const { return FolderMissing() || systemError_ == ENOTDIR; }
    // Either of the two: nothing of that name is there to open.
    bool NotFound() const { return FileNotFound() || PathNotFound(); }
    // Refused for permission, a read-only file or file system, or another
    // entry in the way (a folder where a file is wanted, a name taken).
    bool AccessDenied() const;
    // The name is taken (EEXIST): an exclusive creation, a rename that
    // never replaces.
    bool AlreadyExists() const;

    // The reason in plain words: "no error"; "file not found" and "folder
    // not found" for a missing entry; else the system's text of the errno,
    // in lower case ("permission denied", "is a directory", "no space left
    // on device"), with " when closing" after a failure at Close.
    std::string Text() const;

  private:
    int systemError_ = 0;
    FileOperation operation_ = FileOperation::Unknown;
    bool folderMissing_ = false;
};

}  // namespace platform
