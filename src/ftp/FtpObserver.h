#pragma once
// What the FTP client tells whoever watches it: every step of the session
// and the transfers as an event (FtpEvent), the file it concerns
// (FtpEntry), and the progress of the file being moved. The client writes
// no message itself; the runner gives it an FtpProgressReporter, which
// turns the events into window and job-log lines, and tests give it a
// recorder.
#include <cstdint>
#include <string>
#include <string_view>

namespace tx {

// The events of the client: status events go to OnStatus with a text, file
// events to OnFileEvent with the entry. The numbers are the event codes the
// robot has always used (25 is unused); 35 and above were added for the
// safety of the users' files and for the servers of today.
enum class FtpEvent : uint8_t {
    Connecting = 0,            // status, text = try number: before each login try
    Connected = 1,             // status: the greeting 220 was read
    ConnectFailed = 2,         // status, text = why no connection ("connection refused"; empty: no 220 greeting)
    Downloading = 3,           // file: data is about to flow from the server
    NothingToTransfer = 4,     // status: no file matched the pattern
    ReadingDirectory = 5,      // status: before the listing of a download
    DataChannelFailed = 6,     // file: no data channel after three tries
    UserRejected = 7,          // status: USER answered with neither 331, 230 nor 530
    PasswordRejected = 8,      // status: PASS not answered with 230
    RetrRefused = 9,           // file: RETR not answered with 125, 150 or 226
    LocalFileFailed = 10,      // status: the local file cannot be created
    StorRefused = 11,          // file: STOR or APPE not answered with 125 or 150
    ChangeDirFailed = 12,      // status: a remote directory cannot be entered (or made)
    SendingUser = 13,          // status: before USER
    SendingPassword = 14,      // status: before PASS
    LoggedIn = 15,             // status: the server said 230
    PreparingDownload = 16,    // status: a download starts
    LoginFailed = 17,          // status: after a rejected user or password
    Unmodified = 18,           // file: skipped, unchanged at the destination
    Uploading = 19,            // file: data is about to flow to the server
    PreparingUpload = 20,      // status: an upload starts
    Deleting = 21,             // file: the source goes after a confirmed transfer
    TransferDone = 22,         // file: the transfer is confirmed; seconds and bytesMoved set
    ZeroBytes = 23,            // file: an empty remote file is skipped
    ConnectionLost = 24,       // status: the session ends with its control connection failed
    DownloadFailed = 26,       // file: not downloaded; detail tells why
    UploadFailed = 27,         // file: not uploaded; detail tells why
    OpeningDataChannel = 28,   // status, text = try number: before each data-channel try
    DataChannelOpen = 29,      // status: the data channel of a transfer is connected
    NotLoggedIn = 30,          // status: USER answered with 530
    NotOverwriting = 31,       // file: skipped, exists at the destination, no OVERWRITE
    Excluded = 32,             // file: skipped, the name matches an exclusion pattern
    SemaphoreExists = 33,      // status, text = the semaphore as given: nothing is transferred
    TooLarge = 34,             // file: skipped, larger than MAXSIZE
    LocalDeleteFailed = 35,    // file: DELETE after an upload, but the local file cannot be erased
    SemaphoreFailed = 36,      // status, text = the semaphore as given: it cannot be made or checked
    TreeTooDeep = 37,          // status, text = the directory not entered (64 levels reached)
    ListingFailed = 38,        // status: a remote directory could not be listed whole
    RemoteDeleteFailed = 39,   // file: DELETE after a download, but the server refused DELE
    SecureFailed = 40,         // status, text = why: the login could not be made secure (FTPS)
    ListingUnread = 41,        // status, text = the count: listing lines in a form the robot cannot read
    RenameRefused = 42,        // status, text = the server's refusal: an upload is sent again under its own name
    LinkNotFollowed = 43,      // status, text = the local or remote path: a link to a folder, or out of the tree, is passed over
    TemporaryNameRefused = 44,  // status, text = the refusal: files go up under their own names, none replaced
    SemaphoreUnguarded = 45,    // status, text = the semaphore as given: no lock folder; the file alone guards
};

// One file, remote (from a listing) or local (an upload), as the events see it.
struct FtpEntry {
    std::string name;          // without any path
    bool isDirectory = false;
    int64_t size = 0;          // listed size (download) or local size (upload)
    uint32_t date = 0;         // packed DOS date and time of a local file; 0 for remote entries
    bool download = true;      // the direction of the transfer that reports it
    int64_t seconds = 0;       // whole seconds of the transfer (TransferDone)
    int64_t bytesMoved = 0;    // bytes that actually moved (TransferDone, failures)
    std::string serverReply;   // the reply that made a transfer fail; empty when none did
    std::string detail;        // why a transfer failed, in plain words; empty when the reply says it
};

// Receives the client's events, on the thread that runs the client.
class FtpObserver {
public:
    // A step of the session; text carries a try number, a name or a reason
    // where the event names one. lastReply is the final line of the reply to
    // the session's last command as it came (the password not yet masked);
    // empty when that command got none, and then, for an event without a
    // text of its own, text says why: the connection's own failure.
    virtual void OnStatus(FtpEvent event, std::string_view text, std::string_view lastReply) = 0;
    // Something about one file.
    virtual void OnFileEvent(FtpEvent event, const FtpEntry& entry) = 0;
    // Progress of the file being moved, 0 to 100; -1 when the transfer has ended.
    virtual void OnProgress(double percent) = 0;
    // Bytes received of a file of unknown size; -1 when the transfer has ended.
    virtual void OnReceived(int64_t bytes) = 0;

protected:
    ~FtpObserver() = default;
};

// An observer that lets every event pass (a client that only moves files).
class SilentFtpObserver final : public FtpObserver {
public:
    void OnStatus(FtpEvent, std::string_view, std::string_view) override {}
    void OnFileEvent(FtpEvent, const FtpEntry&) override {}
    void OnProgress(double) override {}
    void OnReceived(int64_t) override {}
};

}  // namespace tx
