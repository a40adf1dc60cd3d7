#include "common/FileHelpers.h"

#include <cerrno>
#include <optional>

#include "common/DosTime.h"
#include "common/Strings.h"

namespace tx {
namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

void SplitFirstDot(std::string_view t, bool atLast, std::string& a, std::string& b, bool& dotless) {
    size_t p = atLast ? t.find_last_of('.') : t.find('.');
    dotless = p == std::string_view::npos;
    a = std::string(dotless ? t : t.substr(0, p));
    b = dotless ? "" : std::string(t.substr(p + 1));
}

// Leftmost place of seg in t ("?" matches any one character); npos if none.
size_t FindSegment(std::string_view seg, std::string_view t, bool floating) {
    if (seg.empty() || seg.size() > t.size()) return std::string_view::npos;
    size_t last = floating ? t.size() - seg.size() : 0;
    for (size_t i = 0; i <= last; ++i) {
        bool ok = true;
        for (size_t j = 0; j < seg.size() && ok; ++j) ok = seg[j] == '?' || seg[j] == t[i + j];
        if (ok) return i;
    }
    return std::string_view::npos;
}

bool MatchPart(std::string_view p, std::string_view t) {
    size_t star = p.find('*');
    std::string_view seg = p.substr(0, star), rest;
    if (star != std::string_view::npos) rest = p.substr(star + 1);
    bool floating = false;
    if (seg.empty()) {
        floating = true;
        size_t s2 = rest.find('*');
        seg = rest.substr(0, s2);
        rest = s2 == std::string_view::npos ? std::string_view() : rest.substr(s2 + 1);
        if (seg.empty() && rest.empty()) return true;
    }
    size_t at = FindSegment(seg, t, floating);
    if (at == std::string_view::npos) return false;
    t.remove_prefix(at + seg.size());
    if (t.empty() && (rest.empty() || rest == "*")) return true;
    // Go on with "*" + rest against what is left.
    return MatchPart("*" + std::string(rest), t);
}

bool MatchDotted(std::string_view p, std::string_view n) {
    std::string pName, pExt, nName, nExt;
    bool dotless = false, nDotless = false;
    SplitFirstDot(p, false, pName, pExt, dotless);
    bool atLast = !pName.empty() && (pName.front() == '*' || pName.back() == '*') &&
                  pExt.find('.') == std::string::npos;
    SplitFirstDot(n, atLast, nName, nExt, nDotless);
    if (pName == "*" && pExt.empty()) return true;
    if (dotless) return MatchPart(pName, nName);
    if (pExt.empty() && !nExt.empty()) return false;
    return MatchPart(pName, nName) && MatchDotted(pExt, nExt);
}

bool IsDirectory(std::string_view p) {
    uint16_t a = 0;
    return platform::GetAttributes(p, a).Ok() && (a & platform::faDirectory);
}

void StripOneSep(std::string& p) {
    if (!p.empty() && IsSep(p.back())) p.pop_back();
}

// A path that names a root, or nothing: "", "\", "/", "C:", "C:\".
bool IsRootOrEmpty(std::string_view p) {
    if (p.size() >= 2 && p[1] == ':') p.remove_prefix(2);
    for (char c : p)
        if (!IsSep(c)) return false;
    return true;
}

// The folder part of a path: everything before its last separator (a bare
// drive "C:" becomes "C:\" again), "" when there is none. Unlike
// SplitFileName, a dot in a folder's name ("www.site.com/docs",
// "logs.d/job") is never taken for the start of an extension.
std::string ParentFolder(std::string_view path) {
    size_t sep = path.find_last_of("\\/");
    if (sep == std::string_view::npos) return "";
    std::string dir(path.substr(0, sep));
    if (dir.size() == 2 && dir[1] == ':') dir += '\\';
    return dir;
}

// Makes the folder p and the missing folders on its way; the error of the
// first making that failed.
platform::FileError Make(std::string p) {
    const platform::FileError unmakable(EINVAL, platform::FileOperation::MakeFolder);
    if (p.size() == 3 && p[1] == ':' && IsSep(p[2])) return unmakable;
    size_t colon = p.find(':');
    if (colon != std::string::npos && colon >= 2) return unmakable;
    StripOneSep(p);
    if (p.empty() || (p.size() == 2 && p[1] == ':')) return unmakable;
    std::string dir = ParentFolder(p);
    if (dir.size() > 3 && IsSep(dir.back())) dir.pop_back();
    if (!dir.empty() && !IsDirectory(dir))
        if (platform::FileError failed = Make(dir); failed.Failed()) return failed;
    // Another process may make the same folder at the same moment: it is there either way.
    const platform::FileError made = platform::MakeDir(p);
    if (made.Ok() || IsDirectory(p)) return {};
    // Taken by a file: no folder can be made there, nor below it.
    return made.AlreadyExists() ? platform::FileError(ENOTDIR, platform::FileOperation::MakeFolder) : made;
}

}  // namespace

bool WildMatch(std::string_view pattern, std::string_view name, bool caseSensitive) {
    if (caseSensitive) return MatchDotted(pattern, name);
    return MatchDotted(UpperCase(pattern), UpperCase(name));
}

bool FileExists(std::string_view name) { return platform::IsReadWriteFile(name); }

bool ForceDirectory(std::string_view path, platform::FileError* failure) {
    std::string p(path);
    StripOneSep(p);
    if (p.empty() || IsDirectory(p)) return true;
    uint16_t a = 0;
    platform::FileError rc = platform::GetAttributes(p, a);
    // Another process may have made it since the first look.
    if (rc.Ok() && !(a & platform::faDirectory)) rc = platform::FileError(ENOTDIR, platform::FileOperation::MakeFolder);
    else if (rc.NotFound()) rc = Make(p);
    if (failure) *failure = rc;
    return rc.Ok();
}

void ClearDirectory(std::string_view path) {
    if (IsRootOrEmpty(path)) return;
    std::string dir(path);
    if (!IsSep(dir.back())) dir += '\\';
    for (const platform::DirEntry& e : platform::FindFiles(dir + "*.*", platform::faAnyFile)) {
        std::string full = dir + e.name;
        if (e.isLink) {
            (void)platform::EraseFile(full);
        } else if (e.attr & platform::faArchive) {
            SetFileAttr(full, 0);
            (void)platform::EraseFile(full);
        } else if (e.attr & platform::faDirectory) {
            ClearDirectory(full);
            (void)platform::RemoveDir(full);
        }
    }
}

platform::FileError EraseFile(std::string_view name) {
    platform::FileError rc = platform::EraseFile(name);
    if (rc.AccessDenied()) {
        SetFileAttr(name, 0);
        rc = platform::EraseFile(name);
    }
    return rc;
}

void SetFileAttr(std::string_view name, uint16_t attr) { (void)platform::SetAttributes(name, attr); }

uint32_t GetFileDate(std::string_view name) {
    platform::LocalTime t;
    if (!platform::IsReadWriteFile(name, &t)) return 0;
    return PackDosTime({t.year, t.month, t.day, t.hour, t.minute, t.second});
}

namespace {

platform::LocalTime LocalTimeOfPacked(uint32_t packed) {
    DateTimeFields r = UnpackDosTime(packed);
    platform::LocalTime t;
    t.year = r.Year;
    t.month = r.Month;
    t.day = r.Day;
    t.hour = r.Hour;
    t.minute = r.Min;
    t.second = r.Sec;
    return t;
}

}  // namespace

bool SetFileDate(std::string_view name, uint32_t packed) {
    return platform::SetReadWriteFileTime(name, LocalTimeOfPacked(packed)).Ok();
}

bool SetFileDate(File& file, uint32_t packed) { return file.SetLastWriteTime(LocalTimeOfPacked(packed)).Ok(); }

bool SetFileDate(platform::FileSink& sink, uint32_t packed) {
    return sink.SetLastWriteTime(LocalTimeOfPacked(packed)).Ok();
}

uint32_t GetFileDate(const platform::DestinationFolder& folder, std::string_view name) {
    std::optional<platform::EntryStatus> status = folder.Status(name);
    if (!status || !(status->attr & platform::faArchive) || (status->attr & platform::faReadOnly)) return 0;
    const platform::LocalTime& t = status->lastWrite;
    return PackDosTime({t.year, t.month, t.day, t.hour, t.minute, t.second});
}

namespace {

// A name without wildcards is one status call; a pattern lists its folder.
std::optional<platform::DirEntry> FirstMatch(std::string_view name, uint16_t attrFilter) {
    if (name.find_first_of("*?") == std::string_view::npos) {
        std::optional<platform::DirEntry> entry = platform::FindEntry(name);
        if (entry && (entry->attr & (platform::faDirectory | platform::faHidden | platform::faSysFile) & ~attrFilter))
            return std::nullopt;
        return entry;
    }
    auto found = platform::FindFiles(name, attrFilter);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

}  // namespace

int64_t GetFileSize(std::string_view name) {
    auto found = FirstMatch(name, 0);
    return found ? found->size : 0;
}

uint16_t GetFileAttr(std::string_view name) {
    auto found = FirstMatch(name, platform::faAnyFile);
    return found ? found->attr : 0;
}

platform::FileError OpenTextRead(File& f, std::string_view name) { return f.OpenRead(name); }

platform::FileError AppendTextCreating(File& f, std::string_view name) {
    platform::FileError rc = f.OpenAppend(name);
    if (!rc.NotFound()) return rc;
    // Made empty and exclusively, then opened for appending like any existing
    // file: of two processes making it at once, neither empties what the
    // other wrote, and every write of both lands at the end.
    rc = f.CreateNew(name);
    // "File not found" too: the folder may have been made by the other
    // process between the look-up and the creation.
    // A folder that cannot be made tells why (a folder not found would hide it).
    if (rc.NotFound()) {
        platform::FileError folderFailure;
        rc = ForceDirectory(ParentFolder(name), &folderFailure) ? f.CreateNew(name) : folderFailure;
    }
    if (rc.Failed() && !rc.AlreadyExists()) return rc;
    (void)f.Close();
    return f.OpenAppend(name);
}

}  // namespace tx
