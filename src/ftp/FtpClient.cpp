#include "ftp/FtpClient.h"

#include <vector>

#include "common/Crc32.h"
#include "common/FileHelpers.h"
#include "common/Strings.h"
#include "ftp/TransferDecision.h"
#include "platform/DestinationFolder.h"
#include "platform/FileSink.h"
#include "platform/FileSystem.h"
#include "platform/StopRequest.h"

namespace tx {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTemporaryPrefix = ".tovalex-";
constexpr std::string_view kTemporarySuffix = ".part";

// "dir/name" for remote paths; a relative name when dir is empty.
std::string JoinRemote(std::string_view dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string path(dir);
    if (path.back() != '/') path += '/';
    return path + std::string(name);
}

// The local directory part of a path: up to and including its last "\" or "/".
std::string LocalDirectoryOf(std::string_view path) {
    std::size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

// The last change of a local file in seconds since 1970 (UTC).
std::optional<int64_t> LocalFileTime(const std::string& path) {
    platform::LocalTime t;
    if (platform::GetFileTime(path, t).Failed()) return std::nullopt;
    return platform::EpochSecondsOf(t);
}

bool IsConfirmed(int code) { return code == 226 || code == 250; }

// The text with its first letter made a capital (reasons start sentences).
std::string Capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

int64_t WholeSecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
}

// True when the native path lies in the folder (or is it).
bool IsInside(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

}  // namespace

std::string SemaphoreLockName(std::string_view semaphoreName) { return std::string(semaphoreName) + ".lock"; }

std::string TemporaryNameFor(std::string_view name) {
    return std::string(kTemporaryPrefix) + HexLong(static_cast<uint32_t>(Crc32OfString(std::string(name)))) +
           std::string(kTemporarySuffix);
}


TransferSummary& TransferSummary::operator+=(const TransferSummary& other) {
    transferred += other.transferred;
    failed += other.failed;
    skipped += other.skipped;
    problems += other.problems;
    return *this;
}

struct FtpClient::Pass {
    TransferOptions options;
    int64_t maxSizeKb = 0;
    bool append = false;
    bool anyMatch = false;           // the listing or search found something to decide on
    bool unreadLines = false;        // a listing held lines the robot cannot read
    bool tooDeepReported = false;
    std::string sourceRoot;          // uploads: the named source folder, resolved; nothing outside is read
    // Downloads: the line's local folder, the only place files are written
    // (below its handle, whatever the names and links on the way).
    platform::DestinationFolder* destination = nullptr;
    TransferSummary summary;
};

void FtpClient::Problem(Pass& pass, FtpEvent event, std::string_view text) {
    ++pass.summary.problems;
    OnStatus(event, text);
}

void FtpClient::ReportProgress(int64_t done, int64_t size, bool force) {
    auto now = Clock::now();
    bool first = lastProgress_ == Clock::time_point{};
    // The window needs no more than a few pictures a second.
    if (!force && !first && now - lastProgress_ < std::chrono::milliseconds(200) && !(size > 0 && done >= size))
        return;
    lastProgress_ = now;
    if (size > 0)
        OnProgress(static_cast<double>(done) * 100.0 / static_cast<double>(size));
    else
        OnReceived(done);
}

bool FtpClient::OpenTransferChannel(FtpEntry& entry, bool reportFailure) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
        OnStatus(FtpEvent::OpeningDataChannel, IntToText(attempt));
        if (OpenDataChannel(true)) return true;
        if (Control.Failed()) break;
    }
    if (reportFailure) {
        // The refusal of EPSV, PASV or TYPE, when the server refused.
        if (!LastReply().empty() && (LastReply()[0] == '4' || LastReply()[0] == '5')) entry.serverReply = LastReply();
        OnFileEvent(FtpEvent::DataChannelFailed, entry);
        entry.serverReply.clear();
    }
    return false;
}

bool FtpClient::ReturnTo(Pass& pass, const std::string& folder) {
    bool back = folder.empty() ? (SendCommand("CDUP") && ReadReply() / 100 == 2) : ChangeDir(folder);
    if (!back) Problem(pass, FtpEvent::ChangeDirFailed);
    return back;
}

// ---------------------------------------------------------------- download

TransferSummary FtpClient::Download(std::string_view remotePattern, std::string_view localDir,
                                    const TransferOptions& options, int64_t maxSizeKb, std::string_view semaphore) {
    Pass pass;
    pass.options = options;
    pass.maxSizeKb = maxSizeKb;
    std::string semaphoreFile(semaphore);
    if (!semaphoreFile.empty()) {
        // Made exclusively: of two runs started together only one makes it.
        File flag;
        const platform::FileError made = flag.CreateNew(semaphoreFile);
        if (made.AlreadyExists()) {
            OnStatus(FtpEvent::SemaphoreExists, semaphore);
            return pass.summary;
        }
        if (made.Failed() || flag.Close().Failed()) {
            if (made.Ok()) (void)platform::EraseFile(semaphoreFile);
            Problem(pass, FtpEvent::SemaphoreFailed, semaphore);
            return pass.summary;
        }
    }
    // Only the semaphore this run made is removed.
    auto eraseSemaphore = [&] {
        if (!semaphoreFile.empty()) (void)platform::EraseFile(semaphoreFile);
    };

    OnStatus(FtpEvent::PreparingDownload, "");
    DrainReplies();
    std::size_t slash = remotePattern.rfind('/');
    std::string directory(slash == std::string_view::npos ? std::string_view() : remotePattern.substr(0, slash));
    std::string pattern(slash == std::string_view::npos ? remotePattern : remotePattern.substr(slash + 1));
    if (!ChangeDir(directory)) {
        Problem(pass, FtpEvent::ChangeDirFailed);
        eraseSemaphore();
        return pass.summary;
    }
    // Without a directory part the current remote directory is used; a tree
    // needs its path to come back to it after each subdirectory.
    if (directory.empty() && options.tree) directory = CurrentDir();
    platform::DestinationFolder destination(localDir);
    pass.destination = &destination;
    DownloadDirectory(pass, directory, pattern, std::string(localDir), "", 0);
    if (!pass.anyMatch) {
        // Nothing found where the listing could not be read is no proof
        // that nothing is there: a failure, said by ListingUnread.
        if (pass.unreadLines)
            ++pass.summary.problems;
        else
            OnStatus(FtpEvent::NothingToTransfer, "");
    }
    eraseSemaphore();
    return pass.summary;
}

void FtpClient::DownloadDirectory(Pass& pass, const std::string& remoteDir, std::string_view pattern,
                                  const std::string& localDir, const std::string& below, int depth) {
    OnStatus(FtpEvent::ReadingDirectory, "");
    RemoteListing listing;
    if (ListDirectory(listing) != ListingOutcome::Complete) Problem(pass, FtpEvent::ListingFailed);
    if (listing.unreadLines > 0) {
        pass.unreadLines = true;
        OnStatus(FtpEvent::ListingUnread, IntToText(static_cast<int64_t>(listing.unreadLines)));
    }
    unsigned kinds = pass.options.tree ? (kDirectories | kFiles) : kFiles;
    for (std::size_t i = listing.FindFrom(0, pattern, kinds); i != std::string::npos;
         i = listing.FindFrom(i + 1, pattern, kinds)) {
        const ListingEntry& found = listing.entries[i];
        if (platform::IsTemporaryFileName(found.name)) continue;  // an upload under way, never a user's file
        pass.anyMatch = true;
        if (found.isDirectory) {
            std::string subRemote = JoinRemote(remoteDir, found.name) + "/";
            if (depth + 1 > kMaxTreeDepth) {
                if (!pass.tooDeepReported) Problem(pass, FtpEvent::TreeTooDeep, subRemote);
                pass.tooDeepReported = true;
                continue;
            }
            std::string subLocal = localDir + found.name + "\\";
            std::string subBelow = below + found.name + "/";
            (void)pass.destination->MakeFolders(subBelow);  // a failure shows at its files
            if (ChangeDir(subRemote)) {
                DownloadDirectory(pass, subRemote, "", subLocal, subBelow, depth + 1);
            } else {
                Problem(pass, FtpEvent::ChangeDirFailed);
            }
            if (!ReturnTo(pass, remoteDir)) return;
            continue;
        }
        if (found.isLink) {
            // A listing does not say where a link leads. One to a folder is
            // not followed (it may loop, or lead out of the named folder),
            // as on the upload side; one to a file is downloaded as the file.
            std::optional<bool> toFolder = LeadsToFolder(found.name);
            if (!toFolder) {
                Problem(pass, FtpEvent::ChangeDirFailed);
                return;
            }
            if (*toFolder) {
                ++pass.summary.skipped;
                OnStatus(FtpEvent::LinkNotFollowed, JoinRemote(remoteDir, found.name));
                continue;
            }
        }
        FtpEntry entry;
        entry.name = found.name;
        entry.size = found.size;
        entry.download = true;
        std::optional<platform::EntryStatus> local = pass.destination->Status(below + found.name);
        bool folderThere = local && (local->attr & platform::faDirectory);
        TransferFacts facts;
        facts.upload = false;
        facts.excluded = Excludes.Matches(found.name);
        facts.sourceSize = found.size;
        facts.destinationExists = local.has_value();
        facts.destinationSize = local && !folderThere ? local->size : -1;  // a folder is never a copy of the file
        if (local && listing.exactTimes && found.modifiedUtc) {
            facts.sourceTime = found.modifiedUtc;
            facts.destinationTime = platform::EpochSecondsOf(local->lastWrite);
        }
        switch (DecideTransfer(pass.options, pass.maxSizeKb, facts)) {
            case TransferDecision::Transfer:
                if (folderThere) {
                    // A folder of the file's name is never replaced.
                    OnStatus(FtpEvent::LocalFileFailed, localDir + found.name);
                    entry.detail = "The local folder " + localDir + found.name + " stands where the file would go";
                    OnFileEvent(FtpEvent::DownloadFailed, entry);
                    ++pass.summary.failed;
                } else if (DownloadFile(pass, entry, localDir, below, local)) {
                    ++pass.summary.transferred;
                } else {
                    ++pass.summary.failed;
                }
                continue;
            case TransferDecision::Excluded: OnFileEvent(FtpEvent::Excluded, entry); break;
            case TransferDecision::NotOverwriting: OnFileEvent(FtpEvent::NotOverwriting, entry); break;
            case TransferDecision::Unmodified: OnFileEvent(FtpEvent::Unmodified, entry); break;
            case TransferDecision::UnmodifiedQuietly: break;
            case TransferDecision::ZeroBytes: OnFileEvent(FtpEvent::ZeroBytes, entry); break;
            case TransferDecision::TooLarge: OnFileEvent(FtpEvent::TooLarge, entry); break;
            case TransferDecision::DestinationUnknown: break;  // the local side is always known
        }
        ++pass.summary.skipped;
    }
}

std::optional<bool> FtpClient::LeadsToFolder(const std::string& name) {
    // Back by the folder's absolute path: the job's path may be relative,
    // and CDUP would go to the target's parent.
    const std::string here = CurrentDir();
    if (here.empty()) return Control.Failed() ? std::nullopt : std::optional<bool>(true);  // not risked
    if (!SendCommand("CWD " + name)) return std::nullopt;
    if (ReadReply() != 250) return Control.Failed() ? std::nullopt : std::optional<bool>(false);
    if (!ChangeDir(here) || CurrentDir() != here) return std::nullopt;
    return true;
}

bool FtpClient::DownloadFile(Pass& pass, FtpEntry& entry, const std::string& localDir, const std::string& below,
                             const std::optional<platform::EntryStatus>& there) {
    std::string target = localDir + entry.name;  // as messages name it
    auto fail = [&](std::string detail) {
        if (entry.detail.empty()) entry.detail = std::move(detail);
        OnFileEvent(FtpEvent::DownloadFailed, entry);
        return false;
    };

    // A read-only target is never replaced.
    if (there && (there->attr & platform::faReadOnly)) {
        OnStatus(FtpEvent::LocalFileFailed, target);
        return fail("The local file " + target + " is read-only");
    }
    if (!OpenTransferChannel(entry, true)) return fail(Control.Failed() ? "No connection to the server" : "");
    OnStatus(FtpEvent::DataChannelOpen, "");

    // The bytes go to the sink: a temporary file beside the target that
    // takes its place only when the file is whole.
    platform::FileSink sink;
    if (!pass.destination->Ready() || !sink.Begin(*pass.destination, below + entry.name)) {
        CloseDataChannel();
        OnStatus(FtpEvent::LocalFileFailed, target);
        std::string why = pass.destination->Ready() ? sink.Problem()
                                                    : pass.destination->Error().Text();
        return fail("Unable to create file on local drive " + target + (why.empty() ? "" : ": " + why));
    }

    int code = SendCommand("RETR " + entry.name) ? ReadReply(ReplyWait::Preliminary) : 0;
    int finalCode = 0;
    // A size the server states now is the file as it sends it; a listed
    // size is only what the listing said (taken earlier, or counted in
    // blocks or with other line ends), so it does not judge the transfer.
    std::optional<int64_t> announced = ParseAnnouncedSize(LastReply());
    int64_t expected = announced ? *announced : entry.size;  // for the progress bar
    if (IsConfirmed(code)) {
        finalCode = code;  // the whole answer at once; the data may still be on its way
    } else if (code != 125 && code != 150) {
        if (code != 0) entry.serverReply = LastReply();
        OnFileEvent(FtpEvent::RetrRefused, entry);
        CloseDataChannel();
        sink.Abort();
        return fail(code == 0 ? Capitalised(ConnectionFailure().empty() ? "no reply from the server" : ConnectionFailure())
                              : "");
    }
    if (!CompleteDataChannel()) {
        CloseDataChannel();
        std::string why = ConnectionFailure();
        if (finalCode == 0) (void)AwaitFinalReply(TimeoutDelay());
        sink.Abort();
        // The robot's own finding, not the server's reply (which may be a "226").
        return fail("The data channel could not be completed" + (why.empty() ? std::string() : ": " + why));
    }

    OnFileEvent(FtpEvent::Downloading, entry);
    lastProgress_ = {};
    auto start = Clock::now();
    int64_t received = 0;
    // Each block goes to the sink; the window hears of it a few times a second at most.
    ReceiveOutcome got = ReceiveData(finalCode, ListDelay(), [&](std::string_view block) {
        if (!sink.Write(block)) return false;
        received += static_cast<int64_t>(block.size());
        ReportProgress(received, expected, false);
        return true;
    });
    bool stalled = got.stop == ReceiveStop::Stalled;
    bool broken = got.stop == ReceiveStop::Broken;
    bool writeFailed = got.stop == ReceiveStop::SinkRefused;
    entry.seconds = WholeSecondsSince(start);
    entry.bytesMoved = received;
    ReportProgress(received, expected, true);
    if (expected > 0)
        OnProgress(-1);
    else
        OnReceived(-1);
    CloseDataChannel();
    // Ended early by the robot: the server's verdict comes at once or never.
    finalCode = got.finalCode != 0 ? got.finalCode : AwaitFinalReply(TimeoutDelay());
    // Complete: the server ended the data and confirmed it, and it sent at
    // least the size it stated (fewer bytes are a cut transfer).
    bool complete = got.dataEnded && IsConfirmed(finalCode) && (!announced || received >= *announced) &&
                    !writeFailed && !broken;
    if (!complete) {
        const platform::FileError writeError = sink.Error();
        sink.Abort();
        if (finalCode >= 300) entry.serverReply = LastReply();
        if (writeFailed)
            return fail("Unable to write file on local drive " + target + ": " + writeError.Text());
        if (stalled) return fail("No data for " + IntToText(ListDelay()) + " seconds");
        // The lost control connection itself is reported once, when the session ends.
        if (Control.Failed()) return fail("The connection to the server broke during the transfer");
        if (broken) return fail("The data connection broke");
        if (finalCode >= 300) return fail("");
        if (announced && received < *announced)
            return fail("Received " + IntToText(received) + " of " + IntToText(*announced) + " bytes");
        return fail(got.dataEnded ? "The server did not confirm the transfer" : "The transfer ended before its data");
    }
    if (const platform::FileError rc = sink.Commit(); rc.Failed()) {
        OnStatus(FtpEvent::LocalFileFailed, target);
        return fail("Unable to create file on local drive " + target + ": " + rc.Text());
    }
    OnFileEvent(FtpEvent::TransferDone, entry);
    if (pass.options.deleteSource) {
        OnFileEvent(FtpEvent::Deleting, entry);
        if (!DeleteRemoteFile(entry.name)) {
            ++pass.summary.problems;
            entry.serverReply = LastReply();
            OnFileEvent(FtpEvent::RemoteDeleteFailed, entry);
        }
    }
    return true;
}

// ------------------------------------------------------------------ upload

TransferSummary FtpClient::Upload(std::string_view localPattern, std::string_view remoteDir,
                                  const TransferOptions& options, int64_t maxSizeKb, std::string_view semaphore,
                                  bool append) {
    Pass pass;
    pass.options = options;
    pass.maxSizeKb = maxSizeKb;
    pass.append = append;
    OnStatus(FtpEvent::PreparingUpload, "");
    DrainReplies();

    std::string pattern(localPattern);
    if (options.tree && !pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
    std::string localDir = LocalDirectoryOf(pattern);
    // The folder the line names, with its links resolved: nothing is read outside it.
    pass.sourceRoot = platform::RealPath(localDir).value_or(std::string());
    std::vector<platform::DirEntry> found =
        options.tree ? platform::FindFiles(pattern + "*.*", platform::faDirectory) : platform::FindFiles(pattern, 0);
    if (found.empty()) {
        OnStatus(FtpEvent::NothingToTransfer, "");
        return pass.summary;
    }
    pass.anyMatch = true;

    std::string directory(remoteDir);
    if (!directory.empty() && !ChangeDir(directory)) {
        bool made = options.tree && !Control.Failed() && MakeDir(directory) && ChangeDir(directory);
        if (!made) {
            Problem(pass, FtpEvent::ChangeDirFailed);
            return pass.summary;
        }
    }
    if (directory.empty() && options.tree) directory = CurrentDir();

    std::string semaphoreName, lockName;
    bool guarded = false;
    // Held while the semaphore stands: a stop removes it (bounded) before the process ends.
    std::optional<platform::StopCleanup> tidying;
    if (!semaphore.empty()) {
        // Held before anything is made on the server: a stop that comes
        // later waits for the tidying; one that came before makes nothing.
        tidying.emplace();
        if (platform::StopRequested()) return pass.summary;
        std::size_t cut = semaphore.find_last_of("\\/");
        semaphoreName = std::string(cut == std::string_view::npos ? semaphore : semaphore.substr(cut + 1));
        lockName = SemaphoreLockName(semaphoreName);
        // Seen only in a listing read whole: a folder that cannot be listed ends the line.
        RemoteListing listing;
        ListingOutcome outcome = ListDirectory(listing);
        bool complete = outcome == ListingOutcome::Complete;
        if (complete && listing.Lookup(semaphoreName, kFiles | kDirectories)) {
            OnStatus(FtpEvent::SemaphoreExists, semaphore);
            return pass.summary;
        }
        // The lock folder alone: a run between its MKD and its STOR, or one that was killed.
        if (complete && listing.Lookup(lockName, kFiles | kDirectories)) {
            OnStatus(FtpEvent::SemaphoreExists, lockName);
            return pass.summary;
        }
        if (!complete || listing.unreadLines > 0) {
            Problem(pass, FtpEvent::SemaphoreFailed, semaphore);
            return pass.summary;
        }
        if (platform::StopRequested()) return pass.summary;
        // Both runs may have listed the folder before either stored the file;
        // only one of them can make the folder.
        guarded = MakeDir(lockName);
        if (!guarded && !Control.Failed()) {
            RemoteListing again;
            ListingOutcome seen = ListDirectory(again);
            if (seen == ListingOutcome::Complete && again.Lookup(lockName, kFiles | kDirectories)) {
                OnStatus(FtpEvent::SemaphoreExists, lockName);
                return pass.summary;
            }
            // Not there: the server lets no folder be made here (or the holder
            // has just ended). Once more, then the file alone guards.
            guarded = seen == ListingOutcome::Complete && MakeDir(lockName);
            if (!guarded && !Control.Failed()) OnStatus(FtpEvent::SemaphoreUnguarded, semaphore);
        }
        bool stored = false;
        if (!Control.Failed()) {
            FtpEntry flag;
            flag.name = semaphoreName;
            flag.download = false;
            if (OpenTransferChannel(flag, false)) {
                int code = SendCommand("STOR " + semaphoreName) ? ReadReply(ReplyWait::Preliminary) : 0;
                bool completed = (code == 125 || code == 150) && CompleteDataChannel();
                CloseDataChannel();
                if (code == 125 || code == 150) code = AwaitFinalReply(completed ? ListDelay() : TimeoutDelay());
                stored = completed && IsConfirmed(code);
            }
        }
        if (!stored) {
            if (guarded && !Control.Failed()) (void)RemoveDir(lockName);
            Problem(pass, FtpEvent::SemaphoreFailed, semaphore);
            return pass.summary;
        }
    }

    UploadEntries(pass, found, localDir, directory, 0);

    if (!semaphoreName.empty() && !Control.Failed()) {
        // The file first: the folder guards until it is gone.
        (void)DeleteRemoteFile(semaphoreName, TidyingSeconds());
        if (guarded && !Control.Failed()) (void)RemoveDir(lockName, TidyingSeconds());
    }
    return pass.summary;
}

void FtpClient::UploadEntries(Pass& pass, const std::vector<platform::DirEntry>& found, const std::string& localDir,
                              const std::string& remoteDir, int depth) {
    RemoteListing listing;
    bool listed = false;
    ListingOutcome outcome = ListingOutcome::Broken;
    for (const platform::DirEntry& local : found) {
        if (platform::StopRequested()) return;  // the run ends: no file is begun
        std::string localPath = localDir + local.name;
        if (local.isLink) {
            // A link to a folder is never entered (no loops, nothing outside);
            // a link to a file is read only when the file lies in the source folder.
            std::optional<std::string> target = platform::RealPath(localPath);
            bool inside = !(local.attr & platform::faDirectory) && target && !pass.sourceRoot.empty() &&
                          IsInside(*target, pass.sourceRoot);
            if (!inside) {
                ++pass.summary.skipped;
                OnStatus(FtpEvent::LinkNotFollowed, localPath);
                continue;
            }
        }
        if (local.attr & platform::faDirectory) {
            if (!pass.options.tree) continue;
            std::string subRemote = JoinRemote(remoteDir, local.name) + "/";
            if (depth + 1 > kMaxTreeDepth) {
                if (!pass.tooDeepReported) Problem(pass, FtpEvent::TreeTooDeep, localPath + "\\");
                pass.tooDeepReported = true;
                continue;
            }
            std::string subLocal = localPath + "\\";
            if (ChangeDir(subRemote) || (!Control.Failed() && MakeDir(subRemote) && ChangeDir(subRemote))) {
                UploadEntries(pass, platform::FindFiles(subLocal + "*.*", platform::faDirectory), subLocal, subRemote,
                              depth + 1);
            } else {
                Problem(pass, FtpEvent::ChangeDirFailed);
            }
            if (!ReturnTo(pass, remoteDir)) return;
            continue;
        }
        FtpEntry entry;
        entry.name = local.name;
        entry.size = local.size;
        entry.download = false;
        entry.date = GetFileDate(localPath);

        TransferFacts facts;
        facts.upload = true;
        facts.excluded = Excludes.Matches(local.name);
        facts.sourceSize = local.size;
        bool tooLarge = pass.maxSizeKb != 0 && local.size / 1024 > pass.maxSizeKb;
        // The remote folder is listed at the first file that needs it.
        if (!tooLarge && (pass.options.ifModified || !pass.options.overwrite)) {
            if (!listed) {
                outcome = ListDirectory(listing);
                listed = true;
                if (outcome == ListingOutcome::Complete && listing.unreadLines > 0)
                    OnStatus(FtpEvent::ListingUnread, IntToText(static_cast<int64_t>(listing.unreadLines)));
            }
            const ListingEntry* remote =
                outcome == ListingOutcome::Complete ? listing.Lookup(local.name, kFiles) : nullptr;
            if (remote) {
                facts.destinationExists = true;
                facts.destinationSize = remote->size;
                if (listing.exactTimes && remote->modifiedUtc) {
                    facts.sourceTime = LocalFileTime(localPath);
                    facts.destinationTime = remote->modifiedUtc;
                }
            } else if (outcome == ListingOutcome::Complete && listing.unreadLines == 0) {
                facts.destinationExists = false;
            }
        }
        TransferDecision decision = DecideTransfer(pass.options, pass.maxSizeKb, facts);
        switch (decision) {
            case TransferDecision::Transfer:
                if (UploadFile(pass, entry, localDir, facts.destinationExists))
                    ++pass.summary.transferred;
                else
                    ++pass.summary.failed;
                continue;
            case TransferDecision::DestinationUnknown:
                // Whether the file is there cannot be known: it is not risked.
                entry.detail = outcome == ListingOutcome::Complete
                                   ? "Unable to read the remote directory whole: the file may be there already"
                                   : "Unable to read the remote directory";
                entry.serverReply = outcome == ListingOutcome::Refused ? LastReply() : std::string();
                ++pass.summary.failed;
                OnFileEvent(FtpEvent::UploadFailed, entry);
                continue;
            case TransferDecision::Excluded: OnFileEvent(FtpEvent::Excluded, entry); break;
            case TransferDecision::NotOverwriting: OnFileEvent(FtpEvent::NotOverwriting, entry); break;
            case TransferDecision::Unmodified:
            case TransferDecision::UnmodifiedQuietly: OnFileEvent(FtpEvent::Unmodified, entry); break;
            case TransferDecision::ZeroBytes: break;  // uploads send empty files
            case TransferDecision::TooLarge: OnFileEvent(FtpEvent::TooLarge, entry); break;
        }
        ++pass.summary.skipped;
    }
}

bool FtpClient::UploadFile(Pass& pass, FtpEntry& entry, const std::string& localDir,
                           std::optional<bool> destinationExists) {
    std::string path = localDir + entry.name;
    auto fail = [&](std::string detail) {
        if (entry.detail.empty()) entry.detail = std::move(detail);
        OnFileEvent(FtpEvent::UploadFailed, entry);
        return false;
    };
    // Held while something of this file on the server may need tidying after a stop.
    platform::StopCleanup tidying;
    if (pass.append) {
        if (SendFile(pass, entry, path, entry.name) != SendOutcome::Confirmed) return fail("");
    } else {
        // Under a temporary name first: a cut upload never stands under the file's own name.
        std::string temporary = TemporaryNameFor(entry.name);
        switch (SendFile(pass, entry, path, temporary)) {
            case SendOutcome::NotSent: return fail("");
            case SendOutcome::Cut:
                RemoveLeftover(temporary);
                return fail("");
            case SendOutcome::Refused: {
                // The server will not take the temporary name: the file can go
                // up only under its own name, and only where nothing stands
                // that a cut upload would destroy.
                if (!temporaryRefusalSaid_) OnStatus(FtpEvent::TemporaryNameRefused, LastReply());
                temporaryRefusalSaid_ = true;
                std::optional<bool> exists = LookUpTarget(entry.name, destinationExists);
                if (exists != false) {
                    entry.serverReply.clear();
                    return fail(exists == true
                                    ? "The server refuses the temporary name, so the file there is not replaced"
                                    : "The server refuses the temporary name, and whether the file is there cannot "
                                      "be known: it is not risked");
                }
                entry.serverReply.clear();
                entry.detail.clear();
                SendOutcome direct = SendFile(pass, entry, path, entry.name);
                if (direct == SendOutcome::Cut) RemoveLeftover(entry.name);  // it was not there before
                if (direct != SendOutcome::Confirmed) return fail("");
                break;
            }
            case SendOutcome::Confirmed: {
                RenameOutcome renamed = renameRefused_ ? RenameOutcome::FromRefused
                                                        : RenameRemoteFile(temporary, entry.name);
                if (renamed == RenameOutcome::Renamed) break;
                if (Control.Failed())
                    return fail("The connection broke before the upload took its name; the complete copy stays on "
                                "the server as " + temporary);
                if (!renameRefusalSaid_) OnStatus(FtpEvent::RenameRefused, LastReply());
                renameRefusalSaid_ = true;
                // RNFR refused: the rename can never work here. RNTO refused:
                // perhaps only over an existing file; the next file asks again.
                if (renamed == RenameOutcome::FromRefused) renameRefused_ = true;
                if (!SendAgainUnderOwnName(pass, entry, path, temporary, destinationExists != false))
                    return false;
                break;
            }
        }
    }
    OnFileEvent(FtpEvent::TransferDone, entry);
    if (pass.options.deleteSource) {
        OnFileEvent(FtpEvent::Deleting, entry);
        if (platform::EraseFile(path).Failed()) {
            ++pass.summary.problems;
            OnFileEvent(FtpEvent::LocalDeleteFailed, entry);
        }
    }
    return true;
}

bool FtpClient::SendAgainUnderOwnName(Pass& pass, FtpEntry& entry, const std::string& path,
                                      const std::string& temporary, bool mayExist) {
    auto fail = [&](std::string detail) {
        if (entry.detail.empty()) entry.detail = std::move(detail);
        OnFileEvent(FtpEvent::UploadFailed, entry);
        return false;
    };
    entry.serverReply.clear();
    entry.detail.clear();
    // The whole copy stays under the temporary name until this one is confirmed.
    switch (SendFile(pass, entry, path, entry.name)) {
        case SendOutcome::Confirmed:
            // A copy left behind is replaced by the next upload of the file.
            if (!Control.Failed()) (void)DeleteRemoteFile(temporary, TidyingSeconds());
            return true;
        case SendOutcome::Refused:
            // Nothing was changed under the file's name: the old file stays, the new copy goes.
            RemoveLeftover(temporary);
            return fail("");
        case SendOutcome::NotSent:
            // Nothing reached the file's name: the old file stays, the new copy goes.
            RemoveLeftover(temporary);
            return fail("");
        case SendOutcome::Cut: break;
    }
    if (!mayExist && !Control.Failed()) {
        // Nothing stood under that name before: the part goes, and the copy with it.
        RemoveLeftover(entry.name);
        RemoveLeftover(temporary);
        return fail("");
    }
    // What stands under the file's name may be cut; the whole copy stays.
    return fail("The complete copy stays on the server as " + temporary);
}

void FtpClient::RemoveLeftover(const std::string& name) {
    if (Control.Failed()) return;
    (void)DeleteRemoteFile(name, TidyingSeconds());
}

int FtpClient::TidyingSeconds() const {
    if (!platform::StopRequested()) return 0;
    int ms = MillisecondsUntil(platform::StopDeadline());
    return ms <= 0 ? 1 : (ms + 999) / 1000;
}

std::optional<bool> FtpClient::LookUpTarget(const std::string& name, std::optional<bool> known) {
    if (known.has_value() || Control.Failed()) return known;
    RemoteListing listing;
    if (ListDirectory(listing) != ListingOutcome::Complete) return std::nullopt;
    if (listing.Lookup(name, kFiles | kDirectories)) return true;
    if (listing.unreadLines > 0) return std::nullopt;
    return false;
}

FtpClient::SendOutcome FtpClient::SendFile(Pass& pass, FtpEntry& entry, const std::string& path,
                                           const std::string& remoteName) {
    auto failure = [&](SendOutcome outcome, std::string detail) {
        if (entry.detail.empty()) entry.detail = std::move(detail);
        return outcome;
    };
    if (platform::StopRequested()) return failure(SendOutcome::NotSent, "The run was stopped");
    // Opened for reading only: a read-only file can be sent.
    File in;
    if (in.OpenRead(path).Failed()) return failure(SendOutcome::NotSent, "Unable to open file on local drive " + path);
    if (!OpenTransferChannel(entry, true))
        return failure(SendOutcome::NotSent, Control.Failed() ? "No connection to the server" : "");
    OnStatus(FtpEvent::DataChannelOpen, "");

    const char* verb = pass.append ? "APPE " : "STOR ";
    int code = SendCommand(verb + remoteName) ? ReadReply(ReplyWait::Preliminary) : 0;
    if (code != 125 && code != 150) {
        if (code != 0) entry.serverReply = LastReply();
        OnFileEvent(FtpEvent::StorRefused, entry);
        CloseDataChannel();
        if (code == 0) return failure(SendOutcome::NotSent, "No reply from the server");
        return failure(code >= 400 ? SendOutcome::Refused : SendOutcome::Cut, "");
    }
    if (!CompleteDataChannel()) {
        CloseDataChannel();
        (void)AwaitFinalReply(TimeoutDelay());
        return failure(SendOutcome::Cut, "The data channel could not be completed");
    }

    OnFileEvent(FtpEvent::Uploading, entry);
    SetState(FtpSessionState::Transferring);
    lastProgress_ = {};
    auto start = Clock::now();
    auto deadline = start + std::chrono::seconds(ListDelay());
    int64_t sent = 0;
    std::size_t held = 0, offset = 0;  // bytes of the block read from the file, and sent of them
    bool endOfFile = false, stalled = false, broken = false, stopped = false;
    int finalCode = 0;
    for (;;) {
        // A verdict before the whole file was sent (it may have come with the 150): not done.
        finalCode = TakeFinalReplies(finalCode);
        if (finalCode != 0) break;
        if (platform::StopRequested()) {
            stopped = true;
            break;
        }
        if (offset == held) {
            held = in.Read(buffer_.data(), buffer_.size());
            offset = 0;
            if (held == 0) {
                endOfFile = true;
                break;
            }
        }
        int ms = MillisecondsUntil(deadline);
        if (ms == 0) {
            stalled = true;
            break;
        }
        // The stop request wakes the wait.
        SockWatch watches[3] = {{Data.Socket, false, true}, {Control.Socket, true, false},
                                {platform::StopHandle(), true, false}};
        if (SockPollMany(watches, 3, ms) < 0) {
            broken = true;
            break;
        }
        if (watches[1].readable) {
            bool alive = PumpControl();
            finalCode = TakeFinalReplies(finalCode);
            if (finalCode != 0 || !alive) break;  // a verdict before the whole file was sent: not done
        }
        if (watches[0].writable) {
            std::size_t count = 0;
            auto result = Data.SendSome(buffer_.data() + offset, held - offset, count);
            if (result == TcpConnection::IoResult::Moved) {
                offset += count;
                sent += static_cast<int64_t>(count);
                deadline = Clock::now() + std::chrono::seconds(ListDelay());
                ReportProgress(sent, entry.size, false);
            } else if (result == TcpConnection::IoResult::Error) {
                broken = true;
                break;
            }
        }
    }
    entry.seconds = WholeSecondsSince(start);
    entry.bytesMoved = sent;
    (void)in.Close();
    OnProgress(-1);
    // Ending the data connection ends the file for the server; then its verdict.
    if (endOfFile && !broken && !stalled && finalCode == 0) (void)Data.EndSending(TimeoutDelay());
    CloseDataChannel();
    if (finalCode == 0) {
        if (stopped || broken || stalled)  // the server may still wait for the data
            finalCode = AbortTransfer(stopped ? TidyingSeconds() : TimeoutDelay());
        else
            finalCode = AwaitFinalReply(endOfFile ? ListDelay() : TimeoutDelay());
    }
    bool complete = endOfFile && !broken && !stalled && IsConfirmed(finalCode) && sent >= entry.size;
    if (complete) return SendOutcome::Confirmed;
    if (stopped) return failure(SendOutcome::Cut, "The run was stopped during the upload");
    if (finalCode >= 300) {
        entry.serverReply = LastReply();
        return SendOutcome::Cut;
    }
    if (stalled) return failure(SendOutcome::Cut, "The server took no data for " + IntToText(ListDelay()) + " seconds");
    // The lost control connection itself is reported once, when the session ends.
    if (Control.Failed()) return failure(SendOutcome::Cut, "The connection to the server broke during the transfer");
    if (broken) return failure(SendOutcome::Cut, "The data connection broke");
    if (!endOfFile) {
        entry.serverReply = LastReply();
        return failure(SendOutcome::Cut, "The server ended the upload before the whole file was sent");
    }
    return failure(SendOutcome::Cut, "Sent " + IntToText(sent) + " of " + IntToText(entry.size) + " bytes");
}

}  // namespace tx
