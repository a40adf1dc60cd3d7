#pragma once
// File and tree transfers of the FTP client: Download copies the remote
// files that match a pattern into a local directory, Upload the local files
// that match a pattern into a remote directory. Both decide file by file
// with DecideTransfer (TransferDecision.h), move the data over a binary
// data channel (three tries, numbered 1 to 3), can delete the source, walk
// trees and keep two runs apart with a semaphore file. Every step is an
// event (FtpObserver.h); what the call achieved is its TransferSummary.
//
// What protects the users' files:
// - A download is complete only when the data connection has ended and the
//   final reply is 226 or 250, and, where the server stated the file's size
//   when it started sending ("150 ... (3111 bytes)"), at least that many
//   bytes arrived. A listed size decides what to transfer (IFMOD, MAXSIZE,
//   empty files), never whether a transfer is whole: a listing may be
//   older than the file or count it otherwise. The bytes go through a file
//   sink below the line's local folder (platform/FileSink.h): a temporary
//   file beside the target, which replaces it in one rename only then; a
//   failed download leaves an earlier copy as it was, and no name or link
//   written in the listing or on the way leads a file outside that folder.
// - An upload goes to a temporary name in the target folder
//   (".tovalex-XXXXXXXX.part") and is renamed (RNFR, RNTO) to its own name
//   only once the server's final reply to STOR, read after the data
//   connection was closed, is 226 or 250: a cut upload never stands under
//   the file's name. A server that cannot keep or rename such a file gets
//   the files under their own names from then on (said once).
// - An upload that must not replace a file decides from a listing it has
//   read: when the remote folder cannot be listed, or its listing not read
//   whole, such a file is not sent (the failure is reported).
// - DELETE follows only a confirmed transfer. A read-only local file is
//   uploaded (it is opened for reading only) but not erased
//   (LocalDeleteFailed).
// - A local semaphore is made exclusively (two runs started together cannot
//   both make it) and removed only by the run that made it. A remote
//   semaphore is checked in a listing read whole; when the folder cannot be
//   listed the line ends there.
// - Local trees are walked without following links out: a link to a file
//   inside the named source folder is uploaded as that file, a link to a
//   folder is not entered, a link to anything outside is not read
//   (LinkNotFollowed); nothing outside the source folder is read or deleted.
//   A remote link that leads to a folder is not entered either
//   (LinkNotFollowed, once per link, not a failure); one to a file is
//   downloaded as that file.
// - Trees never enter "." or ".."; below 64 levels nothing is entered
//   (TreeTooDeep, once per call).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/FtpSession.h"
#include "job/TransferLine.h"
#include "platform/DestinationFolder.h"
#include "platform/FileSystem.h"

namespace tx {

// What one Download or Upload call did. The runner decides the job's exit
// status from it: anything failed or left undone counts.
struct TransferSummary {
    int transferred = 0;  // files confirmed
    int failed = 0;       // files that were to move and did not
    int skipped = 0;      // files passed over (exists, unmodified, excluded, empty, too large)
    // Other things the line asked for that did not happen: a folder not
    // entered, made or read, a listing not understood, a semaphore not
    // made or checked, a source DELETE could not remove, a tree too deep.
    int problems = 0;

    bool AllDone() const { return failed == 0 && problems == 0; }
    TransferSummary& operator+=(const TransferSummary& other);
};

// Deeper directory levels of a tree are not entered.
inline constexpr int kMaxTreeDepth = 64;

// The temporary name an upload of `name` goes to, in the same remote
// folder: the one scheme of the robot's temporary files
// (platform::IsTemporaryFileName), the same for every upload of that name,
// so a later run's upload replaces what a cut one left.
std::string TemporaryNameFor(std::string_view name);

class FtpClient : public FtpSession {
public:
    using FtpSession::FtpSession;

    // Downloads the remote files matching `remotePattern` (a wildcard
    // pattern, optionally after a directory path up to its last "/"; without
    // a directory part the current remote directory is used) into
    // `localDir` (ending in "\"). maxSizeKb 0: no limit. semaphore: a local
    // file that must not exist, made for the time of the download; when it
    // exists (SemaphoreExists) or cannot be made (SemaphoreFailed) nothing
    // is transferred. A listing that gives no matching file but holds lines
    // the robot cannot read is a failure, not "nothing to transfer".
    TransferSummary Download(std::string_view remotePattern, std::string_view localDir, const TransferOptions& options,
                             int64_t maxSizeKb, std::string_view semaphore);
    // Uploads the local files matching `localPattern` (with options.tree: a
    // local directory) into `remoteDir` (ending in "/", or empty for the
    // current remote directory). semaphore: its name after the last "\" is
    // a remote file in the target directory that must not exist; it is
    // stored empty for the time of the upload and deleted at its end. With
    // `append`, APPE is sent instead of STOR (to the file's own name).
    TransferSummary Upload(std::string_view localPattern, std::string_view remoteDir, const TransferOptions& options,
                           int64_t maxSizeKb, std::string_view semaphore, bool append = false);

private:
    struct Pass;  // the state of one Download or Upload call

    // localDir: the folder as messages name it; below: the same folder
    // relative to the line's local folder ("" at the top, "sub/" below).
    void DownloadDirectory(Pass& pass, const std::string& remoteDir, std::string_view pattern,
                           const std::string& localDir, const std::string& below, int depth);
    void UploadEntries(Pass& pass, const std::vector<platform::DirEntry>& found, const std::string& localDir,
                       const std::string& remoteDir, int depth);
    // Back in `folder` after one of its subfolders: by its path, or one level
    // up (CDUP) when its path is not known (empty). False, with
    // ChangeDirFailed reported, when the server refused: the walk of that
    // folder ends there.
    bool ReturnTo(Pass& pass, const std::string& folder);
    // Whether the remote link `name` in `folder` (the current remote
    // directory; "" when its path is not known) leads to a folder: CWD into
    // it, and back. nullopt when the way back failed (the walk of `folder`
    // ends) or the control connection broke.
    std::optional<bool> LeadsToFolder(const std::string& name, const std::string& folder);
    // One file each; true when the transfer was confirmed.
    // there: what stands at the target now (nullopt: nothing).
    bool DownloadFile(Pass& pass, FtpEntry& entry, const std::string& localDir, const std::string& below,
                      const std::optional<platform::EntryStatus>& there);
    bool UploadFile(Pass& pass, FtpEntry& entry, const std::string& localDir, bool replacing);
    // STOR (or APPE) of the local file under `remoteName` and the server's
    // verdict; true when it was confirmed. storRefused: STOR itself was
    // refused (nothing was sent).
    bool SendFile(Pass& pass, FtpEntry& entry, const std::string& path, const std::string& remoteName,
                  bool& storRefused);
    // Up to three tries, each reported with its number. False after
    // DataChannelFailed was reported.
    bool OpenTransferChannel(FtpEntry& entry, bool reportFailure);
    void ReportProgress(int64_t done, int64_t size, bool force);
    // A status event that means the line did not do all it asked (counted as a problem).
    void Problem(Pass& pass, FtpEvent event, std::string_view text = {});

    std::chrono::steady_clock::time_point lastProgress_{};
    // The server kept no temporary upload name or refused to rename it:
    // files go up under their own names for the rest of the session.
    bool directUploads_ = false;
};

}  // namespace tx
