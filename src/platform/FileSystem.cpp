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

#include "platform/FolderMemory.h"

namespace platform {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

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

// Maps errno to the result codes; ENOENT tells a missing file from a
// missing directory on its way by looking at the parent.
int Code(int err, const std::string& native) {
    switch (err) {
        case 0: return ioOk;
        case ENOENT: return IsDir(ParentOf(native)) ? ioFileNotFound : ioPathNotFound;
        case ENOTDIR: return ioPathNotFound;
        case EACCES: case EPERM: case EROFS: case EISDIR: case EEXIST: case ENOTEMPTY:
        case EBUSY: case ETXTBSY:
            return ioAccessDenied;
        default: return err;
    }
}

uint16_t AttrOf(const std::string& name, const struct stat& st) {
    uint16_t a = 0;
    if (S_ISDIR(st.st_mode)) a |= faDirectory;
    else if (S_ISREG(st.st_mode)) a |= faArchive;
    else a |= faSysFile;
    if (!(st.st_mode & S_IWUSR)) a |= faReadOnly;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= faHidden;
    return a;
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

FolderMemory& Memory() {
    // Process-wide like the folders it describes; every thread's look-ups share it.
    static FolderMemory memory;
    return memory;
}

std::optional<FolderStamp> StampOf(const std::string& folder) {
    struct statx sx{};
    if (statx(AT_FDCWD, folder.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 || !S_ISDIR(sx.stx_mode))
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

// Where a path leads now. `entry` holds the lstat of `native` when it was
// taken with success; `folder` the stamp of the folder a missing name was
// looked for in (the one a new entry of that name will go into).
struct Located {
    std::string native;
    std::optional<struct stat> entry;
    std::string folder;
    std::optional<FolderStamp> folderStamp;
};

// The first entry of the folder equal to name without regard to case, in
// byte order; "" when none. The names read are remembered at the stamp.
std::string FindOtherCase(const std::string& folder, std::string_view name, const std::optional<FolderStamp>& stamp) {
    std::string found;
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (EqualNoCase(n, name) && (found.empty() || n < found)) found = n;
            if (stamp) names.push_back(std::move(n));
        }
        closedir(d);
        if (stamp) Memory().Remember(*stamp, names);
    }
    return found;
}

// Every component in turn, each searched for without regard to case when
// its exact spelling is missing.
std::string WalkEveryComponent(const std::string& p, bool absolute) {
    std::string out = absolute ? "/" : "";
    bool lookUp = true;  // once a component is missing, the rest is too
    size_t i = 0;
    while (i < p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string comp = p.substr(i, j - i);
        i = j + 1;
        if (comp.empty()) continue;
        std::string dir = out.empty() ? "." : out;
        std::string candidate = (out.empty() || out.back() == '/') ? out + comp : out + "/" + comp;
        if (lookUp && comp != "." && comp != ".." && !Exists(candidate)) {
            std::string found = FindOtherCase(dir, comp, std::nullopt);
            if (!found.empty()) candidate = (out.empty() || out.back() == '/') ? out + found : out + "/" + found;
            else lookUp = false;
        }
        out = candidate;
    }
    if (out.empty()) out.push_back(absolute ? '/' : '.');
    return out;
}

Located Locate(std::string_view path) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
        p.erase(0, 2);
    bool absolute = !p.empty() && p[0] == '/';
    // The path as the walk would give it when every component exists as spelled.
    std::string joined = absolute ? "/" : "";
    size_t lastStart = std::string::npos;
    for (size_t i = 0; i < p.size();) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        if (j > i) {
            if (!joined.empty() && joined.back() != '/') joined += '/';
            lastStart = joined.size();
            joined.append(p, i, j - i);
        }
        i = j + 1;
    }
    Located at;
    if (lastStart == std::string::npos) {
        at.native = absolute ? "/" : ".";
    } else {
        // The exact spelling first: one status call for a path that exists as given.
        struct stat st{};
        int missing = lstat(joined.c_str(), &st) == 0 ? 0 : errno;
        if (missing == 0) {
            at.native = joined;
            at.entry = st;
        } else {
            std::string last = joined.substr(lastStart);
            at.folder = lastStart == 0 ? "." : lastStart == 1 && absolute ? "/" : joined.substr(0, lastStart - 1);
            if ((missing == ENOENT || missing == ENOTDIR) && last != "." && last != "..")
                at.folderStamp = StampOf(at.folder);
            if (!at.folderStamp) {
                // A folder on the way is missing or spelled otherwise: every level is looked at.
                at.native = WalkEveryComponent(p, absolute);
                at.folder.clear();
            } else if (Memory().MayHold(*at.folderStamp, last) == false) {
                at.native = joined;
            } else {
                std::string found = FindOtherCase(at.folder, last, at.folderStamp);
                at.native = found.empty() ? joined : joined.substr(0, lastStart) + found;
                if (!found.empty()) at.folder.clear(), at.folderStamp.reset();
            }
        }
    }
    // Keep a trailing separator: it says "directory" to the caller's system call.
    if (!p.empty() && p.back() == '/' && at.native.back() != '/') {
        at.native += '/';
        at.entry.reset();  // with it, the system asks for a directory: lstat's answer no longer holds
    }
    return at;
}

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
    if (!at.entry && at.folderStamp) {
        errno = ENOENT;
        return -1;
    }
    return stat(at.native.c_str(), &st);
}

}  // namespace

std::string NativePath(std::string_view path) { return Locate(path).native; }

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        Close();
        f_ = o.f_;
        buffer_ = std::move(o.buffer_);
        writeError_ = o.writeError_;
        o.f_ = nullptr;
    }
    return *this;
}

int File::OpenMode(std::string_view path, const char* mode, bool mustExist, bool writes) {
    Close();
    Located at = Locate(path);
    const std::string& native = at.native;
    struct stat st{};
    bool existed = StatOf(at, st) == 0;
    if (existed) {
        if (S_ISDIR(st.st_mode)) return ioAccessDenied;
        // A read-only file stays read-only for every user, root included.
        if (writes && !(st.st_mode & S_IWUSR)) return ioAccessDenied;
    } else if (mustExist) {
        return Code(errno, native);
    }
    f_ = std::fopen(native.c_str(), mode);
    if (!f_) return Code(errno, native);
    writeError_ = 0;
    // A buffer of our own: glibc would take a null buffer's size for a hint and use 4 KiB.
    if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
    std::setvbuf(f_, buffer_.get(), _IOFBF, kBufferSize);
    // One File is used by one thread at a time: the stream need not lock per byte.
    __fsetlocking(f_, FSETLOCKING_BYCALLER);
    if (!existed) AfterOwnChange(at.folder, at.folderStamp, NameOf(native), {});
    return ioOk;
}

int File::OpenRead(std::string_view path) { return OpenMode(path, "rb", true, false); }
int File::OpenReadWrite(std::string_view path) { return OpenMode(path, "r+b", true, true); }
int File::Create(std::string_view path) { return OpenMode(path, "wb", false, true); }
int File::OpenAppend(std::string_view path) { return OpenMode(path, "ab", true, true); }

int File::CreateNew(std::string_view path) {
    Close();
    Located at = Locate(path);
    const std::string& native = at.native;
    int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? ioFileExists : Code(errno, native);
    f_ = fdopen(fd, "wb");
    if (!f_) {
        int err = errno;
        close(fd);
        return Code(err, native);
    }
    writeError_ = 0;
    if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
    std::setvbuf(f_, buffer_.get(), _IOFBF, kBufferSize);
    // One File is used by one thread at a time: the stream need not lock per byte.
    __fsetlocking(f_, FSETLOCKING_BYCALLER);
    AfterOwnChange(at.folder, at.folderStamp, NameOf(native), {});
    return ioOk;
}

std::string IoErrorText(int code) {
    switch (code) {
        case ioOk: return "no error";
        case ioFileNotFound: return "file not found";
        case ioPathNotFound: return "folder not found";
        case ioAccessDenied: return "access denied";
        case ioFileExists: return "file exists";
        case ENOSPC: return "disk full";
        case EDQUOT: return "disk quota exceeded";
        case ENAMETOOLONG: return "name too long";
        default: return std::string(std::strerror(code));
    }
}

int File::Close() {
    if (!f_) return ioOk;
    int rc = std::fclose(f_) == 0 ? ioOk : (errno ? errno : ioAccessDenied);
    f_ = nullptr;
    return rc;
}

int File::Getc() { return f_ ? getc_unlocked(f_) : EOF; }

int File::Peekc() {
    if (!f_) return EOF;
    int c = getc_unlocked(f_);
    if (c != EOF) std::ungetc(c, f_);
    return c;
}

size_t File::Read(void* buf, size_t n) { return f_ ? std::fread(buf, 1, n, f_) : 0; }

bool File::Write(const void* buf, size_t n) {
    if (!f_) return false;
    if (n == 0 || std::fwrite(buf, 1, n, f_) == n) return true;
    writeError_ = errno ? errno : ioAccessDenied;
    return false;
}

bool File::Flush() {
    if (!f_) return false;
    if (std::fflush(f_) == 0) return true;
    writeError_ = errno ? errno : ioAccessDenied;
    return false;
}

int64_t File::Tell() { return f_ ? static_cast<int64_t>(ftello(f_)) : -1; }

bool File::Seek(int64_t offset) { return f_ && fseeko(f_, static_cast<off_t>(offset), SEEK_SET) == 0; }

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
        DirEntry de{n, AttrOf(n, st), static_cast<int64_t>(st.st_size), link};
        uint16_t special = de.attr & (faDirectory | faHidden | faSysFile);
        if ((special & ~attrFilter) != 0) continue;
        out.push_back(std::move(de));
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
}

int GetAttributes(std::string_view path, uint16_t& attr) {
    Located at = Locate(path);
    struct stat st{};
    if (StatOf(at, st) != 0) {
        if (!at.entry && lstat(at.native.c_str(), &st) != 0) return Code(errno, at.native);
        attr = faSysFile;
        return ioOk;
    }
    attr = AttrOf(BaseName(at.native), st);
    return ioOk;
}

std::optional<DirEntry> FindEntry(std::string_view path) {
    if (path.empty() || path.back() == '/' || path.back() == '\\') return std::nullopt;
    Located at = Locate(path);
    std::string name = BaseName(at.native);
    if (name == "." || name == "..") return std::nullopt;
    struct stat st{};
    if (at.entry) st = *at.entry;
    else if (lstat(at.native.c_str(), &st) != 0) return std::nullopt;
    bool link = S_ISLNK(st.st_mode);
    if (link && stat(at.native.c_str(), &st) != 0) st.st_mode = S_IFLNK | S_IWUSR;
    return DirEntry{name, AttrOf(name, st), static_cast<int64_t>(st.st_size), link};
}

bool IsReadWriteFile(std::string_view path) {
    Located at = Locate(path);
    struct stat st{};
    if (StatOf(at, st) != 0 || S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode) || !(st.st_mode & S_IWUSR)) return false;
    return faccessat(AT_FDCWD, at.native.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

int SetAttributes(std::string_view path, uint16_t attr) {
    Located at = Locate(path);
    struct stat st{};
    if (StatOf(at, st) != 0) return Code(errno, at.native);
    mode_t mode = st.st_mode & 07777;
    mode = (attr & faReadOnly) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
    if (chmod(at.native.c_str(), mode) != 0) return Code(errno, at.native);
    return ioOk;
}

int GetFileTime(std::string_view path, LocalTime& t) {
    Located at = Locate(path);
    struct stat st{};
    if (StatOf(at, st) != 0) return Code(errno, at.native);
    t = LocalTimeOf(static_cast<int64_t>(st.st_mtime));
    return ioOk;
}

int SetFileTime(std::string_view path, const LocalTime& t) {
    std::string native = NativePath(path);
    tm lt{};
    lt.tm_year = t.year - 1900;
    lt.tm_mon = t.month - 1;
    lt.tm_mday = t.day;
    lt.tm_hour = t.hour;
    lt.tm_min = t.minute;
    lt.tm_sec = t.second;
    lt.tm_isdst = -1;
    time_t secs = mktime(&lt);
    if (secs == static_cast<time_t>(-1)) return ioAccessDenied;
    timespec ts[2] = {{secs, 0}, {secs, 0}};
    if (utimensat(AT_FDCWD, native.c_str(), ts, 0) != 0) return Code(errno, native);
    return ioOk;
}

int GetSize(std::string_view path, int64_t& size) {
    Located at = Locate(path);
    struct stat st{};
    if (StatOf(at, st) != 0) return Code(errno, at.native);
    size = static_cast<int64_t>(st.st_size);
    return ioOk;
}

int EraseFile(std::string_view path) {
    Located at = Locate(path);
    const std::string& native = at.native;
    struct stat st{};
    if (at.entry) st = *at.entry;
    else if (lstat(native.c_str(), &st) != 0) return Code(errno, native);
    if (S_ISDIR(st.st_mode)) return ioAccessDenied;
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return ioAccessDenied;
    if (unlink(native.c_str()) != 0) return Code(errno, native);
    return ioOk;
}

namespace {

// Renames from onto to (which `replace` lets exist), keeping what is
// remembered of to's folder true.
int MoveEntry(std::string_view from, std::string_view to, bool replace) {
    Located a = Locate(from), b = Locate(to);
    if (!replace) {
        if (!a.entry && !Exists(a.native)) return Code(ENOENT, a.native);
        bool taken = b.entry || (!b.folderStamp && Exists(b.native));
        if (taken) return ioAccessDenied;  // renaming never replaces an entry
    }
    std::string folder = FolderOf(b);
    std::optional<FolderStamp> before = StampBeforeChange(b);
    if (rename(a.native.c_str(), b.native.c_str()) != 0) return Code(errno, b.native);
    std::string_view added = b.entry ? std::string_view() : NameOf(b.native);
    std::string_view removed = ParentOf(a.native) == folder ? NameOf(a.native) : std::string_view();
    AfterOwnChange(folder, before, added, removed);
    return ioOk;
}

}  // namespace

int RenameFile(std::string_view from, std::string_view to) { return MoveEntry(from, to, false); }

int ReplaceFile(std::string_view from, std::string_view to) { return MoveEntry(from, to, true); }

int ChangeDir(std::string_view path) {
    std::string native = NativePath(path);
    if (chdir(native.c_str()) != 0) return Code(errno, native);
    return ioOk;
}

int MakeDir(std::string_view path) {
    Located at = Locate(path);
    const std::string& native = at.native;
    if (mkdir(native.c_str(), 0777) != 0) return Code(errno, native);
    AfterOwnChange(at.folder, at.folderStamp, NameOf(native), {});
    // A folder this process made holds nothing yet: no look-up there need list it.
    if (std::optional<FolderStamp> made = StampOf(native)) Memory().Remember(*made, {});
    return ioOk;
}

int RemoveDir(std::string_view path) {
    std::string native = NativePath(path);
    if (rmdir(native.c_str()) != 0) return Code(errno, native);
    return ioOk;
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
