#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/FolderLookup.h"
#include "platform/FolderMemory.h"
#include "platform/UniqueFd.h"

namespace platform {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool Exists(const std::string& p) {
    struct stat st{};
    return lstat(p.c_str(), &st) == 0;
}

bool IsDir(const std::string& p) {
    struct stat st{};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ParentOf(const std::string& native) {
    size_t slash = native.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return native.substr(0, slash);
}

// The error of a failed call on native; ENOENT tells a missing file from a
// missing folder on its way by looking at the parent.
FileError Code(int err, const std::string& native, FileOperation op) {
    if (err == ENOENT && !IsDir(ParentOf(native))) return FileError::MissingFolder(op);
    return FileError(err, op);
}

std::string BaseName(const std::string& native) {
    size_t slash = native.find_last_of('/');
    return slash == std::string::npos ? native : native.substr(slash + 1);
}

bool MatchFrom(std::string_view p, std::string_view n) {
    // Iterative glob with one back-track point, no regard to case.
    size_t pi = 0, ni = 0, star = std::string_view::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || Upper(p[pi]) == Upper(n[ni]))) { ++pi; ++ni; }
        else if (pi < p.size() && p[pi] == '*') { star = pi++; mark = ni; }
        else if (star != std::string_view::npos) { pi = star + 1; ni = ++mark; }
        else return false;
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace

bool PatternMatch(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*" || pattern == "*") return true;
    return MatchFrom(pattern, name);
}

namespace {

FolderMemory& Memory() { return ProcessFolderMemory(); }

std::optional<FolderStamp> StampOf(const std::string& folder) { return FolderStampAt(AT_FDCWD, folder.c_str()); }

// Where a path leads now. `entry` holds the lstat of `native` when it was
// taken with success; `folderStamp` the stamp of `folder`, the folder a
// missing name was looked for in (the one a new entry of that name will go
// into), or the folder of an entry found after its stamp was taken.
struct Located {
    std::string native;
    std::optional<struct stat> entry;
    std::string folder;
    std::optional<FolderStamp> folderStamp;
};

// The first entry of the folder equal to name without regard to case, in
// byte order; "" when none. The names read are remembered at the stamp.
std::string FindOtherCase(const std::string& folder, std::string_view name, const std::optional<FolderStamp>& stamp) {
    UniqueFd dir(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return dir.Valid() ? FindOtherCaseAt(dir.Get(), name, stamp, folder) : std::string();
}

// A path as written, in native form with each component as spelled: what
// the look-up tries first, before any other case.
struct Spelling {
    std::string normalized;  // separators as "/", no drive
    std::string joined;      // the components joined by one "/", no trailing one
    size_t lastStart = std::string::npos;  // where the last component begins; npos: none (a root or "")
    bool absolute = false;
    bool trailingSeparator = false;

    std::string_view Last() const { return std::string_view(joined).substr(lastStart); }
    // The folder a missing last component is looked for in.
    std::string Folder() const {
        if (lastStart == 0) return ".";
        if (lastStart == 1 && absolute) return "/";
        return joined.substr(0, lastStart - 1);
    }
    // The native path when every component exists as spelled.
    std::string Native() const {
        if (lastStart == std::string::npos) return absolute ? "/" : ".";
        return trailingSeparator ? joined + "/" : joined;
    }
};

Spelling SpellingOf(std::string_view path) {
    Spelling s;
    s.normalized.assign(path);
    for (char& c : s.normalized)
        if (c == '\\') c = '/';
    std::string& p = s.normalized;
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
        p.erase(0, 2);
    s.absolute = !p.empty() && p[0] == '/';
    s.trailingSeparator = !p.empty() && p.back() == '/';
    s.joined = s.absolute ? "/" : "";
    s.joined.reserve(p.size() + 1);
    for (size_t i = 0; i < p.size();) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        if (j > i) {
            if (!s.joined.empty() && s.joined.back() != '/') s.joined += '/';
            s.lastStart = s.joined.size();
            s.joined.append(p, i, j - i);
        }
        i = j + 1;
    }
    return s;
}

// What the caller expects of the path's last component: an entry that is
// there (a file to open), or a new name (a file to create, a rename's
// target). It only orders the status calls.
enum class Expect : uint8_t {
    Entry,    // the exact spelling is looked at first: one call when it is there
    NewName,  // the folder's stamp first: one call when the folder is known to lack the name
};

bool Named(std::string_view last) { return last != "." && last != ".."; }

Located Locate(const Spelling& s, Expect expect) {
    Located at;
    if (s.lastStart == std::string::npos) {
        at.native = s.absolute ? "/" : ".";
        return at;
    }
    const std::string_view last = s.Last();
    const bool named = Named(last);
    std::optional<FolderStamp> stamp;
    bool stampTaken = false;
    std::string folder = s.Folder();
    // A name the folder is known to lack costs one status call: the folder's
    // (a folder changed too recently to be sure of is looked in by name too).
    if (named && (expect == Expect::NewName || Memory().LikelyLacks(folder, last))) {
        stamp = StampOf(folder);
        stampTaken = true;
        if (stamp && Memory().MayHold(*stamp, last) == false && Memory().Settled(*stamp)) {
            at.native = s.Native();
            at.folder = std::move(folder);
            at.folderStamp = stamp;
            return at;
        }
    }
    // The exact spelling: one status call for a path that exists as given.
    struct stat st{};
    int missing = lstat(s.joined.c_str(), &st) == 0 ? 0 : errno;
    if (missing == 0) {
        at.native = s.joined;
        at.entry = st;
        // The stamp taken first serves a change of the entry (it is replaced) as well.
        if (stamp && !s.trailingSeparator) {
            at.folder = std::move(folder);
            at.folderStamp = stamp;
        }
    } else {
        at.folder = std::move(folder);
        if ((missing == ENOENT || missing == ENOTDIR) && named) {
            if (!stampTaken) stamp = StampOf(at.folder);
            at.folderStamp = stamp;
        }
        if (!at.folderStamp) {
            // The folder is missing, no folder, or spelled otherwise: it is
            // looked up the same way (and so on upwards). Found in another
            // case, the name is looked up again in it; else the name keeps
            // its spelling, as every name below a missing folder does.
            at.folder.clear();
            at.native = s.joined;
            if (s.lastStart > 0) {
                const std::string parentText = s.joined.substr(0, s.lastStart);  // with its separator
                std::string parent = Locate(SpellingOf(parentText), Expect::Entry).native;
                if (parent != parentText) {
                    parent.append(last);
                    if (s.trailingSeparator) parent += '/';
                    return Locate(SpellingOf(parent), expect);
                }
            }
        } else if (Memory().MayHold(*at.folderStamp, last) == false) {
            at.native = s.joined;
        } else {
            std::string found = FindOtherCase(at.folder, last, at.folderStamp);
            at.native = found.empty() ? s.joined : s.joined.substr(0, s.lastStart) + found;
            if (!found.empty()) at.folder.clear(), at.folderStamp.reset();
        }
    }
    // Keep a trailing separator: it says "directory" to the caller's system call.
    if (s.trailingSeparator && at.native.back() != '/') {
        at.native += '/';
        at.entry.reset();  // with it, the system asks for a directory: lstat's answer no longer holds
    }
    return at;
}

Located Locate(std::string_view path, Expect expect = Expect::Entry) { return Locate(SpellingOf(path), expect); }

// True when the look-up found no entry of any case in a folder that is there.
bool KnownMissing(const Located& at) { return !at.entry && at.folderStamp.has_value(); }

std::string_view NameOf(const std::string& native) {
    std::string_view n(native);
    while (n.size() > 1 && n.back() == '/') n.remove_suffix(1);
    size_t slash = n.find_last_of('/');
    return slash == std::string_view::npos ? n : n.substr(slash + 1);
}

// The stamp of the folder a change is about to happen in: the one the
// look-up took, or a fresh one while anything is remembered at all.
std::optional<FolderStamp> StampBeforeChange(const Located& at) {
    if (at.folderStamp) return at.folderStamp;
    if (Memory().Empty()) return std::nullopt;
    std::optional<FolderStamp> s = StampOf(ParentOf(at.native));
    if (s && !Memory().Holds(*s)) return std::nullopt;
    return s;
}

// Keeps what is remembered of a folder true across a change this process
// made there, so that the next look-up in it needs no listing.
void AfterOwnChange(const std::string& folder, const std::optional<FolderStamp>& before, std::string_view added,
                    std::string_view removed) {
    if (!before || !Memory().Holds(*before)) return;
    if (std::optional<FolderStamp> after = StampOf(folder)) Memory().Changed(*before, *after, added, removed);
}

std::string FolderOf(const Located& at) { return at.folder.empty() ? ParentOf(at.native) : at.folder; }

// lstat's answer reused where it equals stat's (anything but a link), and
// a name the look-up found missing in its folder not asked for again.
int StatOf(const Located& at, struct stat& st) {
    if (at.entry && !S_ISLNK(at.entry->st_mode)) {
        st = *at.entry;
        return 0;
    }
    if (KnownMissing(at)) {
        errno = ENOENT;
        return -1;
    }
    return stat(at.native.c_str(), &st);
}

// The error of a failed call on the located path: a name known missing in
// a folder that is there needs no look at the folder again.
FileError FailureCode(const Located& at, int err, FileOperation op) {
    if (err == ENOENT && KnownMissing(at)) return FileError(ENOENT, op);
    return Code(err, at.native, op);
}

}  // namespace

std::string NativePath(std::string_view path) { return Locate(path).native; }

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        Close();
        f_ = o.f_;
        buffer_ = std::move(o.buffer_);
        bufferSize_ = o.bufferSize_;
        writeError_ = o.writeError_;
        openedSize_ = o.openedSize_;
        peeked_ = o.peeked_;
        position_ = o.position_;
        o.f_ = nullptr;
    }
    return *this;
}

void File::Adopt(FILE* stream, int64_t size, Use use) {
    f_ = stream;
    writeError_ = {};
    openedSize_ = size;
    peeked_ = kNothingPeeked;
    position_ = use == Use::Append ? -1 : 0;  // an appending stream writes wherever the end is then
    // A buffer of our own: glibc would take a null buffer's size for a hint
    // and use 4 KiB. A file that is only read, and smaller than the largest
    // buffer, gets one that holds it whole (one read, and one more that
    // finds its end): a page costs no 64 KiB that are never used.
    size_t wanted = kBufferSize;
    if (use == Use::Read && size >= 0 && static_cast<uint64_t>(size) < kBufferSize)
        wanted = std::min(kBufferSize, (static_cast<size_t>(size) / kSmallestBuffer + 1) * kSmallestBuffer);
    if (!buffer_ || bufferSize_ < wanted) {
        buffer_ = std::make_unique<char[]>(wanted);
        bufferSize_ = wanted;
    }
    std::setvbuf(f_, buffer_.get(), _IOFBF, bufferSize_);
    // One File is used by one thread at a time: the stream need not lock per byte.
    __fsetlocking(f_, FSETLOCKING_BYCALLER);
}

FileError File::OpenMode(std::string_view path, const char* mode, bool mustExist, bool writes) {
    Close();
    const FileOperation op = mustExist ? FileOperation::Open : FileOperation::Create;
    Located at = Locate(path);
    const std::string& native = at.native;
    struct stat st{};
    bool existed = StatOf(at, st) == 0;
    if (existed) {
        if (S_ISDIR(st.st_mode)) return FileError(EISDIR, op);
        // A read-only file stays read-only for every user, root included.
        if (writes && !(st.st_mode & S_IWUSR)) return FileError(EACCES, op);
    } else if (mustExist) {
        return FailureCode(at, errno, op);
    }
    FILE* stream = std::fopen(native.c_str(), mode);
    if (!stream) return Code(errno, native, op);
    Adopt(stream, existed && mode[0] != 'w' ? static_cast<int64_t>(st.st_size) : 0,
          mode[0] == 'a' ? Use::Append : Use::Write);
    if (!existed) AfterOwnChange(at.folder, at.folderStamp, NameOf(native), {});
    return {};
}

FileError File::OpenRead(std::string_view path) {
    Close();
    Spelling spelled = SpellingOf(path);
    // The exact spelling is opened at once: the open is the look-up, and the
    // status of the open file tells a folder from a file. Only a name the
    // folder is known to lack, or one the open misses, is looked for in
    // other cases.
    if (spelled.lastStart != std::string::npos && !Memory().LikelyLacks(spelled.Folder(), spelled.Last())) {
        if (FILE* stream = std::fopen(spelled.Native().c_str(), "rbe")) {
            struct stat st{};
            if (fstat(fileno(stream), &st) != 0 || S_ISDIR(st.st_mode)) {
                const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
                std::fclose(stream);
                return FileError(err, FileOperation::Open);
            }
            Adopt(stream, static_cast<int64_t>(st.st_size), Use::Read);
            return {};
        }
        if (errno != ENOENT && errno != ENOTDIR) return Code(errno, spelled.Native(), FileOperation::Open);
    }
    Located at = Locate(spelled, Expect::NewName);  // the exact spelling is missing: the folder first
    struct stat st{};
    if (StatOf(at, st) != 0) return FailureCode(at, errno, FileOperation::Open);
    if (S_ISDIR(st.st_mode)) return FileError(EISDIR, FileOperation::Open);
    FILE* stream = std::fopen(at.native.c_str(), "rbe");
    if (!stream) return Code(errno, at.native, FileOperation::Open);
    Adopt(stream, static_cast<int64_t>(st.st_size), Use::Read);
    return {};
}

FileError File::AdoptReading(int fd) {
    Close();
    struct stat st{};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return FileError(err, FileOperation::Open);
    }
    FILE* stream = fdopen(fd, "rb");
    if (!stream) {
        const int err = errno;
        ::close(fd);
        return FileError(err, FileOperation::Open);
    }
    Adopt(stream, static_cast<int64_t>(st.st_size), Use::Read);
    return {};
}

FileError File::OpenReadWrite(std::string_view path) { return OpenMode(path, "r+b", true, true); }
FileError File::Create(std::string_view path) { return OpenMode(path, "wb", false, true); }
FileError File::OpenAppend(std::string_view path) { return OpenMode(path, "ab", true, true); }

FileError File::CreateNew(std::string_view path) {
    Close();
    Located at = Locate(path, Expect::NewName);
    if (at.entry) return FileError(EEXIST, FileOperation::Create);
    // "x": created exclusively, so the name taken in the meantime is never opened.
    FILE* stream = std::fopen(at.native.c_str(), "wbxe");
    if (!stream) return FailureCode(at, errno, FileOperation::Create);
    Adopt(stream, 0, Use::Write);
    AfterOwnChange(at.folder, at.folderStamp, NameOf(at.native), {});
    return {};
}

FileError File::SetLastWriteTime(const LocalTime& t) {
    if (!f_) return FileError(EBADF, FileOperation::SetTime);
    // What is still buffered would set the time anew when it is written.
    if (!Flush()) return writeError_;
    const int64_t seconds = EpochSecondsOf(t);
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    if (futimens(fileno(f_), times) == 0) return {};
    return FileError(errno, FileOperation::SetTime);
}

FileError File::Close() {
    if (!f_) return {};
    // fclose sets errno only when it fails; a failure without one is told as EIO.
    const FileError rc = std::fclose(f_) == 0 ? FileError() : FileError(errno ? errno : EIO, FileOperation::Close);
    f_ = nullptr;
    peeked_ = kNothingPeeked;
    return rc;
}

void File::ReturnPeeked() {
    if (peeked_ != kNothingPeeked && peeked_ != EOF) std::ungetc(peeked_, f_);
    peeked_ = kNothingPeeked;
}

int File::Getc() {
    if (!f_) return EOF;
    int c = peeked_;
    if (c == kNothingPeeked) c = getc_unlocked(f_);
    peeked_ = kNothingPeeked;
    if (c != EOF && position_ >= 0) ++position_;
    return c;
}

int File::Peekc() {
    if (!f_) return EOF;
    // The byte is held here rather than pushed back into the stream: a
    // scanner peeks before nearly every byte it takes.
    if (peeked_ == kNothingPeeked) peeked_ = getc_unlocked(f_);
    return peeked_;
}

size_t File::Read(void* buf, size_t n) {
    if (!f_ || n == 0) return 0;
    size_t taken = 0;
    if (peeked_ != kNothingPeeked) {
        const int c = peeked_;
        peeked_ = kNothingPeeked;
        if (c == EOF) return 0;
        *static_cast<unsigned char*>(buf) = static_cast<unsigned char>(c);
        taken = 1;
    }
    taken += std::fread(static_cast<char*>(buf) + taken, 1, n - taken, f_);
    if (position_ >= 0) position_ += static_cast<int64_t>(taken);
    return taken;
}

bool File::Write(const void* buf, size_t n) {
    if (!f_) return false;
    ReturnPeeked();
    if (n == 0) return true;
    if (std::fwrite(buf, 1, n, f_) == n) {
        if (position_ >= 0) position_ += static_cast<int64_t>(n);
        return true;
    }
    writeError_ = FileError(errno ? errno : EIO, FileOperation::Write);
    position_ = -1;
    return false;
}

bool File::Flush() {
    if (!f_) return false;
    ReturnPeeked();
    if (std::fflush(f_) == 0) return true;
    writeError_ = FileError(errno ? errno : EIO, FileOperation::Write);
    return false;
}

bool File::Sync() {
    if (!Flush()) return false;
    if (fsync(fileno(f_)) == 0) return true;
    writeError_ = FileError(errno, FileOperation::Write);
    return false;
}

int64_t File::Tell() {
    if (!f_) return -1;
    if (position_ >= 0) return position_;  // counted: no call to the system
    const int64_t at = static_cast<int64_t>(ftello(f_));
    return at >= 0 && peeked_ != kNothingPeeked && peeked_ != EOF ? at - 1 : at;
}

bool File::Seek(int64_t offset) {
    if (!f_) return false;
    peeked_ = kNothingPeeked;
    const bool moved = fseeko(f_, static_cast<off_t>(offset), SEEK_SET) == 0;
    position_ = moved ? offset : -1;
    return moved;
}

std::vector<DirEntry> FindFiles(std::string_view pattern, uint16_t attrFilter) {
    std::string p(pattern);
    for (char& c : p)
        if (c == '\\') c = '/';
    size_t slash = p.find_last_of('/');
    std::string dirPart = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    std::string namePat = slash == std::string::npos ? p : p.substr(slash + 1);
    // Keep a drive-only prefix ("C:") with the directory part.
    if (slash == std::string::npos && p.size() >= 2 && p[1] == ':') {
        dirPart = p.substr(0, 2);
        namePat = p.substr(2);
    }
    std::string nativeDir = dirPart.empty() ? "." : NativePath(dirPart);
    std::vector<DirEntry> out;
    DIR* d = opendir(nativeDir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (!PatternMatch(namePat, n)) continue;
        std::string full = nativeDir + (nativeDir.back() == '/' ? "" : "/") + n;
        struct stat st{};
        if (lstat(full.c_str(), &st) != 0) continue;
        bool link = S_ISLNK(st.st_mode);
        // A link counts as what it points to; a dangling one is a system entry.
        if (link && stat(full.c_str(), &st) != 0) st.st_mode = S_IFLNK | S_IWUSR;
        DirEntry de{n, AttributesOf(n, st), static_cast<int64_t>(st.st_size), link};
        uint16_t special = de.attr & (faDirectory | faHidden | faSysFile);
        if ((special & ~attrFilter) != 0) continue;
        out.push_back(std::move(de));
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
}

FileError GetAttributes(std::string_view path, uint16_t& attr) {
    Located at = Locate(path);
    struct stat st{};
    if (StatOf(at, st) != 0) {
        if (KnownMissing(at)) return FileError(ENOENT, FileOperation::Open);
        if (!at.entry && lstat(at.native.c_str(), &st) != 0) return Code(errno, at.native, FileOperation::Open);
        attr = faSysFile;
        return {};
    }
    attr = AttributesOf(BaseName(at.native), st);
    return {};
}

std::optional<DirEntry> FindEntry(std::string_view path) {
    if (path.empty() || path.back() == '/' || path.back() == '\\') return std::nullopt;
    Located at = Locate(path);
    std::string name = BaseName(at.native);
    if (name == "." || name == ".." || KnownMissing(at)) return std::nullopt;
    struct stat st{};
    if (at.entry) st = *at.entry;
    else if (lstat(at.native.c_str(), &st) != 0) return std::nullopt;
    bool link = S_ISLNK(st.st_mode);
    if (link && stat(at.native.c_str(), &st) != 0) st.st_mode = S_IFLNK | S_IWUSR;
    return DirEntry{name, AttributesOf(name, st), static_cast<int64_t>(st.st_size), link};
}

namespace {

// True when the located entry, of this status, could be opened now for
// reading and writing.
bool ReadWriteEntry(const Located& at, const struct stat& st) {
    if (S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode) || !(st.st_mode & S_IWUSR)) return false;
    // The mode bits alone miss access lists, read-only mounts and other owners: the system decides.
    return faccessat(AT_FDCWD, at.native.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

// Sets the last-write and access times of the native path.
FileError SetTimes(const std::string& native, const LocalTime& t) {
    const int64_t seconds = EpochSecondsOf(t);
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    if (utimensat(AT_FDCWD, native.c_str(), times, 0) != 0) return Code(errno, native, FileOperation::SetTime);
    return {};
}

}  // namespace

bool IsReadWriteFile(std::string_view path, LocalTime* lastWrite) {
    Located at = Locate(path);
    struct stat st{};
    if (StatOf(at, st) != 0 || !ReadWriteEntry(at, st)) return false;
    if (lastWrite) *lastWrite = LocalTimeOf(static_cast<int64_t>(st.st_mtime));
    return true;
}

FileError SetAttributes(std::string_view path, uint16_t attr) {
    Located at = Locate(path);
    struct stat st{};
    if (StatOf(at, st) != 0) return FailureCode(at, errno, FileOperation::SetTime);
    mode_t mode = st.st_mode & 07777;
    mode = (attr & faReadOnly) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
    if (chmod(at.native.c_str(), mode) != 0) return Code(errno, at.native, FileOperation::SetTime);
    return {};
}

FileError GetFileTime(std::string_view path, LocalTime& t) {
    Located at = Locate(path);
    struct stat st{};
    if (StatOf(at, st) != 0) return FailureCode(at, errno, FileOperation::Open);
    t = LocalTimeOf(static_cast<int64_t>(st.st_mtime));
    return {};
}

FileError SetFileTime(std::string_view path, const LocalTime& t) {
    Located at = Locate(path);
    if (KnownMissing(at)) return FileError(ENOENT, FileOperation::SetTime);
    return SetTimes(at.native, t);
}

FileError SetReadWriteFileTime(std::string_view path, const LocalTime& t) {
    Located at = Locate(path);
    struct stat st{};
    if (StatOf(at, st) != 0) return FailureCode(at, errno, FileOperation::SetTime);
    if (!ReadWriteEntry(at, st)) return FileError(S_ISDIR(st.st_mode) ? EISDIR : EACCES, FileOperation::SetTime);
    return SetTimes(at.native, t);
}

FileError GetSize(std::string_view path, int64_t& size) {
    Located at = Locate(path);
    struct stat st{};
    if (StatOf(at, st) != 0) return FailureCode(at, errno, FileOperation::Open);
    size = static_cast<int64_t>(st.st_size);
    return {};
}

FileError EraseFile(std::string_view path) {
    Located at = Locate(path);
    if (KnownMissing(at)) return FileError(ENOENT, FileOperation::Remove);
    const std::string& native = at.native;
    struct stat st{};
    if (at.entry) st = *at.entry;
    else if (lstat(native.c_str(), &st) != 0) return Code(errno, native, FileOperation::Remove);
    if (S_ISDIR(st.st_mode)) return FileError(EISDIR, FileOperation::Remove);
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return FileError(EACCES, FileOperation::Remove);
    std::optional<FolderStamp> before = StampBeforeChange(at);
    if (unlink(native.c_str()) != 0) return Code(errno, native, FileOperation::Remove);
    AfterOwnChange(FolderOf(at), before, {}, NameOf(native));
    return {};
}

namespace {

// Renames from onto to (which `replace` lets exist), keeping what is
// remembered of to's folder true. The target is looked up as a new name;
// the source is tried with its exact spelling, and looked for in other
// cases only when the rename does not find it.
FileError MoveEntry(std::string_view from, std::string_view to, bool replace) {
    Located b = Locate(to, Expect::NewName);
    Spelling source = SpellingOf(from);
    std::string fromNative = source.Native();
    if (!replace) {
        Located a = Locate(source, Expect::Entry);
        if (!a.entry && (KnownMissing(a) || !Exists(a.native))) return Code(ENOENT, a.native, FileOperation::Rename);
        bool taken = b.entry || (!b.folderStamp && Exists(b.native));
        if (taken) return FileError(EEXIST, FileOperation::Rename);  // renaming never replaces an entry
        fromNative = a.native;
    }
    std::string folder = FolderOf(b);
    std::optional<FolderStamp> before = StampBeforeChange(b);
    int rc = rename(fromNative.c_str(), b.native.c_str());
    if (rc != 0 && replace && (errno == ENOENT || errno == ENOTDIR)) {
        const int err = errno;
        Located a = Locate(source, Expect::NewName);  // the exact spelling is missing
        if (a.native != fromNative) {
            fromNative = a.native;
            rc = rename(fromNative.c_str(), b.native.c_str());
        } else {
            errno = err;
        }
    }
    if (rc != 0) return Code(errno, b.native, FileOperation::Rename);
    std::string_view added = b.entry ? std::string_view() : NameOf(b.native);
    std::string_view removed = ParentOf(fromNative) == folder ? NameOf(fromNative) : std::string_view();
    AfterOwnChange(folder, before, added, removed);
    return {};
}

}  // namespace

FileError RenameFile(std::string_view from, std::string_view to) { return MoveEntry(from, to, false); }

FileError ReplaceFile(std::string_view from, std::string_view to) { return MoveEntry(from, to, true); }

FileError ChangeDir(std::string_view path) {
    std::string native = NativePath(path);
    if (chdir(native.c_str()) != 0) return Code(errno, native, FileOperation::Open);
    return {};
}

FileError MakeDir(std::string_view path) {
    Located at = Locate(path, Expect::NewName);
    const std::string& native = at.native;
    if (mkdir(native.c_str(), 0777) != 0) return Code(errno, native, FileOperation::MakeFolder);
    AfterOwnChange(at.folder, at.folderStamp, NameOf(native), {});
    // A folder this process made holds nothing yet: no look-up there need list it.
    if (std::optional<FolderStamp> made = StampOf(native)) Memory().Remember(*made, {}, native);
    return {};
}

FileError RemoveDir(std::string_view path) {
    std::string native = NativePath(path);
    if (rmdir(native.c_str()) != 0) return Code(errno, native, FileOperation::Remove);
    return {};
}

std::string CurrentDir() {
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return ".";
    return buf;
}

std::optional<std::string> RealPath(std::string_view path) {
    std::string native = path.empty() ? "." : NativePath(path);
    bool absolute = native[0] == '/';
    std::vector<std::string> parts;
    for (size_t i = 0; i < native.size();) {
        size_t j = native.find('/', i);
        if (j == std::string::npos) j = native.size();
        if (j > i) parts.push_back(native.substr(i, j - i));
        i = j + 1;
    }
    // The longest leading part that exists is resolved by the system.
    std::string resolved;
    size_t kept = parts.size();
    for (;; --kept) {
        std::string prefix = absolute ? "/" : ".";
        for (size_t i = 0; i < kept; ++i) prefix += (prefix.back() == '/' ? "" : "/") + parts[i];
        if (char* real = realpath(prefix.c_str(), nullptr)) {
            resolved = real;
            std::free(real);
            break;
        }
        if ((errno != ENOENT && errno != ENOTDIR) || kept == 0) return std::nullopt;
    }
    // The missing rest holds no links: its names are taken as they stand.
    for (size_t i = kept; i < parts.size(); ++i) {
        if (parts[i] == ".") continue;
        if (parts[i] == "..") {
            size_t slash = resolved.find_last_of('/');
            resolved.erase(slash == 0 ? 1 : slash);
        } else {
            if (resolved.back() != '/') resolved += '/';
            resolved += parts[i];
        }
    }
    return resolved;
}

}  // namespace platform
