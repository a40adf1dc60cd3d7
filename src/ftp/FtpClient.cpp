#include "ftp/FtpClient.h"

#include <vector>

#include "common/Crc32.h"
#include "common/FileHelpers.h"
#include "common/Strings.h"
#include "platform/FileSystem.h"

namespace tx {

namespace {

using Clock = std::chrono::steady_clock;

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

// The size of a local file, 0 when it is missing or a directory (found
// directly, never by a pattern: names may hold "*" and "?").
int64_t LocalFileSize(const std::string& path) {
    uint16_t attr = 0;
    if (platform::GetAttributes(path, attr) != 0 || (attr & platform::faDirectory)) return 0;
    int64_t size = 0;
    return platform::GetSize(path, size) == 0 ? size : 0;
}

bool IsConfirmed(int code) { return code == 226 || code == 250; }

int64_t WholeSecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
}

}  // namespace

struct FtpClient::Pass {
    TransferOptions options;
    int64_t maxSizeKb = 0;
    bool append = false;
    bool anyMatch = false;           // the listing or search found something to decide on
    bool tooDeepReported = false;
    TransferSummary summary;

    bool TooLarge(int64_t size) const { return maxSizeKb != 0 && size / 1024 > maxSizeKb; }
};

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
    if (reportFailure) OnFileEvent(FtpEvent::DataChannelFailed, entry);
    return false;
}

bool FtpClient::ReturnTo(const std::string& folder) {
    bool back = folder.empty() ? (SendCommand("CDUP") && ReadReply() / 100 == 2) : ChangeDir(folder);
    if (!back) OnStatus(FtpEvent::ChangeDirFailed, "");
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
        uint16_t attr = 0;
        if (platform::GetAttributes(semaphoreFile, attr) == 0) {
            OnStatus(FtpEvent::SemaphoreExists, semaphore);
            return pass.summary;
        }
        File flag;
        if (flag.Create(semaphoreFile) != 0 || flag.Close() != 0) {
            OnStatus(FtpEvent::SemaphoreFailed, semaphore);
            return pass.summary;
        }
    }
    auto eraseSemaphore = [&] {
        if (!semaphoreFile.empty()) (void)platform::EraseFile(semaphoreFile);
    };

    OnStatus(FtpEvent::PreparingDownload, "");
    DrainReplies();
    std::size_t slash = remotePattern.rfind('/');
    std::string directory(slash == std::string_view::npos ? std::string_view() : remotePattern.substr(0, slash));
    std::string pattern(slash == std::string_view::npos ? remotePattern : remotePattern.substr(slash + 1));
    if (!ChangeDir(directory)) {
        OnStatus(FtpEvent::ChangeDirFailed, "");
        eraseSemaphore();
        return pass.summary;
    }
    // Without a directory part the current remote directory is used; a tree
    // needs its path to come back to it after each subdirectory.
    if (directory.empty() && options.tree) directory = CurrentDir();
    DownloadDirectory(pass, directory, pattern, std::string(localDir), 0);
    if (!pass.anyMatch) OnStatus(FtpEvent::NothingToTransfer, "");
    eraseSemaphore();
    return pass.summary;
}

void FtpClient::DownloadDirectory(Pass& pass, const std::string& remoteDir, std::string_view pattern,
                                  const std::string& localDir, int depth) {
    OnStatus(FtpEvent::ReadingDirectory, "");
    RemoteListing listing;
    if (ListDirectory(listing) != ListingOutcome::Complete) OnStatus(FtpEvent::ListingFailed, "");
    unsigned kinds = pass.options.tree ? (kDirectories | kFiles) : kFiles;
    for (std::size_t i = listing.FindFrom(0, pattern, kinds); i != std::string::npos;
         i = listing.FindFrom(i + 1, pattern, kinds)) {
        const ListingEntry& found = listing.entries[i];
        pass.anyMatch = true;
        if (found.isDirectory) {
            std::string subRemote = JoinRemote(remoteDir, found.name) + "/";
            if (depth + 1 > kMaxTreeDepth) {
                if (!pass.tooDeepReported) OnStatus(FtpEvent::TreeTooDeep, subRemote);
                pass.tooDeepReported = true;
                continue;
            }
            std::string subLocal = localDir + found.name + "\\";
            (void)ForceDirectory(subLocal);
            if (ChangeDir(subRemote)) {
                DownloadDirectory(pass, subRemote, "", subLocal, depth + 1);
            } else {
                OnStatus(FtpEvent::ChangeDirFailed, "");
            }
            if (!ReturnTo(remoteDir)) return;
            continue;
        }
        FtpEntry entry;
        entry.name = found.name;
        entry.size = found.size;
        entry.download = true;
        std::string localPath = localDir + found.name;
        bool localExists = FileExists(localPath);
        int64_t localSize = LocalFileSize(localPath);
        bool unmodified = entry.size != 0 && entry.size == localSize;
        bool excluded = Excludes.Matches(found.name);
        if ((!pass.options.overwrite && localExists) || (pass.options.ifModified && unmodified) || excluded) {
            ++pass.summary.skipped;
            if (excluded)
                OnFileEvent(FtpEvent::Excluded, entry);
            else if (!pass.options.overwrite && localExists)
                OnFileEvent(FtpEvent::NotOverwriting, entry);
            else if (!pass.options.synchronise)
                OnFileEvent(FtpEvent::Unmodified, entry);
            continue;
        }
        if (entry.size == 0) {
            ++pass.summary.skipped;
            OnFileEvent(FtpEvent::ZeroBytes, entry);
            continue;
        }
        if (pass.TooLarge(entry.size)) {
            ++pass.summary.skipped;
            OnFileEvent(FtpEvent::TooLarge, entry);
            continue;
        }
        if (DownloadFile(pass, entry, localDir))
            ++pass.summary.transferred;
        else
            ++pass.summary.failed;
    }
}

bool FtpClient::DownloadFile(Pass& pass, FtpEntry& entry, const std::string& localDir) {
    std::string target = localDir + entry.name;
    // A hidden name of its own in the target folder, so the rename stays on one file system.
    std::string partial = localDir + ".tovalex-" + HexLong(static_cast<uint32_t>(Crc32OfString(entry.name))) + ".part";
    auto fail = [&](std::string detail) {
        if (entry.detail.empty()) entry.detail = std::move(detail);
        OnFileEvent(FtpEvent::DownloadFailed, entry);
        return false;
    };

    // A read-only target (or a directory of that name) is never replaced.
    uint16_t attr = 0;
    if (platform::GetAttributes(target, attr) == 0 && (attr & (platform::faReadOnly | platform::faDirectory))) {
        OnStatus(FtpEvent::LocalFileFailed, target);
        return fail("The local file " + target + " is read-only");
    }
    if (!OpenTransferChannel(entry, true)) return fail("");
    OnStatus(FtpEvent::DataChannelOpen, "");

    File out;
    if (out.Create(partial) != 0) {
        CloseDataChannel();
        OnStatus(FtpEvent::LocalFileFailed, target);
        return fail("Unable to create file on local drive " + target);
    }
    auto discard = [&] {
        (void)out.Close();
        (void)platform::EraseFile(partial);
    };

    int code = SendCommand("RETR " + entry.name) ? ReadReply(ReplyWait::Preliminary) : 0;
    int finalCode = 0;
    if (IsConfirmed(code)) {
        finalCode = code;  // the whole answer at once; the data may still be on its way
    } else if (code != 125 && code != 150) {
        if (code != 0) entry.serverReply = LastReply();
        OnFileEvent(FtpEvent::RetrRefused, entry);
        CloseDataChannel();
        discard();
        return fail(code == 0 ? "No reply from the server" : "");
    }

    OnFileEvent(FtpEvent::Downloading, entry);
    lastProgress_ = {};
    auto start = Clock::now();
    int64_t received = 0;
    // Each block goes to the temporary file; the window hears of it a few times a second at most.
    ReceiveOutcome got = ReceiveData(finalCode, ListDelay(), [&](std::string_view block) {
        if (!out.Write(block.data(), block.size())) return false;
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
    bool closed = out.Close() == 0;
    bool complete = got.dataEnded && IsConfirmed(finalCode) && received >= entry.size && !writeFailed && closed && !broken;
    if (!complete) {
        (void)platform::EraseFile(partial);
        if (finalCode >= 300) entry.serverReply = LastReply();
        if (writeFailed || !closed) return fail("Unable to write file on local drive " + target);
        if (stalled) return fail("No data for " + IntToText(ListDelay()) + " seconds");
        if (broken || Control.Failed()) return fail("Connection interrupted");
        if (finalCode >= 300) return fail("");
        return fail("Received " + IntToText(received) + " of " + IntToText(entry.size) + " bytes");
    }
    if (platform::ReplaceFile(partial, target) != 0) {
        (void)platform::EraseFile(partial);
        OnStatus(FtpEvent::LocalFileFailed, target);
        return fail("Unable to create file on local drive " + target);
    }
    OnFileEvent(FtpEvent::TransferDone, entry);
    if (pass.options.deleteSource) {
        OnFileEvent(FtpEvent::Deleting, entry);
        if (!DeleteRemoteFile(entry.name)) OnFileEvent(FtpEvent::RemoteDeleteFailed, entry);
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
    std::vector<platform::DirEntry> found =
        options.tree ? platform::FindFiles(pattern + "*.*", platform::faDirectory) : platform::FindFiles(pattern, 0);
    if (found.empty()) {
        OnStatus(FtpEvent::NothingToTransfer, "");
        return pass.summary;
    }
    pass.anyMatch = true;
    std::string localDir = LocalDirectoryOf(pattern);

    std::string directory(remoteDir);
    if (!directory.empty() && !ChangeDir(directory)) {
        bool made = options.tree && !Control.Failed() && MakeDir(directory) && ChangeDir(directory);
        if (!made) {
            OnStatus(FtpEvent::ChangeDirFailed, "");
            return pass.summary;
        }
    }
    if (directory.empty() && options.tree) directory = CurrentDir();

    std::string semaphoreName;
    if (!semaphore.empty()) {
        std::size_t cut = semaphore.find_last_of("\\/");
        semaphoreName = std::string(cut == std::string_view::npos ? semaphore : semaphore.substr(cut + 1));
        RemoteListing listing;
        ListingOutcome outcome = ListDirectory(listing);
        if (outcome != ListingOutcome::Broken && listing.Lookup(semaphoreName, kFiles)) {
            OnStatus(FtpEvent::SemaphoreExists, semaphore);
            return pass.summary;
        }
        bool stored = false;
        if (outcome != ListingOutcome::Broken) {
            FtpEntry flag;
            flag.name = semaphoreName;
            flag.download = false;
            if (OpenTransferChannel(flag, false)) {
                int code = SendCommand("STOR " + semaphoreName) ? ReadReply(ReplyWait::Preliminary) : 0;
                CloseDataChannel();
                if (code == 125 || code == 150) code = AwaitFinalReply(ListDelay());
                stored = IsConfirmed(code);
            }
        }
        if (!stored) {
            OnStatus(FtpEvent::SemaphoreFailed, semaphore);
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
        if (local.attr & platform::faDirectory) {
            if (!pass.options.tree) continue;
            std::string subRemote = JoinRemote(remoteDir, local.name) + "/";
            if (depth + 1 > kMaxTreeDepth) {
                if (!pass.tooDeepReported) OnStatus(FtpEvent::TreeTooDeep, localDir + local.name + "\\");
                pass.tooDeepReported = true;
                continue;
            }
            std::string subLocal = localDir + local.name + "\\";
            if (ChangeDir(subRemote) || (!Control.Failed() && MakeDir(subRemote) && ChangeDir(subRemote))) {
                UploadEntries(pass, platform::FindFiles(subLocal + "*.*", platform::faDirectory), subLocal, subRemote,
                              depth + 1);
            } else {
                OnStatus(FtpEvent::ChangeDirFailed, "");
            }
            if (!ReturnTo(remoteDir)) return;
            continue;
        }
        FtpEntry entry;
        entry.name = local.name;
        entry.size = local.size;
        entry.download = false;
        std::string localPath = localDir + local.name;
        entry.date = GetFileDate(localPath);
        if (pass.TooLarge(entry.size)) {
            ++pass.summary.skipped;
            OnFileEvent(FtpEvent::TooLarge, entry);
            continue;
        }
        bool remoteExists = false, unmodified = false;
        if (pass.options.ifModified || !pass.options.overwrite) {
            if (!listed) {
                outcome = ListDirectory(listing);
                listed = true;
            }
            if (outcome == ListingOutcome::Broken) {
                // Whether the file is there cannot be known: it is not risked.
                entry.detail = "Unable to read the remote directory";
                ++pass.summary.failed;
                OnFileEvent(FtpEvent::UploadFailed, entry);
                continue;
            }
            if (const ListingEntry* remote = listing.Lookup(local.name, kFiles)) {
                remoteExists = true;
                unmodified = remote->size != 0 && remote->size == entry.size;
            }
        }
        bool excluded = Excludes.Matches(local.name);
        if ((!pass.options.overwrite && remoteExists) || (pass.options.ifModified && remoteExists && unmodified) ||
            excluded) {
            ++pass.summary.skipped;
            if (excluded)
                OnFileEvent(FtpEvent::Excluded, entry);
            else if (!pass.options.overwrite)
                OnFileEvent(FtpEvent::NotOverwriting, entry);
            else
                OnFileEvent(FtpEvent::Unmodified, entry);
            continue;
        }
        if (UploadFile(pass, entry, localDir))
            ++pass.summary.transferred;
        else
            ++pass.summary.failed;
    }
}

bool FtpClient::UploadFile(Pass& pass, FtpEntry& entry, const std::string& localDir) {
    std::string path = localDir + entry.name;
    auto fail = [&](std::string detail) {
        if (entry.detail.empty()) entry.detail = std::move(detail);
        OnFileEvent(FtpEvent::UploadFailed, entry);
        return false;
    };
    // Opened for reading only: a read-only file can be sent.
    File in;
    if (in.OpenRead(path) != 0) return fail("Unable to open file on local drive " + path);
    if (!OpenTransferChannel(entry, true)) return fail("");
    OnStatus(FtpEvent::DataChannelOpen, "");

    const char* verb = pass.append ? "APPE " : "STOR ";
    int code = SendCommand(verb + entry.name) ? ReadReply(ReplyWait::Preliminary) : 0;
    if (code != 125 && code != 150) {
        if (code != 0) entry.serverReply = LastReply();
        OnFileEvent(FtpEvent::StorRefused, entry);
        CloseDataChannel();
        return fail(code == 0 ? "No reply from the server" : "");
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
    // Closing the data connection ends the file for the server; then its verdict.
    CloseDataChannel();
    if (finalCode == 0) finalCode = AwaitFinalReply(endOfFile && !broken ? ListDelay() : TimeoutDelay());
    bool complete = endOfFile && !broken && !stalled && IsConfirmed(finalCode) && sent >= entry.size;
    if (!complete) {
        if (finalCode >= 300) {
            entry.serverReply = LastReply();
            return fail("");
        }
        if (stalled) return fail("The server took no data for " + IntToText(ListDelay()) + " seconds");
        if (broken || Control.Failed()) return fail("Connection interrupted");
        if (!endOfFile) {
            entry.serverReply = LastReply();
            return fail("The server ended the upload before the whole file was sent");
        }
        return fail("Sent " + IntToText(sent) + " of " + IntToText(entry.size) + " bytes");
    }
    OnFileEvent(FtpEvent::TransferDone, entry);
    if (pass.options.deleteSource) {
        OnFileEvent(FtpEvent::Deleting, entry);
        if (platform::EraseFile(path) != 0) OnFileEvent(FtpEvent::LocalDeleteFailed, entry);
    }
    return true;
}

}  // namespace tx
