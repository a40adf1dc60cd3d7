#include "platform/FileAccess.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/FileSystem.h"

namespace platform {
namespace {

std::string Reason(int err) { return std::strerror(err); }

// The folder part of a native path ("" for a bare name: the current folder).
std::string ParentOf(const std::string& native) {
    size_t slash = native.find_last_of('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : native.substr(0, slash);
}

// Why files cannot be made in the folder at native, which may be missing:
// the nearest entry that exists on its way must be a folder this process
// may write and search. The entry in the way is named unless it is `asked`.
std::string FolderProblem(std::string native, const std::string& asked) {
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    std::string at = native.empty() ? "." : native;
    for (;;) {
        struct stat st{};
        if (stat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return at + " is not a folder";
            if (access(at.c_str(), W_OK | X_OK) == 0) return "";
            std::string why = Reason(errno);
            return at == asked ? why : why + " (in " + at + ")";
        }
        // A missing entry, or one below a file: look further up.
        if (errno != ENOENT && errno != ENOTDIR) return at == asked ? Reason(errno) : Reason(errno) + " (at " + at + ")";
        std::string parent = ParentOf(at);
        at = parent.empty() ? "." : parent;
    }
}

}  // namespace

std::string WriteProblem(std::string_view path, bool folder) {
    const std::string native = path.empty() ? "" : NativePath(path);
    if (folder) return FolderProblem(native, native);
    struct stat st{};
    if (stat(native.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Reason(EISDIR);
        // A read-only file stays read-only for every user, root included.
        if (!(st.st_mode & S_IWUSR)) return Reason(EACCES) + " (the file is read-only)";
        return access(native.c_str(), W_OK) == 0 ? "" : Reason(errno);
    }
    if (errno != ENOENT && errno != ENOTDIR) return Reason(errno);
    return FolderProblem(ParentOf(native), native);
}

bool FolderExists(std::string_view path) {
    struct stat st{};
    const std::string native = path.empty() ? "." : NativePath(path);
    return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<uint32_t> PermissionBits(std::string_view path) {
    struct stat st{};
    if (stat(NativePath(path).c_str(), &st) != 0) return std::nullopt;
    return static_cast<uint32_t>(st.st_mode & 07777);
}

}  // namespace platform
