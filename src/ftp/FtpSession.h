#pragma once
// The FTP client's control session: connecting and logging in with tries
// and pauses (over IPv4 or IPv6, optionally secured with explicit TLS),
// reading replies, the simple commands (TYPE, CWD, MKD, PWD, DELE, RNFR and
// RNTO, QUIT), data channels and directory listings.
//
// Replies are read whole (RFC 959 4.2) through FtpReplyReader: a reply of
// several lines counts once, by its final line, and a reply that arrives in
// pieces is waited for. Any complete reply answers the command it follows,
// so a code the command does not expect is returned at once; the callers
// decide success by the codes of ReplyMeansSuccess. A command that gets no
// complete reply within the reply time-out leaves the control connection
// failed, for good (every later command fails at once).
//
// After the login the session asks FEAT what the server offers: a server
// that offers MLST is listed with MLSD (exact sizes, kinds and UTC times),
// any other with LIST (Unix or DOS lines).
//
// Data channels are passive: EPSV first (RFC 2428), PASV when the server
// does not know EPSV; where neither can be used (a server that refuses
// passive mode), EPRT, and the robot accepts the server's connection from
// the control peer's address only. A passive channel goes to the control
// connection's peer, on the port of the 229 or 227 reply; the address a 227
// reply names is only logged.
//
// With TLS required (RequireTls), the login starts with AUTH TLS; the
// server's certificate is checked as for HTTPS (trust store, SSL_CERT_FILE,
// host name); after the login PBSZ 0 and PROT P protect every data channel,
// and each data channel offers the control connection's TLS session for
// resumption, as servers may demand. A server that cannot do any of this
// fails the login (SecureFailed, with the reason): nothing goes in clear.
//
// The password never reaches the debug log ("S PASS ****"); in a server's
// reply the debug log shows "****" where it stands as a whole word. Other
// commands (the user name, paths) are logged as they are sent.
//
// Every wait sleeps in poll, on the data and the control connection together
// where both matter. The delays are settings of each session.
//
// The session reports what it does to the observer it is given
// (FtpObserver.h); it writes no message itself.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ExclusionList.h"
#include "ftp/FtpFeatures.h"
#include "ftp/FtpObserver.h"
#include "ftp/FtpReply.h"
#include "ftp/ListingParser.h"
#include "net/TcpConnection.h"
#include "net/TlsContext.h"

namespace tx {

// The named states of the control session; each change is traced in the
// debug log ("* state NAME"), except the step from Ready to AwaitingReply
// and back, which the "S" and "R" lines of every command show.
enum class FtpSessionState {
    Closed,            // no control connection
    Connecting,        // opening the control connection
    AwaitingGreeting,  // connected, waiting for 220
    SendingUser,       // USER sent, waiting for its reply
    SendingPassword,   // PASS sent, waiting for its reply
    Securing,          // AUTH TLS, PBSZ or PROT sent, or the TLS handshake under way
    Ready,             // logged in, no command outstanding
    AwaitingReply,     // a command was sent, its reply is outstanding
    Transferring,      // a data channel carries a listing or a file
    Broken,            // the control connection failed: every command fails at once
};

const char* StateName(FtpSessionState state);

// Kinds a listing search accepts (bits of a file-attribute mask).
inline constexpr unsigned kDirectories = 16;
inline constexpr unsigned kFiles = 32;  // links count as files

// The entries of one listing, in the order of the lines.
class RemoteListing {
public:
    std::vector<ListingEntry> entries;
    // The entries carry the exact modification times (MLSD's modify fact).
    bool exactTimes = false;
    // Non-blank lines in a form the robot cannot read: a name missing from
    // the entries may stand among them.
    std::size_t unreadLines = 0;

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
    Complete,  // the data ended and the server confirmed it (226 or 250), or the
               // server said the folder holds no files (450/550 "No files found")
    Refused,   // the listing was answered with another error: nothing was listed
    Broken,    // no data channel, no reply, an error during the data, a stall: entries may be missing
};

// Which reply codes count as success for a command ("" is the greeting).
// Commands without an entry have none: false.
bool ReplyMeansSuccess(std::string_view command, int code);

// How data channels are opened; the first that works is kept for the session.
enum class DataChannelMode {
    ExtendedPassive,  // EPSV: the server names a port of the control peer
    Passive,          // PASV: the same with a 227 reply (IPv4 servers that do not know EPSV)
    ExtendedActive,   // EPRT: the robot listens and the control peer connects to it
};

class FtpSession {
public:
    // observer: receives every event, for as long as the session lives.
    // debugLog: the TCP/IP debug log of the control connection; empty for none.
    explicit FtpSession(FtpObserver& observer, std::string_view debugLog = {});
    ~FtpSession();  // closes both connections, reporting nothing
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Ends the session: reports ConnectionLost when it was logged in and its
    // control connection has failed (true then), then closes both connections.
    bool End();

    // Every later Login secures the session with explicit TLS (AUTH TLS,
    // PBSZ 0, PROT P); the context must outlive the session.
    void RequireTls(const TlsContext& context) { tls_ = &context; }
    bool TlsRequired() const { return tls_ != nullptr; }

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
    // try, the last one too. True when the server said 230 (and, with TLS
    // required, the session is secured and its data channels protected).
    // The host is a name, a dotted quad, or an IPv6 address ("::1", "[::1]").
    [[nodiscard]] bool Login(std::string_view host, std::string_view user, std::string_view password, uint16_t port,
                             uint16_t tries, uint16_t pauseSeconds);

    // Reads and discards the replies that have arrived (a safety net: every
    // command reads its own reply).
    void DrainReplies();
    // TYPE I (binary) or TYPE A, unless that type is already in force. True on 200.
    [[nodiscard]] bool SetType(bool binary);
    // TYPE as asked, then a data channel: EPSV (or PASV) and a connection to
    // the control peer on the port of the reply, or EPRT and a listening
    // socket. False when TYPE is refused, no mode works, or the connection
    // fails.
    [[nodiscard]] bool OpenDataChannel(bool binary);
    // After the preliminary reply to LIST, MLSD, RETR or STOR: accepts the
    // server's connection (EPRT) and starts TLS on the channel (PROT P).
    // False when either fails (the channel is closed then).
    [[nodiscard]] bool CompleteDataChannel();
    void CloseDataChannel();
    // CWD (a last "/" removed unless the path is "/"; an empty path sends
    // nothing and is true). A refused CWD still counts when PWD shows a
    // directory that ends with the path; when it does not, LastReply() is
    // the CWD's refusal.
    [[nodiscard]] bool ChangeDir(std::string_view path);
    [[nodiscard]] bool MakeDir(std::string_view path);  // MKD, true on 257
    std::string CurrentDir();                          // PWD's quoted path; empty on failure
    // DELE, true on 250. seconds: the wait for the reply (0: the reply time-out).
    [[nodiscard]] bool DeleteRemoteFile(std::string_view name, int seconds = 0);
    // RMD, true on 250. seconds as for DeleteRemoteFile.
    [[nodiscard]] bool RemoveDir(std::string_view path, int seconds = 0);
    // What a rename came to.
    enum class RenameOutcome {
        Renamed,        // RNFR 350, RNTO 250
        FromRefused,    // RNFR not answered with 350 (LastReply() tells): the server does not rename this
        TargetRefused,  // RNFR 350, RNTO refused (LastReply() tells): the file keeps its old name
    };
    // RNFR from, RNTO to. A control connection that fails on the way gives
    // FromRefused or TargetRefused, with ControlFailed() true.
    [[nodiscard]] RenameOutcome RenameRemoteFile(std::string_view from, std::string_view to);
    void Quit();                                        // QUIT; the reply is not awaited

    // Lists the current remote directory into `listing`: MLSD when the
    // server offers MLST, else LIST (also when MLSD is refused), over an
    // ASCII data channel, three tries. Entries that arrived stay in the
    // listing whatever the outcome.
    ListingOutcome ListDirectory(RemoteListing& listing);
    // 16 when the path names a directory, 32 a file, 0 when not found. Changes
    // to the directory part first (the server stays there); a path ending in
    // "/" is a directory when it can be entered.
    unsigned RemoteType(std::string_view path);

    // The final line of the reply to the last command, as the server sent
    // it (not masked: whoever writes it out masks it); empty when that
    // command got no reply (see ConnectionFailure). A reply to an earlier
    // command never stands here as the answer to a later one.
    const std::string& LastReply() const { return lastReply_; }
    // Why the control connection or the last data channel failed, in plain
    // words ("no reply from the server within 120 seconds", "the server
    // closed the control connection"); empty when nothing failed since the
    // last command was sent.
    const std::string& ConnectionFailure() const { return failure_; }
    const std::string& HostName() const { return hostName_; }
    // What FEAT said after the last login (nothing offered when it failed).
    const FtpFeatures& Features() const { return features_; }
    DataChannelMode DataMode() const { return dataMode_; }
    FtpSessionState State() const { return state_; }
    bool ControlFailed() const { return Control.Failed(); }

    // Exclusion patterns of the assignment; the runner fills them.
    ExclusionList Excludes;

    // The text with the password of the last Login masked (SecretMask.h).
    std::string Masked(std::string_view text) const;

protected:
    // The events, to the observer. A status event carries the reply to the
    // last command (the reply to an earlier one would be a false reason).
    // When the connection itself failed and no refusal came (no reply, or
    // a "226" after a data channel that did not work), it carries no reply
    // and, when the event has no text of its own, the failure in words.
    void OnStatus(FtpEvent event, std::string_view text) {
        bool refused = !lastReply_.empty() && lastReply_[0] >= '3';
        if (failure_.empty() || refused)
            observer_.OnStatus(event, text, lastReply_);
        else
            observer_.OnStatus(event, text.empty() ? std::string_view(failure_) : text, "");
    }
    void OnFileEvent(FtpEvent event, const FtpEntry& entry) { observer_.OnFileEvent(event, entry); }
    void OnProgress(double percent) { observer_.OnProgress(percent); }
    void OnReceived(int64_t bytes) { observer_.OnReceived(bytes); }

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
    // After the robot gave up a transfer whose data channel the server may
    // still wait on (the data connection broke on the way, took nothing, or
    // a stop was asked for): waits up to `seconds` for the final reply; when
    // none comes, sends ABOR and waits as long again for what it brings (a
    // 426 or 451 for the transfer, then 225 or 226; a server that does not
    // know ABOR says so). Returns the transfer's final code (426 when the
    // server answered only the ABOR); 0 when it answered nothing (the
    // control connection is then failed).
    int AbortTransfer(int seconds);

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
    // is closed as soon as the server has ended it (servers may hold their
    // final reply until it is), else left to the caller to close; when
    // finalCode is still 0 the caller awaits the verdict (AwaitFinalReply).
    ReceiveOutcome ReceiveData(int finalCode, int firstDataSeconds, const DataSink& sink);
    void SetState(FtpSessionState state);
    // Marks the control connection failed (for good); `why` becomes the
    // connection's failure unless an earlier one is already known.
    void Break(std::string_view why);
    // Records why a data channel failed (the control connection still works).
    void DataChannelFailed(std::string why);

    TcpConnection Control;
    TcpConnection Data;
    std::vector<char> buffer_;  // one receive or send block of the data channel

private:
    // ReadReply; a wait that ends without a reply leaves the connection
    // failed only with breakOnTimeout.
    int ReadReplyWithin(ReplyWait wait, int seconds, bool breakOnTimeout);
    bool LoginTry(std::string_view host, std::string_view user, std::string_view password, uint16_t port);
    // AUTH TLS and the handshake on the control connection; false after SecureFailed.
    bool SecureControl();
    // PBSZ 0 and PROT P after the login; false after SecureFailed.
    bool ProtectDataChannels();
    // FEAT, read into features_.
    void AskFeatures();
    // What one try of a data-channel mode came to.
    enum class DataAttempt {
        Opened,   // connected (passive) or listening (active)
        Refused,  // the server does not do this mode: try the next
        Failed,   // the mode is right, but this channel failed
    };
    // EPSV (extended) or PASV, and the connection to the control peer.
    DataAttempt TryPassive(bool extended);
    // EPRT and a socket listening on the control connection's own address.
    DataAttempt TryActive();
    // One listing command (MLSD or LIST) into the listing.
    ListingOutcome RunListing(std::string_view command, ListingFormat format, RemoteListing& listing);

    FtpObserver& observer_;
    const TlsContext* tls_ = nullptr;
    FtpFeatures features_;
    DataChannelMode dataMode_ = DataChannelMode::ExtendedPassive;
    bool mlsdRefused_ = false;  // MLSD answered "not understood": LIST from then on
    int listening_ = -1;       // the EPRT socket waiting for the server's connection

    FtpReplyReader reader_;
    std::string lastReply_;
    std::string failure_;  // ConnectionFailure()
    std::vector<std::string> lastLines_;  // every line of the last reply
    std::string hostName_;
    std::string secret_;  // the password of the last Login, masked in the replies the debug log shows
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
