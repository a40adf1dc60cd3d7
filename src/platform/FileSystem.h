#pragma once
// The file-system stand-in. The system's texts hold Windows-style paths
// ("C:\DIR\FILE.TXT", "/" accepted as well); they become native paths only
// here, at the system call, with names found without regard to ASCII case.
// Results are FileError values: success, or the system's reason.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileError.h"

namespace platform {

enum : uint16_t {
    faReadOnly = 0x01,   // owner write bit clear
    faHidden = 0x02,     // name begins with "."
    faSysFile = 0x04,    // neither a regular file nor a directory
    faDirectory = 0x10,  // a directory
    faArchive = 0x20,    // every regular file
    faAnyFile = 0x3F,
};

// Maps a Windows-style path to the native path that names the entry now on
// disk: "\" and "/" become "/", a leading drive goes, and each component that
// does not exist with its exact spelling is replaced by the first entry of
// its directory (in byte order) equal to it ignoring case. Components that
// match nothing keep their spelling, so new entries are created as given.
// A path that exists as spelled costs one status call; the names of folders
// already listed, or made by this process, are remembered while the folder
// shows no change by anyone else, so a new name there costs no listing, and
// a name such a folder lacked when last seen costs one status call (the
// folder's, which tells whether anyone changed it since).
std::string NativePath(std::string_view path);

// An open file. Move-only; closes itself. Used by one thread at a time.
class File {
public:
    File() = default;
    File(File&& o) noexcept
        : f_(o.f_),
          buffer_(std::move(o.buffer_)),
          bufferSize_(o.bufferSize_),
          writeError_(o.writeError_),
          openedSize_(o.openedSize_),
          peeked_(o.peeked_),
          position_(o.position_) {
        o.f_ = nullptr;
    }
    File& operator=(File&& o) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { Close(); }

    // An existing file, for reading. The exact spelling is opened at once
    // (the open is the look-up); other cases are looked for when it misses.
    [[nodiscard]] FileError OpenRead(std::string_view path);
    [[nodiscard]] FileError OpenReadWrite(std::string_view path);  // existing file, both
    [[nodiscard]] FileError Create(std::string_view path);         // new or emptied, writing
    // A file that did not exist, created for writing; AlreadyExists() when
    // the name is taken in any case (nothing is touched then).
    [[nodiscard]] FileError CreateNew(std::string_view path);
    [[nodiscard]] FileError OpenAppend(std::string_view path);     // existing file, writing at its end
    // Takes a descriptor open for reading, which the file closes: what a
    // folder handle opens below its folder is read like any file.
    // EISDIR for a folder (the descriptor is closed then too).
    [[nodiscard]] FileError AdoptReading(int fd);
    FileError Close();  // success, or the error of the final flush (FileOperation::Close)
    bool IsOpen() const { return f_ != nullptr; }
    // The file's size when it was opened (0 for one created or emptied).
    int64_t OpenedSize() const { return openedSize_; }
    // Writes what is buffered, then sets the open file's last-write (and
    // access) time to the local time given, without looking its name up
    // again. Writing more afterwards sets the time anew. The error of the
    // failed flush (also kept as WriteError) or of the setting.
    [[nodiscard]] FileError SetLastWriteTime(const LocalTime& t);

    int Getc();   // next byte, or EOF
    int Peekc();  // next byte without taking it, or EOF
    size_t Read(void* buf, size_t n);
    [[nodiscard]] bool Write(const void* buf, size_t n);
    [[nodiscard]] bool Write(std::string_view s) { return Write(s.data(), s.size()); }
    [[nodiscard]] bool Flush();
    // Flushes and waits until the bytes are on the disk; false on an error (WriteError()).
    [[nodiscard]] bool Sync();
    // The error of the last failed Write or Flush (success when none failed).
    FileError WriteError() const { return writeError_; }
    int64_t Tell();  // the offset of the next byte to read or write; -1 when not open
    [[nodiscard]] bool Seek(int64_t offset);

private:
    static constexpr size_t kBufferSize = 64 * 1024;     // few system calls for small reads and writes
    static constexpr size_t kSmallestBuffer = 4 * 1024;  // for a small file that is only read
    FileError OpenMode(std::string_view path, const char* mode, bool mustExist, bool writes);
    enum class Use : uint8_t {
        Read,    // only read: a small file gets a buffer that holds it
        Write,   // written (and maybe read), from its start
        Append,  // written at its end
    };
    void Adopt(FILE* stream, int64_t size, Use use);  // the stream opened for this object
    void ReturnPeeked();  // gives a peeked byte back to the stream before it is used otherwise

    static constexpr int kNothingPeeked = -2;
    FILE* f_ = nullptr;
    std::unique_ptr<char[]> buffer_;  // the stream's buffer, kept while the object lives
    size_t bufferSize_ = 0;
    FileError writeError_;
    int64_t openedSize_ = 0;
    int peeked_ = kNothingPeeked;  // the byte Peekc took from the stream (or EOF), not yet given out
    int64_t position_ = 0;         // the offset Tell gives, counted; -1 when the stream must be asked
};

struct DirEntry {
    std::string name;  // as spelled on disk
    uint16_t attr = 0;
    int64_t size = 0;
    bool isLink = false;  // a symbolic link: attributes are its target's
};

// Directory search: the entries of the pattern's directory whose names match
// its last component ("*" and "?", no regard to case; "*.*" matches every
// name). Regular files always; directories, hidden and system entries only
// when attrFilter holds their bit. In byte order of the names. "." and ".."
// are never listed.
std::vector<DirEntry> FindFiles(std::string_view pattern, uint16_t attrFilter);

// The entry the path names, as FindFiles would list it, but the one NativePath
// chooses (the exact spelling before other cases) and found with one status
// call: nullopt when there is none, or when the last component is empty,
// "." or "..". No wildcards: "*" and "?" are taken as letters.
std::optional<DirEntry> FindEntry(std::string_view path);

// True when the path names a file that could be opened now for reading and
// writing: not a folder, not read-only (the owner write bit, for every user),
// and permitted. Nothing is opened. When it is, *lastWrite (if given)
// receives its last-write time, from the same status call.
bool IsReadWriteFile(std::string_view path, LocalTime* lastWrite = nullptr);

[[nodiscard]] FileError GetAttributes(std::string_view path, uint16_t& attr);
// Only the read-only bit can change: set clears the owner write bit, clear
// gives it back.
[[nodiscard]] FileError SetAttributes(std::string_view path, uint16_t attr);
[[nodiscard]] FileError GetFileTime(std::string_view path, LocalTime& t);   // last-write time
[[nodiscard]] FileError SetFileTime(std::string_view path, const LocalTime& t);
// As SetFileTime, but only for a file IsReadWriteFile accepts; nothing is
// changed otherwise (NotFound() when it is missing, else EACCES: a folder,
// a read-only or unwritable file).
[[nodiscard]] FileError SetReadWriteFileTime(std::string_view path, const LocalTime& t);
[[nodiscard]] FileError GetSize(std::string_view path, int64_t& size);
[[nodiscard]] FileError EraseFile(std::string_view path);  // regular files only
// Never replaces: EEXIST when the name `to` is taken.
[[nodiscard]] FileError RenameFile(std::string_view from, std::string_view to);
// Puts `from` in the place of the file `to` (which need not exist) in one
// step: at every moment one of the two contents is there under the name
// `to`. `from` is renamed by its exact spelling when that is there.
[[nodiscard]] FileError ReplaceFile(std::string_view from, std::string_view to);
[[nodiscard]] FileError ChangeDir(std::string_view path);
[[nodiscard]] FileError MakeDir(std::string_view path);
[[nodiscard]] FileError RemoveDir(std::string_view path);
std::string CurrentDir();  // native form

// The absolute native path of the entry the path names, with ".", "..",
// repeated separators and symbolic links resolved ("/srv/www/../x/" gives
// "/srv/x"; the root is "/"). The path is taken as NativePath takes it; an
// empty path is the current directory. When its end does not exist yet,
// the nearest existing parent is resolved and the missing rest appended
// (its ".." taken by name, as the missing folders hold no links). nullopt
// when no parent can be resolved, or resolving fails otherwise (a loop of
// links, a folder that may not be searched).
std::optional<std::string> RealPath(std::string_view path);

// True when the name matches the search pattern ("*", "?", no regard to case).
bool PatternMatch(std::string_view pattern, std::string_view name);

}  // namespace platform
