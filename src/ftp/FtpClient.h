#pragma once
// File and tree transfers of the FTP client: Download copies the remote
// files that match a pattern into a local directory, Upload the local files
// that match a pattern into a remote directory. Both decide file by file
// (exists at the destination, IFMOD by size, exclusion patterns, MAXSIZE,
// empty files), move the data over a binary passive data channel (three
// tries, numbered 1 to 3), can delete the source, walk trees and keep two
// runs apart with a semaphore file. Every step is an event (FtpEvent).
//
// What protects the users' files:
// - A download is complete only when the data connection has ended, the
//   final reply is 226 or 250 and at least the listed size has arrived
//   (bytes past it are kept). The bytes go to a hidden temporary file in the
//   target folder, which replaces the target in one rename only then; a
//   failed download removes it and leaves an earlier copy as it was.
// - An upload is done only when the server's final reply to STOR/APPE,
//   read after the data connection was closed, is 226 or 250.
// - DELETE follows only a confirmed transfer. A read-only local file is
//   uploaded (it is opened for reading only) but not erased
//   (LocalDeleteFailed).
// - Trees never enter "." or ".."; below 64 levels nothing is entered
//   (TreeTooDeep, once per call).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/FtpSession.h"
#include "job/TransferLine.h"
#include "platform/FileSystem.h"

namespace tx {

// What one Download or Upload call did, for the caller's information.
struct TransferSummary {
    int transferred = 0;  // files confirmed
    int failed = 0;       // files that failed
    int skipped = 0;      // files passed over (exists, unmodified, excluded, empty, too large)
};

// Deeper directory levels of a tree are not entered.
inline constexpr int kMaxTreeDepth = 64;

class FtpClient : public FtpSession {
public:
    using FtpSession::FtpSession;

    // Downloads the remote files matching `remotePattern` (a wildcard
    // pattern, optionally after a directory path up to its last "/"; without
    // a directory part the current remote directory is used) into
    // `localDir` (ending in "\"). maxSizeKb 0: no limit. semaphore: a local
    // file that must not exist, created empty for the time of the download;
    // when it cannot be created nothing is transferred (SemaphoreFailed).
    TransferSummary Download(std::string_view remotePattern, std::string_view localDir, const TransferOptions& options,
                             int64_t maxSizeKb, std::string_view semaphore);
    // Uploads the local files matching `localPattern` (with options.tree: a
    // local directory) into `remoteDir` (ending in "/", or empty for the
    // current remote directory). semaphore: its name after the last "\" is
    // a remote file in the target directory that must not exist; it is
    // stored empty for the time of the upload and deleted at its end. With
    // `append`, APPE is sent instead of STOR.
    TransferSummary Upload(std::string_view localPattern, std::string_view remoteDir, const TransferOptions& options,
                           int64_t maxSizeKb, std::string_view semaphore, bool append = false);

private:
    struct Pass;  // the state of one Download or Upload call

    void DownloadDirectory(Pass& pass, const std::string& remoteDir, std::string_view pattern,
                           const std::string& localDir, int depth);
    void UploadEntries(Pass& pass, const std::vector<platform::DirEntry>& found, const std::string& localDir,
                       const std::string& remoteDir, int depth);
    // Back in `folder` after one of its subfolders: by its path, or one level
    // up (CDUP) when its path is not known (empty). False, with
    // ChangeDirFailed reported, when the server refused: the walk of that
    // folder ends there.
    bool ReturnTo(const std::string& folder);
    // One file each; true when the transfer was confirmed.
    bool DownloadFile(Pass& pass, FtpEntry& entry, const std::string& localDir);
    bool UploadFile(Pass& pass, FtpEntry& entry, const std::string& localDir);
    // Up to three tries, each reported with its number. False after
    // DataChannelFailed was reported.
    bool OpenTransferChannel(FtpEntry& entry, bool reportFailure);
    void ReportProgress(int64_t done, int64_t size, bool force);

    std::chrono::steady_clock::time_point lastProgress_{};
};

}  // namespace tx
