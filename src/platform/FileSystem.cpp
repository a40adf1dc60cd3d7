#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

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

std::string NativePath(std::string_view path) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
        p.erase(0, 2);
    bool absolute = !p.empty() && p[0] == '/';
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
            std::string found;
            if (DIR* d = opendir(dir.c_str())) {
                while (dirent* e = readdir(d)) {
                    std::string n = e->d_name;
                    if (EqualNoCase(n, comp) && (found.empty() || n < found)) found = n;
                }
                closedir(d);
            }
            if (!found.empty()) candidate = (out.empty() || out.back() == '/') ? out + found : out + "/" + found;
            else lookUp = false;
        }
        out = candidate;
    }
    if (out.empty()) out.push_back(absolute ? '/' : '.');
    // Keep a trailing separator: it says "directory" to the caller's system call.
    if (!p.empty() && p.back() == '/' && out.back() != '/') out += '/';
    return out;
}

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        Close();
        f_ = o.f_;
        o.f_ = nullptr;
    }
    return *this;
}

int File::OpenMode(std::string_view path, const char* mode, bool mustExist, bool writes) {
    Close();
    std::string native = NativePath(path);
    struct stat st{};
    if (stat(native.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return ioAccessDenied;
        // A read-only file stays read-only for every user, root included.
        if (writes && !(st.st_mode & S_IWUSR)) return ioAccessDenied;
    } else if (mustExist) {
        return Code(errno, native);
    }
    f_ = std::fopen(native.c_str(), mode);
    if (!f_) return Code(errno, native);
    // Transfers write in small blocks: a larger buffer keeps the system calls few.
    if (writes) std::setvbuf(f_, nullptr, _IOFBF, 64 * 1024);
    return ioOk;
}

int File::OpenRead(std::string_view path) { return OpenMode(path, "rb", true, false); }
int File::OpenReadWrite(std::string_view path) { return OpenMode(path, "r+b", true, true); }
int File::Create(std::string_view path) { return OpenMode(path, "wb", false, true); }
int File::OpenAppend(std::string_view path) { return OpenMode(path, "ab", true, true); }

int File::Close() {
    if (!f_) return ioOk;
    int rc = std::fclose(f_) == 0 ? ioOk : (errno ? errno : ioAccessDenied);
    f_ = nullptr;
    return rc;
}

int File::Getc() { return f_ ? std::fgetc(f_) : EOF; }

int File::Peekc() {
    if (!f_) return EOF;
    int c = std::fgetc(f_);
    if (c != EOF) std::ungetc(c, f_);
    return c;
}

size_t File::Read(void* buf, size_t n) { return f_ ? std::fread(buf, 1, n, f_) : 0; }

bool File::Write(const void* buf, size_t n) {
    return f_ && (n == 0 || std::fwrite(buf, 1, n, f_) == n);
}

bool File::Flush() { return f_ && std::fflush(f_) == 0; }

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
    std::string native = NativePath(path);
    struct stat st{};
    if (stat(native.c_str(), &st) != 0) {
        if (lstat(native.c_str(), &st) != 0) return Code(errno, native);
        attr = faSysFile;
        return ioOk;
    }
    attr = AttrOf(BaseName(native), st);
    return ioOk;
}

int SetAttributes(std::string_view path, uint16_t attr) {
    std::string native = NativePath(path);
    struct stat st{};
    if (stat(native.c_str(), &st) != 0) return Code(errno, native);
    mode_t mode = st.st_mode & 07777;
    mode = (attr & faReadOnly) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
    if (chmod(native.c_str(), mode) != 0) return Code(errno, native);
    return ioOk;
}

int GetFileTime(std::string_view path, LocalTime& t) {
    std::string native = NativePath(path);
    struct stat st{};
    if (stat(native.c_str(), &st) != 0) return Code(errno, native);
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
    std::string native = NativePath(path);
    struct stat st{};
    if (stat(native.c_str(), &st) != 0) return Code(errno, native);
    size = static_cast<int64_t>(st.st_size);
    return ioOk;
}

int EraseFile(std::string_view path) {
    std::string native = NativePath(path);
    struct stat st{};
    if (lstat(native.c_str(), &st) != 0) return Code(errno, native);
    if (S_ISDIR(st.st_mode)) return ioAccessDenied;
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return ioAccessDenied;
    if (unlink(native.c_str()) != 0) return Code(errno, native);
    return ioOk;
}

int RenameFile(std::string_view from, std::string_view to) {
    std::string a = NativePath(from), b = NativePath(to);
    if (!Exists(a)) return Code(ENOENT, a);
    if (Exists(b)) return ioAccessDenied;  // renaming never replaces an entry
    if (rename(a.c_str(), b.c_str()) != 0) return Code(errno, b);
    return ioOk;
}

int ReplaceFile(std::string_view from, std::string_view to) {
    std::string a = NativePath(from), b = NativePath(to);
    if (rename(a.c_str(), b.c_str()) != 0) return Code(errno, b);
    return ioOk;
}

int ChangeDir(std::string_view path) {
    std::string native = NativePath(path);
    if (chdir(native.c_str()) != 0) return Code(errno, native);
    return ioOk;
}

int MakeDir(std::string_view path) {
    std::string native = NativePath(path);
    if (mkdir(native.c_str(), 0777) != 0) return Code(errno, native);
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
