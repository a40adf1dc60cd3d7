#include "ftp/FtpClient.h"

#include <vector>

#include "common/Crc32.h"
#include "common/FileHelpers.h"
#include "common/Strings.h"
#include "ftp/TransferDecision.h"
#include "platform/DestinationFolder.h"
#include "platform/FileSink.h"
#include "platform/FileSystem.h"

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
    if (IsConfirmed(code)) {
        finalCode = code;  // the whole answer at once; the data may still be on its way
    } else if (code != 125 && code != 150) {
        if (code != 0) entry.serverReply = LastReply();
        OnFileEvent(FtpEvent::RetrRefused, entry);
        CloseDataChannel();
        sink.Abort();
        return fail(code == 0 ? "No reply from the server" : "");
    }
    if (!CompleteDataChannel()) {
        CloseDataChannel();
        if (finalCode == 0) (void)AwaitFinalReply(TimeoutDelay());
        sink.Abort();
        return fail("The data channel could not be completed");
    }

    OnFileEvent(FtpEvent::Downloading, entry);
    lastProgress_ = {};
    auto start = Clock::now();
    int64_t received = 0;
    // Each block goes to the sink; the window hears of it a few times a second at most.
    ReceiveOutcome got = ReceiveData(finalCode, ListDelay(), [&](std::string_view block) {
        if (!sink.Write(block)) return false;
        received += static_cast<int64_t>(block.size());
        ReportProgress(received, entry.size, false);
        return true;
    });
    bool stalled = got.stop == ReceiveStop::Stalled;
    bool broken = got.stop == ReceiveStop::Broken;
    bool writeFailed = got.stop == ReceiveStop::SinkRefused;
    entry.seconds = WholeSecondsSince(start);
    entry.bytesMoved = received;
    ReportProgress(received, entry.size, true);
    if (entry.size > 0)
        OnProgress(-1);
    else
        OnReceived(-1);
    CloseDataChannel();
    // Ended early by the robot: the server's verdict comes at once or never.
    finalCode = got.finalCode != 0 ? got.finalCode : AwaitFinalReply(TimeoutDelay());
    bool complete = got.dataEnded && IsConfirmed(finalCode) && received >= entry.size && !writeFailed && !broken;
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
        return fail("Received " + IntToText(received) + " of " + IntToText(entry.size) + " bytes");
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

    std::string semaphoreName;
    if (!semaphore.empty()) {
        std::size_t cut = semaphore.find_last_of("\\/");
        semaphoreName = std::string(cut == std::string_view::npos ? semaphore : semaphore.substr(cut + 1));
        // Seen only in a listing read whole: a folder that cannot be listed ends the line.
        RemoteListing listing;
        ListingOutcome outcome = ListDirectory(listing);
        bool seen = outcome == ListingOutcome::Complete && listing.Lookup(semaphoreName, kFiles | kDirectories);
        bool known = outcome == ListingOutcome::Complete && (seen || listing.unreadLines == 0);
        if (seen) {
            OnStatus(FtpEvent::SemaphoreExists, semaphore);
            return pass.summary;
        }
        bool stored = false;
        if (known) {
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
            Problem(pass, FtpEvent::SemaphoreFailed, semaphore);
            return pass.summary;
        }
    }

    UploadEntries(pass, found, localDir, directory, 0);

    if (!semaphoreName.empty()) (void)DeleteRemoteFile(semaphoreName);
    return pass.summary;
}

void FtpClient::UploadEntries(Pass& pass, const std::vector<platform::DirEntry>& found, const std::string& localDir,
                              const std::string& remoteDir, int depth) {
    RemoteListing listing;
    bool listed = false;
    ListingOutcome outcome = ListingOutcome::Broken;
    for (const platform::DirEntry& local : found) {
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
                if (UploadFile(pass, entry, localDir, pass.options.overwrite || facts.destinationExists.value_or(false)))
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

bool FtpClient::UploadFile(Pass& pass, FtpEntry& entry, const std::string& localDir, bool replacing) {
    std::string path = localDir + entry.name;
    auto fail = [&](std::string detail) {
        if (entry.detail.empty()) entry.detail = std::move(detail);
        OnFileEvent(FtpEvent::UploadFailed, entry);
        return false;
    };
    bool storRefused = false;
    if (pass.append || directUploads_) {
        if (!SendFile(pass, entry, path, entry.name, storRefused)) return fail("");
    } else {
        // Under a temporary name first: a cut upload never stands under the file's own name.
        std::string temporary = TemporaryNameFor(entry.name);
        bool confirmed = SendFile(pass, entry, path, temporary, storRefused);
        bool renamed = confirmed && RenameRemoteFile(temporary, entry.name);
        std::string refusal = LastReply();  // of the temporary name, or of its rename
        // A server that does not rename over an existing file: the old one
        // goes only now that the new one is complete beside it.
        if (confirmed && !renamed && replacing && !Control.Failed() && DeleteRemoteFile(entry.name))
            renamed = RenameRemoteFile(temporary, entry.name);
        if (!renamed) {
            // What a cut or refused upload left under the temporary name goes.
            if (!storRefused && !Control.Failed()) (void)DeleteRemoteFile(temporary);
            if (Control.Failed() || (!confirmed && !storRefused)) return fail("");
            // The temporary name was refused, or its rename: the file goes up
            // under its own name, and so does every later one when that works.
            entry.serverReply.clear();
            entry.detail.clear();
            if (!SendFile(pass, entry, path, entry.name, storRefused)) return fail("");
            directUploads_ = true;
            OnStatus(FtpEvent::RenameRefused, refusal);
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

bool FtpClient::SendFile(Pass& pass, FtpEntry& entry, const std::string& path, const std::string& remoteName,
                         bool& storRefused) {
    storRefused = false;
    auto failure = [&](std::string detail) {
        if (entry.detail.empty()) entry.detail = std::move(detail);
        return false;
    };
    // Opened for reading only: a read-only file can be sent.
    File in;
    if (in.OpenRead(path).Failed()) return failure("Unable to open file on local drive " + path);
    if (!OpenTransferChannel(entry, true)) return failure(Control.Failed() ? "No connection to the server" : "");
    OnStatus(FtpEvent::DataChannelOpen, "");

    const char* verb = pass.append ? "APPE " : "STOR ";
    int code = SendCommand(verb + remoteName) ? ReadReply(ReplyWait::Preliminary) : 0;
    if (code != 125 && code != 150) {
        if (code != 0) entry.serverReply = LastReply();
        storRefused = code >= 400;
        OnFileEvent(FtpEvent::StorRefused, entry);
        CloseDataChannel();
        return failure(code == 0 ? "No reply from the server" : "");
    }
    if (!CompleteDataChannel()) {
        CloseDataChannel();
        (void)AwaitFinalReply(TimeoutDelay());
        return failure("The data channel could not be completed");
    }

    OnFileEvent(FtpEvent::Uploading, entry);
    SetState(FtpSessionState::Transferring);
    lastProgress_ = {};
    auto start = Clock::now();
    auto deadline = start + std::chrono::seconds(ListDelay());
    int64_t sent = 0;
    std::size_t held = 0, offset = 0;  // bytes of the block read from the file, and sent of them
    bool endOfFile = false, stalled = false, broken = false;
    int finalCode = 0;
    for (;;) {
        // A verdict before the whole file was sent (it may have come with the 150): not done.
        finalCode = TakeFinalReplies(finalCode);
        if (finalCode != 0) break;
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
        SockWatch watches[2] = {{Data.Socket, false, true}, {Control.Socket, true, false}};
        if (SockPollMany(watches, 2, ms) < 0) {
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
    if (finalCode == 0) finalCode = AwaitFinalReply(endOfFile && !broken ? ListDelay() : TimeoutDelay());
    bool complete = endOfFile && !broken && !stalled && IsConfirmed(finalCode) && sent >= entry.size;
    if (complete) return true;
    if (finalCode >= 300) {
        entry.serverReply = LastReply();
        return false;
    }
    if (stalled) return failure("The server took no data for " + IntToText(ListDelay()) + " seconds");
    // The lost control connection itself is reported once, when the session ends.
    if (Control.Failed()) return failure("The connection to the server broke during the transfer");
    if (broken) return failure("The data connection broke");
    if (!endOfFile) {
        entry.serverReply = LastReply();
        return failure("The server ended the upload before the whole file was sent");
    }
    return failure("Sent " + IntToText(sent) + " of " + IntToText(entry.size) + " bytes");
}

}  // namespace tx
