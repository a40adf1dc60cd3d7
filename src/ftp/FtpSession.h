#pragma once
// The FTP client's control session: connecting and logging in with tries
// and pauses, reading replies, the simple commands (TYPE, PASV, CWD, MKD,
// PWD, DELE, QUIT), passive data channels and directory listings.
//
// Replies are read whole (RFC 959 4.2) through FtpReplyReader: a reply of
// several lines counts once, by its final line, and a reply that arrives in
// pieces is waited for. Any complete reply answers the command it follows,
// so a code the command does not expect is returned at once; the callers
// decide success by the codes of ReplyMeansSuccess. A command that gets no
// complete reply within the reply time-out leaves the control connection
// failed, for good (every later command fails at once).
//
// The data channel goes to the control connection's peer, on the port of
// the 227 reply; the address the reply names is only logged. The password
// never reaches the debug log ("S PASS ****"); wherever else it stands, in a
// command's path or a server's reply, the debug log shows "****".
//
// Every wait sleeps in poll, on the data and the control connection together
// where both matter. The delays are settings of each session.
//
// The session reports what it does through four virtual operations that a
// descendant (FtpProgressClient) turns into lines; it writes no message
// itself.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ExclusionList.h"
#include "ftp/FtpReply.h"
#include "ftp/ListingParser.h"
#include "net/TcpConnection.h"

namespace tx {

// The events of the client, with the operation that reports them: status
// events go to OnStatus with a text, file events to OnFileEvent with the
// entry. The numbers are the event codes the robot has always used (25 is
// unused); 35 and above are events added for the safety of the users' files.
enum class FtpEvent : uint8_t {
    Connecting = 0,            // status, text = try number: before each login try
    Connected = 1,             // status: the greeting 220 was read
    ConnectFailed = 2,         // status: no connection, or no 220 greeting
    Downloading = 3,           // file: data is about to flow from the server
    NothingToTransfer = 4,     // status: no file matched the pattern
    ReadingDirectory = 5,      // status: before the LIST of a download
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
    Unmodified = 18,           // file: skipped, same size at the destination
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
    SemaphoreFailed = 36,      // status, text = the semaphore as given: it cannot be created
    TreeTooDeep = 37,          // status, text = the directory not entered (64 levels reached)
    ListingFailed = 38,        // status: a remote directory could not be listed whole
    RemoteDeleteFailed = 39,   // file: DELETE after a download, but the server refused DELE
};

// The named states of the control session; each change is traced in the
// debug log ("* state NAME"), except the step from Ready to AwaitingReply
// and back, which the "S" and "R" lines of every command show.
enum class FtpSessionState {
    Closed,            // no control connection
    Connecting,        // opening the control connection
    AwaitingGreeting,  // connected, waiting for 220
    SendingUser,       // USER sent, waiting for its reply
    SendingPassword,   // PASS sent, waiting for its reply
    Ready,             // logged in, no command outstanding
    AwaitingReply,     // a command was sent, its reply is outstanding
    Transferring,      // a data channel carries a listing or a file
    Broken,            // the control connection failed: every command fails at once
};

const char* StateName(FtpSessionState state);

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

// Kinds a listing search accepts (bits of a file-attribute mask).
inline constexpr unsigned kDirectories = 16;
inline constexpr unsigned kFiles = 32;  // links count as files

// The entries of one LIST, in the order of the lines.
class RemoteListing {
public:
    std::vector<ListingEntry> entries;

    // The index of the first entry at or after `from` whose name matches
    // the wildcard pattern (WildMatch, without regard to case; an empty
    // pattern matches every name) and whose kind is in `kinds`; npos when none.
    std::size_t FindFrom(std::size_t from, std::string_view pattern, unsigned kinds) const;
    // The first entry of a kind in `kinds` whose name equals `name` without
    // regard to ASCII case; null when none.
    const ListingEntry* Lookup(std::string_view name, unsigned kinds) const;
};

// How a listing ended.
enum class ListingOutcome {
    Complete,  // the data ended and the server confirmed it (226 or 250)
    Refused,   // LIST was answered with an error: nothing was listed
    Broken,    // no data channel, no reply, an error during the data, a stall: entries may be missing
};

// Which reply codes count as success for a command ("" is the greeting).
// Commands without an entry have none: false.
bool ReplyMeansSuccess(std::string_view command, int code);

class FtpSession {
public:
    // debugLog: the TCP/IP debug log of the control connection; empty for none.
    explicit FtpSession(std::string_view debugLog = {});
    virtual ~FtpSession();  // closes both connections, reporting nothing
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Ends the session: reports ConnectionLost when it was logged in and its
    // control connection has failed, then closes both connections.
    void End();

    // Seconds a listing or a transfer may go without data (0: 300).
    void SetListDelay(int seconds) { listDelay_ = seconds > 0 ? seconds : 300; }
    // Seconds a listing waits for its first data (0: 5); also the grace for
    // a final reply after the robot ended a data channel itself.
    void SetTimeoutDelay(int seconds) { timeoutDelay_ = seconds > 0 ? seconds : 5; }
    // Seconds a command waits for its reply, and a connect for its answer (0: 120).
    void SetReplyTimeout(int seconds) { Control.SetTimeout(seconds); }
    int ListDelay() const { return listDelay_; }
    int TimeoutDelay() const { return timeoutDelay_; }

    // Logs in with up to `tries` tries (0 counts as 1), each on a fresh
    // connection, pausing `pauseSeconds` (0 counts as 3) after every failed
    // try, the last one too. True when the server said 230.
    [[nodiscard]] bool Login(std::string_view host, std::string_view user, std::string_view password, uint16_t port,
                             uint16_t tries, uint16_t pauseSeconds);

    // Reads and discards the replies that have arrived (a safety net: every
    // command reads its own reply).
    void DrainReplies();
    // TYPE I (binary) or TYPE A, unless that type is already in force. True on 200.
    [[nodiscard]] bool SetType(bool binary);
    // PASV and a connection to the control peer on the 227 port. False when
    // TYPE or PASV is refused, the reply cannot be read (numbers above 255,
    // port 0), or the connection fails.
    [[nodiscard]] bool OpenDataChannel(bool binary);
    void CloseDataChannel();
    // CWD (a last "/" removed unless the path is "/"; an empty path sends
    // nothing and is true). A refused CWD still counts when PWD shows a
    // directory that ends with the path; when it does not, LastReply() is
    // the CWD's refusal.
    [[nodiscard]] bool ChangeDir(std::string_view path);
    [[nodiscard]] bool MakeDir(std::string_view path);  // MKD, true on 257
    std::string CurrentDir();                          // PWD's quoted path; empty on failure
    [[nodiscard]] bool DeleteRemoteFile(std::string_view name);  // DELE, true on 250
    void Quit();                                        // QUIT; the reply is not awaited

    // Lists the current remote directory (LIST over an ASCII data channel,
    // three tries) into `listing`. Entries that arrived stay in the listing
    // whatever the outcome.
    ListingOutcome ListDirectory(RemoteListing& listing);
    // 16 when the path names a directory, 32 a file, 0 when not found. Changes
    // to the directory part first (the server stays there); a path ending in
    // "/" is a directory when it can be entered.
    unsigned RemoteType(std::string_view path);

    // The last reply's final line as the server sent it (read by the
    // session itself, so not masked: whoever writes it out masks it).
    const std::string& LastReply() const { return lastReply_; }
    const std::string& HostName() const { return hostName_; }
    FtpSessionState State() const { return state_; }
    bool ControlFailed() const { return Control.Failed(); }

    // Exclusion patterns of the assignment; the runner fills them.
    ExclusionList Excludes;

    // The text with the password of the last Login masked (SecretMask.h).
    std::string Masked(std::string_view text) const;

protected:
    virtual void OnStatus(FtpEvent, std::string_view) {}
    virtual void OnFileEvent(FtpEvent, const FtpEntry&) {}
    virtual void OnProgress(double) {}  // 0..100; -1 when the transfer has ended
    virtual void OnReceived(int64_t) {}  // bytes of a file of unknown size; -1 at the end

    // What the wait for a reply found.
    enum class ReplyWait {
        Preliminary,  // a 1xx reply is the answer too (LIST, RETR, STOR, APPE)
        Final,        // 1xx replies are passed over (logged) and the wait goes on
    };

    // Sends a command (logged "S ..."), after discarding left-over replies.
    bool SendCommand(std::string_view line);
    // Waits up to `seconds` (0: the reply time-out) for the next complete
    // reply and returns its code; LastReply() holds its final line. 0 when
    // none came (the control connection is then failed).
    int ReadReply(ReplyWait wait = ReplyWait::Final, int seconds = 0);
    // Takes the bytes that have arrived on the control connection into the
    // reply reader. False (and failed) when the peer closed or the reader
    // met text that is no reply.
    bool PumpControl();
    // The next complete reply already read, logged; its code, or 0 when none.
    int TakeReply();
    // Takes every complete reply already read (logged): the code of the last
    // final one (200 and above), or `finalCode` as given when none was final.
    int TakeFinalReplies(int finalCode);
    // Waits for the final reply of a transfer or listing whose data channel
    // is closed; its code, or 0 when none came (the control connection is
    // then failed, or was already).
    int AwaitFinalReply(int seconds);

    // Why ReceiveData stopped.
    enum class ReceiveStop {
        Answered,     // the data ended and a final reply came, or a reply of 300 and above came first
        Stalled,      // neither data nor its end came within the time allowed
        Broken,       // the data connection or the wait failed, or the control connection ended without a verdict
        SinkRefused,  // the sink could not take a block
    };
    // What ReceiveData found.
    struct ReceiveOutcome {
        ReceiveStop stop = ReceiveStop::Answered;
        bool dataEnded = false;  // the server closed the data connection
        int finalCode = 0;       // the final reply's code; 0 when none came yet
    };
    // Takes one block of the data connection as it arrives; false stops the
    // receiving (SinkRefused).
    using DataSink = std::function<bool(std::string_view block)>;
    // Receives what the server sends on the open data channel after its
    // preliminary reply to LIST or RETR (`finalCode`: a final reply that came
    // before, else 0), handing each block to `sink`. Sleeps in poll on the
    // data and control connections together and takes replies as they come,
    // also those that arrived in the same read as the preliminary one. The
    // first data (or the end) may take `firstDataSeconds`, every later block
    // (or the end) the list delay. A final reply before the data's end waits
    // for the end; a reply of 300 and above ends at once. The data channel
    // is left open: the caller closes it and, when finalCode is still 0,
    // awaits the verdict (AwaitFinalReply).
    ReceiveOutcome ReceiveData(int finalCode, int firstDataSeconds, const DataSink& sink);
    void SetState(FtpSessionState state);
    // Marks the control connection failed (for good).
    void Break();

    TcpConnection Control;
    TcpConnection Data;
    std::vector<char> buffer_;  // one receive or send block of the data channel

private:
    bool LoginTry(std::string_view host, std::string_view user, std::string_view password, uint16_t port);

    FtpReplyReader reader_;
    std::string lastReply_;
    std::string hostName_;
    std::string secret_;  // the password of the last Login, masked wherever it would be written
    int transferType_ = 0;  // 0 ASCII (the server's initial type), 1 binary
    int listDelay_ = 300;
    int timeoutDelay_ = 5;
    bool loggedIn_ = false;
    FtpSessionState state_ = FtpSessionState::Closed;
};

// Milliseconds from now until `deadline`, at least 0.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline);

// The size of a data block: reads and writes of at least 64 KiB.
inline constexpr std::size_t kDataBlock = 256 * 1024;

}  // namespace tx
