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
//   the file's name, and what it left under the temporary name is deleted
//   while the session can still be used (also after a stop signal, within
//   the grace of platform/StopRequest.h).
// - The remote file is never deleted to make room. When the server will
//   not rename (RNFR refused: never asked again this session) or not over
//   the file (RNTO refused), the file is sent again under its own name
//   while the whole copy stands under the temporary name, which goes only
//   once the second copy is confirmed; when that STOR is refused the old
//   file stays. A server that refuses the temporary name gets a file under
//   its own name only when a listing shows that no such file is there.
// - An upload that must not replace a file decides from a listing it has
//   read: when the remote folder cannot be listed, or its listing not read
//   whole, such a file is not sent (the failure is reported).
// - DELETE follows only a confirmed transfer. A read-only local file is
//   uploaded (it is opened for reading only) but not erased
//   (LocalDeleteFailed).
// - A local semaphore is made exclusively (two runs started together cannot
//   both make it) and removed only by the run that made it. A remote
//   semaphore is checked in a listing read whole; when the folder cannot be
//   listed the line ends there. Beside it a lock folder ("NAME.lock") is
//   made with MKD, which fails on every server when the folder exists: of
//   two runs that list the folder together only the one that makes it goes
//   on. A server that lets no folder be made leaves the file alone to guard
//   (SemaphoreUnguarded).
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
#include <optional>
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
// The lock folder made beside an upload semaphore of that name: "NAME.lock".
std::string SemaphoreLockName(std::string_view semaphoreName);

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
    // stored empty for the time of the upload and deleted at its end, and
    // its lock folder (SemaphoreLockName) made before it and removed after.
    // With `append`, APPE is sent instead of STOR (to the file's own name).
    // After a stop request no further file is started.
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
    // Whether the remote link `name` in the current remote directory leads
    // to a folder: CWD into it, and back by the directory's absolute path
    // (PWD). True, without trying, when PWD tells no path. nullopt when the
    // way back failed (the walk of the directory ends) or the control
    // connection broke.
    std::optional<bool> LeadsToFolder(const std::string& name);
    // One file each; true when the transfer was confirmed.
    // there: what stands at the target now (nullopt: nothing).
    bool DownloadFile(Pass& pass, FtpEntry& entry, const std::string& localDir, const std::string& below,
                      const std::optional<platform::EntryStatus>& there);
    // destinationExists: what the listing said of the target (nullopt: not listed).
    bool UploadFile(Pass& pass, FtpEntry& entry, const std::string& localDir, std::optional<bool> destinationExists);
    // What a STOR (or APPE) came to.
    enum class SendOutcome {
        Confirmed,  // the whole file was sent and the server confirmed it
        NotSent,    // nothing reached the server: the local file, the data channel or the connection failed
        Refused,    // the server refused the STOR: the remote name was not touched
        Cut,        // the STOR began and did not end whole: the remote name may hold a part
    };
    // STOR (or APPE) of the local file under `remoteName` and the server's
    // verdict. A stop request ends the sending (Cut).
    SendOutcome SendFile(Pass& pass, FtpEntry& entry, const std::string& path, const std::string& remoteName);
    // Upload of a file whose temporary copy stands whole on the server but
    // could not be renamed: a second copy under its own name, the temporary
    // one removed once that is confirmed.
    bool SendAgainUnderOwnName(Pass& pass, FtpEntry& entry, const std::string& path, const std::string& temporary,
                               bool mayExist);
    // Deletes a remote file that an unfinished upload left, when the session
    // can still be used; after a stop request the wait is bounded.
    void RemoveLeftover(const std::string& name);
    // The wait for a reply while tidying: the time left of the stop grace
    // after a stop request, else 0 (the reply time-out).
    int TidyingSeconds() const;
    // Whether the target may exist, from a fresh listing when the caller had none.
    std::optional<bool> LookUpTarget(const std::string& name, std::optional<bool> known);
    // Up to three tries, each reported with its number. False after
    // DataChannelFailed was reported.
    bool OpenTransferChannel(FtpEntry& entry, bool reportFailure);
    void ReportProgress(int64_t done, int64_t size, bool force);
    // A status event that means the line did not do all it asked (counted as a problem).
    void Problem(Pass& pass, FtpEvent event, std::string_view text = {});

    std::chrono::steady_clock::time_point lastProgress_{};
    // RNFR was refused: no rename is asked for again this session.
    bool renameRefused_ = false;
    // Said once a session: the rename, the temporary name refused.
    bool renameRefusalSaid_ = false;
    bool temporaryRefusalSaid_ = false;
};

}  // namespace tx
