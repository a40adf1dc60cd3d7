#include "platform/FileSink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/FolderLookup.h"

namespace platform {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The temporary files of the sinks that have not ended, so that a run that
// a stop signal ends can remove them. Process-wide because the signal ends
// the whole process, whichever object began a sink.
class LiveTemporaries {
  public:
    void Add(const FileSink* sink, int folderFd, const std::string& name) {
        std::lock_guard lock(mutex_);
        files_.push_back({sink, folderFd, name});
    }
    void Remove(const FileSink* sink) {
        std::lock_guard lock(mutex_);
        files_.erase(std::remove_if(files_.begin(), files_.end(),
                                    [&](const Live& f) { return f.sink == sink; }),
                     files_.end());
    }
    void RemoveFiles() {
        std::lock_guard lock(mutex_);
        // The folder descriptors stay open while their sinks are listed here.
        for (const Live& f : files_) (void)unlinkat(f.folderFd, f.name.c_str(), 0);
        files_.clear();
    }

  private:
    struct Live {
        const FileSink* sink;
        int folderFd;
        std::string name;
    };
    std::mutex mutex_;
    std::vector<Live> files_;
};

LiveTemporaries& Live() {
    static LiveTemporaries live;
    return live;
}

}  // namespace

bool IsTemporaryFileName(std::string_view name) {
    constexpr std::string_view kBegin = ".tovalex-", kEnd = ".part";
    if (name.size() <= kBegin.size() + kEnd.size()) return false;
    for (size_t i = 0; i < kBegin.size(); ++i)
        if (Lower(name[i]) != kBegin[i]) return false;
    for (size_t i = 0; i < kEnd.size(); ++i)
        if (Lower(name[name.size() - kEnd.size() + i]) != kEnd[i]) return false;
    for (size_t i = kBegin.size(); i < name.size() - kEnd.size(); ++i) {
        const char c = Lower(name[i]);
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

void RemoveLiveTemporaryFiles() { Live().RemoveFiles(); }

FileSink::~FileSink() { Abort(); }

bool FileSink::Begin(DestinationFolder& folder, std::string_view name) {
    Abort();
    error_ = ioOk;
    problem_.clear();
    shownTarget_ = folder.ShownPath(name);
    if (!folder.Ready()) {
        error_ = folder.Error() != ioOk ? folder.Error() : ioAccessDenied;
        problem_ = "its folder " + folder.Shown() + " is not open (" + IoErrorText(error_) + ")";
        return false;
    }
    std::vector<std::string_view> parts;
    if (!DestinationFolder::Components(name, parts) || parts.empty()) {
        error_ = ioAccessDenied;
        problem_ = "a name that is not allowed";
        return false;
    }
    FolderProblem folderProblem;
    UniqueFd dir = folder.OpenFolder(parts, parts.size() - 1, true, &folderProblem);
    if (!dir.Valid()) {
        error_ = IoCodeOf(folderProblem.systemError);
        problem_ = folderProblem.Text();
        return false;
    }
    folder.SweepOnce(dir.Get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = folder.NewTemporaryName();
        std::optional<FolderStamp> before = StampBeforeChangeAt(dir.Get());
        // Created exclusively: a name that is taken, even by a link, is never opened.
        UniqueFd file(openat(dir.Get(), temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file.Valid()) {
            if (errno == EEXIST) continue;
            error_ = IoCodeOf(errno);
            problem_ = IoErrorText(error_);
            return false;
        }
        AfterOwnChangeAt(dir.Get(), before, temporary, {});
        // Held by another run's sweep, which will remove it: another name.
        if (flock(file.Get(), LOCK_EX | LOCK_NB) != 0) continue;
        folder_ = std::move(dir);
        file_ = std::move(file);
        temporaryName_ = std::move(temporary);
        targetName_ = std::string(parts.back());
        Live().Add(this, folder_.Get(), temporaryName_);
        return true;
    }
    error_ = ioAccessDenied;
    problem_ = "no free temporary name";
    return false;
}

bool FileSink::Write(std::string_view bytes) {
    if (!Active()) return false;
    while (!bytes.empty()) {
        ssize_t n = ::write(file_.Get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = IoCodeOf(errno);
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

int FileSink::SetLastWriteTime(const LocalTime& t) {
    if (!Active()) return ioAccessDenied;
    const int64_t seconds = EpochSecondsOf(t);
    const timespec times[2] = {{static_cast<time_t>(seconds), 0},
                               {static_cast<time_t>(seconds), 0}};
    if (futimens(file_.Get(), times) == 0) return ioOk;
    return IoCodeOf(errno);
}

int FileSink::ReadBack(File& file) const {
    if (!Active()) return ioAccessDenied;
    int fd = openat(folder_.Get(), temporaryName_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return IoCodeOf(errno);
    return file.AdoptReading(fd);
}

int FileSink::Commit() {
    if (!Active()) return error_ = ioAccessDenied;
    struct stat st {};
    std::optional<std::string> found = FindEntryAt(folder_.Get(), targetName_, &st);
    // A folder, or a file its owner made read-only, keeps its place.
    if (found && (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)))) {
        error_ = ioAccessDenied;
        End(true);
        return error_;
    }
    const std::string target = found ? *found : targetName_;
    std::optional<FolderStamp> before = StampBeforeChangeAt(folder_.Get());
    if (renameat(folder_.Get(), temporaryName_.c_str(), folder_.Get(), target.c_str()) != 0) {
        error_ = IoCodeOf(errno);
        End(true);
        return error_;
    }
    AfterOwnChangeAt(folder_.Get(), before, found ? std::string_view() : std::string_view(target),
                     temporaryName_);
    End(false);
    return ioOk;
}

void FileSink::Abort() {
    if (Active()) End(true);
}

void FileSink::End(bool removeFile) {
    Live().Remove(this);
    if (removeFile) {
        std::optional<FolderStamp> before = StampBeforeChangeAt(folder_.Get());
        if (unlinkat(folder_.Get(), temporaryName_.c_str(), 0) == 0)
            AfterOwnChangeAt(folder_.Get(), before, {}, temporaryName_);
    }
    file_.Reset();
    folder_.Reset();
    temporaryName_.clear();
}

}  // namespace platform
