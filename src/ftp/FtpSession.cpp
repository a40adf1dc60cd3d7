/*
 * Drives one FTP client session over a control connection and a data connection: login with
 * optional explicit TLS, single commands with their replies, and directory listings received over
 * a data channel. Each command goes out through SendCommand, which first drains stale replies, and
 * its answer is read by ReadReply or ReadReplyWithin, which pump the control socket into a reply
 * reader and take whole replies from it; lastReply_ and lastLines_ keep the latest one for
 * callers. A transfer needs OpenDataChannel before its command, CompleteDataChannel after the
 * preliminary reply, then ReceiveData to pull bytes while the final reply is watched for. The
 * first failure's reason is kept in failure_, and Break marks the control connection failed, so
 * later commands return false without sending anything.
 */
#include "ftp/FtpSession.h"

#include <cstring>

#include "common/FileHelpers.h"
#include "common/LogFile.h"
#include "common/Stopwatch.h"
#include "common/Strings.h"
#include "ftp/SecretMask.h"

namespace tx {

namespace {

using Clock = std::chrono::steady_clock;

// Only ASCII letters are folded; every other byte compares as it is.
char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Case-insensitive equality for names in listings: "Data.CSV" equals "data.csv", while strings of
// different length are unequal at once.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperChar(a[i]) != UpperChar(b[i])) return false;
    return true;
}

// Replies of a server that does not know a command, or not in this form.
bool MeansNotSupported(int code) { return code == 500 || code == 501 || code == 502 || code == 504 || code == 522; }

// A refused listing that says the folder holds no files ("550 No files
// found", as IIS and others answer for an empty folder).
bool SaysNoFiles(std::string_view reply) {
    // Upper-casing the reply first makes the phrase search case-insensitive, so "550 No files
    // found" matches "NO FILES".
    std::string upper = UpperCase(reply);
    for (std::string_view words : {"NO FILES", "NOT FOUND", "NO SUCH FILE", "EMPTY"})
        if (upper.find(words) != std::string::npos) return true;
    return false;
}

// Used only in the debug log line that announces a change of data channel mode.
const char* ModeName(DataChannelMode mode) {
    switch (mode) {
        case DataChannelMode::ExtendedPassive: return "EPSV";
        case DataChannelMode::Passive: return "PASV";
        case DataChannelMode::ExtendedActive: return "EPRT";
    }
    return "?";
}

// A path without its last "/" (unless it is "/" itself).
std::string WithoutFinalSlash(std::string_view path) {
    // "in/" becomes "in", while "/" stays "/" so the root can still be named; an empty path stays
    // empty.
    std::string p(path);
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

// The result is clamped to 0 … 86,400,000 ms, so it always fits an int poll timeout; a deadline
// already passed gives 0, which callers take as "time is up".
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return 0;
    if (left > 24 * 3600 * 1000) return 24 * 3600 * 1000;
    return static_cast<int>(left);
}

// Names used in the "* state" debug log lines.
const char* StateName(FtpSessionState state) {
    switch (state) {
        case FtpSessionState::Closed: return "Closed";
        case FtpSessionState::Connecting: return "Connecting";
        case FtpSessionState::AwaitingGreeting: return "AwaitingGreeting";
        case FtpSessionState::SendingUser: return "SendingUser";
        case FtpSessionState::SendingPassword: return "SendingPassword";
        case FtpSessionState::Securing: return "Securing";
        case FtpSessionState::Ready: return "Ready";
        case FtpSessionState::AwaitingReply: return "AwaitingReply";
        case FtpSessionState::Transferring: return "Transferring";
        case FtpSessionState::Broken: return "Broken";
    }
    return "?";
}

// Looks up the codes that count as success for a command; the empty command stands for the
// server's greeting. A command missing from the table, or an unlisted code, gives false: ("RETR",
// 226) is true, ("MKD", 250) is false.
bool ReplyMeansSuccess(std::string_view command, int code) {
    struct Row {
        std::string_view command;
        int codes[3];
    };
    static constexpr Row kTable[] = {
        {"", {220, 0, 0}},      {"USER", {331, 230, 0}}, {"PASS", {230, 0, 0}},   {"TYPE", {200, 0, 0}},
        {"PASV", {227, 0, 0}},  {"CWD", {250, 0, 0}},    {"MKD", {257, 0, 0}},    {"PWD", {257, 0, 0}},
        {"DELE", {250, 0, 0}},  {"LIST", {125, 150, 0}}, {"RETR", {125, 150, 226}}, {"STOR", {125, 150, 0}},
        {"APPE", {125, 150, 0}}, {"RMD", {250, 0, 0}},
    };
    // The first row with this command decides; zero entries in codes are padding and never match.
    for (const Row& row : kTable) {
        if (row.command != command) continue;
        for (int c : row.codes)
            if (c != 0 && c == code) return true;
        return false;
    }
    return false;
}

// Index of the first entry at or after from whose kind is in the kinds bit mask and whose name
// fits the wildcard pattern, or npos when none does, so a caller can resume with the returned
// index plus one.
std::size_t RemoteListing::FindFrom(std::size_t from, std::string_view pattern, unsigned kinds) const {
    for (std::size_t i = from; i < entries.size(); ++i) {
        const ListingEntry& e = entries[i];
        unsigned kind = e.isDirectory ? kDirectories : kFiles;
        if ((kind & kinds) != 0 && WildMatch(pattern, e.name, false)) return i;
    }
    return std::string_view::npos;
}

// Exact name match, case-insensitive, limited to the kinds asked for; the pointer stays valid only
// while entries is not changed.
const ListingEntry* RemoteListing::Lookup(std::string_view name, unsigned kinds) const {
    for (const ListingEntry& e : entries) {
        unsigned kind = e.isDirectory ? kDirectories : kFiles;
        if ((kind & kinds) != 0 && EqualNoCase(e.name, name)) return &e;
    }
    return nullptr;
}

// buffer_ is sized once to kDataBlock and reused by every ReceiveData call as the receive block.
FtpSession::FtpSession(FtpObserver& observer, std::string_view debugLog) : buffer_(kDataBlock), observer_(observer) {
    Control.OpenDebugLog(debugLog);
}

// The data channel and any listening socket are closed before the control connection.
FtpSession::~FtpSession() {
    CloseDataChannel();
    Control.Close();
}

// Reports ConnectionLost only when a logged-in session's control connection has failed, and
// returns that, so the caller can count the loss; a session that never logged in ends silently.
bool FtpSession::End() {
    bool lost = loggedIn_ && Control.Failed();
    if (lost) OnStatus(FtpEvent::ConnectionLost, "");
    CloseDataChannel();
    Control.Close();
    loggedIn_ = false;
    state_ = FtpSessionState::Closed;
    return lost;
}

// Only the first reason is kept, so a later, consequential failure does not hide the cause.
void FtpSession::DataChannelFailed(std::string why) {
    Control.LogDebug("E " + why);
    if (failure_.empty()) failure_ = std::move(why);
}

// Every change of state is logged except the routine Ready/AwaitingReply round trip of a command.
void FtpSession::SetState(FtpSessionState state) {
    if (state == state_) return;
    // A command and its reply already stand in the log as "S" and "R" lines.
    bool commandRoundTrip = (state_ == FtpSessionState::Ready && state == FtpSessionState::AwaitingReply) ||
                            (state_ == FtpSessionState::AwaitingReply && state == FtpSessionState::Ready);
    state_ = state;
    if (!commandRoundTrip) Control.LogDebug(std::string("* state ") + StateName(state));
}

// Marking the control connection failed makes later commands stop in SendCommand and reply waits
// return 0 at once.
void FtpSession::Break(std::string_view why) {
    if (failure_.empty()) failure_ = why;
    Control.State = TcpConnection::kFailed;
    SetState(FtpSessionState::Broken);
}

// Reads everything the control socket has right now into the reply reader; returns true when the
// socket simply has no more yet, and false once the connection has failed, closed, or sent text
// that is no FTP reply.
bool FtpSession::PumpControl() {
    if (Control.Failed()) return false;
    char bytes[4096];
    for (;;) {
        std::size_t count = 0;
        auto result = Control.ReceiveSome(bytes, sizeof bytes, count);
        if (result == TcpConnection::IoResult::Moved) {
            reader_.Feed(std::string_view(bytes, count));
            if (reader_.Failure() != ReplyFailure::None) {
                Control.LogDebug("E the server sent text that is no FTP reply");
                Break("the server sent text that is no FTP reply");
                return false;
            }
            continue;
        }
        if (result == TcpConnection::IoResult::NotYet) return true;
        // Closed or an error: no reply can come any more. Replies read whole
        // before the close can still be taken.
        std::string why = result == TcpConnection::IoResult::Closed ? "the server closed the control connection"
                                                                    : "the control connection failed";
        Control.LogDebug("E " + why);
        Break(why);
        return false;
    }
}

// Takes one whole reply from the reader, or returns 0 when none is complete; each line is logged
// with the password masked.
int FtpSession::TakeReply() {
    auto reply = reader_.Next();
    if (!reply) return 0;
    for (const std::string& line : reply->lines) Control.LogDebug("R " + Masked(line));
    lastReply_ = CutTo(reply->FinalLine());
    lastLines_ = std::move(reply->lines);
    return reply->code;
}

// Takes every whole reply waiting and returns the last code of 200 or more, otherwise the given
// code: with "150" and "226" queued, 226 is returned.
int FtpSession::TakeFinalReplies(int finalCode) {
    for (int code = TakeReply(); code != 0; code = TakeReply())
        if (code >= 200) finalCode = code;
    return finalCode;
}

// Returns 0 at once on a failed connection instead of waiting for the timeout.
int FtpSession::AwaitFinalReply(int seconds) {
    if (Control.Failed()) return 0;
    return ReadReply(ReplyWait::Final, seconds);
}

// Receives a data channel's bytes into sink until the transfer is settled: Answered when the data
// has ended and a final reply is known, or when the final reply is 300 or more; Stalled when no
// data comes in time; SinkRefused when sink returns false; Broken on a socket error or a lost
// control connection without a final reply. firstDataSeconds bounds the wait for the first data;
// after each block or the close, the wait becomes listDelay_.
FtpSession::ReceiveOutcome FtpSession::ReceiveData(int finalCode, int firstDataSeconds, const DataSink& sink) {
    SetState(FtpSessionState::Transferring);
    ReceiveOutcome got;
    got.finalCode = finalCode;
    auto stopAs = [&got](ReceiveStop stop) {
        got.stop = stop;
        return got;
    };
    auto deadline = Clock::now() + std::chrono::seconds(firstDataSeconds);
    bool starved = false;  // the last receive found no whole record in what TLS held
    while (true) {
        // Replies may have come with the preliminary one, in the same read.
        got.finalCode = TakeFinalReplies(got.finalCode);
        if (got.dataEnded && got.finalCode != 0) return stopAs(ReceiveStop::Answered);
        // 425, 426, 451, 551 ...: ended by the server.
        if (got.finalCode >= 300) return stopAs(ReceiveStop::Answered);
        int ms = MillisecondsUntil(deadline);
        if (ms == 0) return stopAs(ReceiveStop::Stalled);
        // Bytes TLS has already taken from the socket are not seen by a poll
        // on it; when they were only part of a record, the socket is waited for.
        bool buffered = !got.dataEnded && !starved && Data.HasBufferedData();
        // A socket of -1 takes that slot out of the poll: the data socket once it has ended, the
        // control socket once the final reply is known.
        SockWatch watches[2] = {{got.dataEnded ? -1 : Data.Socket, true, false},
                                {got.finalCode != 0 ? -1 : Control.Socket, true, false}};
        // With TLS bytes already buffered the poll does not wait, and the data slot is treated as
        // readable below.
        if (SockPollMany(watches, 2, buffered ? 0 : ms) < 0) return stopAs(ReceiveStop::Broken);
        if (buffered) watches[0].readable = true;
        if (watches[0].readable) {
            std::size_t count = 0;
            auto result = Data.ReceiveSome(buffer_.data(), buffer_.size(), count);
            // NotYet means TLS held only part of a record; the next round waits on the socket
            // instead of spinning on the buffer.
            starved = result == TcpConnection::IoResult::NotYet;
            if (result == TcpConnection::IoResult::Moved) {
                if (!sink(std::string_view(buffer_.data(), count))) return stopAs(ReceiveStop::SinkRefused);
                // Each block of data restarts the wait, so a slow but steady listing never stalls.
                deadline = Clock::now() + std::chrono::seconds(listDelay_);
            } else if (result == TcpConnection::IoResult::Closed) {
                got.dataEnded = true;
                // Closed at once: servers may send their final reply only
                // once the robot has closed its end too.
                Data.Close();
                deadline = Clock::now() + std::chrono::seconds(listDelay_);
            } else if (result == TcpConnection::IoResult::Error) {
                return stopAs(ReceiveStop::Broken);
            }
        }
        if (watches[1].readable) {
            // Replies read before the control connection died still count: a 226 that arrived with
            // the close ends the transfer as answered.
            bool alive = PumpControl();
            got.finalCode = TakeFinalReplies(got.finalCode);
            if (!alive && got.finalCode == 0) return stopAs(ReceiveStop::Broken);
        }
    }
}

std::string FtpSession::Masked(std::string_view text) const { return MaskSecret(text, secret_); }

// Throws away unread replies so that a late answer to an earlier command cannot be taken as the
// answer to the next one.
void FtpSession::DrainReplies() {
    (void)PumpControl();
    while (TakeReply() != 0) {
    }
}

// Sends one command line; returns false, without sending, when the control connection is already
// failed, and breaks the session when the send fails. A true result says only that the line went
// out.
bool FtpSession::SendCommand(std::string_view line) {
    DrainReplies();
    // Whatever comes now answers this command; until it comes, no reply does.
    lastReply_.clear();
    if (Control.Failed()) {
        if (failure_.empty()) failure_ = "the connection to the server was lost";
        SetState(FtpSessionState::Broken);
        return false;
    }
    // A new command starts with no failure reason; the one from this command, if any, is what
    // callers then see.
    failure_.clear();
    bool ok = false;
    if (StartsWith(line, "PASS ")) {
        // The password goes through SendLineHidden, so the debug log shows the command word
        // without the password.
        ok = Control.SendLineHidden("PASS", line.substr(5));
    } else {
        // The user name and paths are logged as they are, also where they
        // hold the password's letters.
        ok = Control.SendLine(line);
    }
    if (!ok) {
        Break("the control connection failed");
        return false;
    }
    // Only a session in Ready moves to AwaitingReply; commands sent during login or securing keep
    // their own state.
    if (state_ == FtpSessionState::Ready) SetState(FtpSessionState::AwaitingReply);
    return true;
}

// A seconds value of 0 or less means the control connection's own timeout; a timeout breaks the
// session.
int FtpSession::ReadReply(ReplyWait wait, int seconds) { return ReadReplyWithin(wait, seconds, true); }

// Waits up to seconds for the transfer's final reply without breaking the session; if none comes,
// sends ABOR and reads up to three replies. 225, 226 or any 500-class code is taken as ABOR's own
// answer; an earlier code such as 426 or 451 is the transfer's end. Returns that transfer code,
// 426 when only ABOR was answered, or 0 when a reply never came.
int FtpSession::AbortTransfer(int seconds) {
    if (Control.Failed()) return 0;
    int code = ReadReplyWithin(ReplyWait::Final, seconds, false);
    if (code != 0 || Control.Failed()) return code;
    Control.LogDebug("E no reply within " + IntToText(seconds) + " seconds: the transfer is aborted");
    if (!SendCommand("ABOR")) return 0;
    int transferCode = 0;
    for (int replies = 0; replies < 3; ++replies) {
        code = ReadReply(ReplyWait::Final, seconds);
        if (code == 0) return 0;
        if (code == 225 || code == 226 || code >= 500) break;  // the answer to ABOR itself
        transferCode = code;                                 // 426 or 451: the transfer's end
    }
    return transferCode != 0 ? transferCode : 426;
}

// Returns the first reply code, skipping preliminary ones below 200 when a final reply is wanted,
// or 0 on a failed connection or when the deadline passes; breakOnTimeout decides whether a
// timeout also breaks the session.
int FtpSession::ReadReplyWithin(ReplyWait wait, int seconds, bool breakOnTimeout) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds > 0 ? seconds : Control.Timeout());
    for (;;) {
        int code = TakeReply();
        if (code != 0) {
            if (code < 200 && wait == ReplyWait::Final) continue;  // "120 ready in a minute": not the answer yet
            // A reply answers the command, so the round trip ends back in Ready.
            if (state_ == FtpSessionState::AwaitingReply) SetState(FtpSessionState::Ready);
            return code;
        }
        if (Control.Failed()) {
            SetState(FtpSessionState::Broken);
            return 0;
        }
        int ms = MillisecondsUntil(deadline);
        if (ms == 0) {
            // AbortTransfer uses this to try ABOR on a session that is still usable.
            if (!breakOnTimeout) return 0;
            std::string waited = IntToText(seconds > 0 ? seconds : Control.Timeout());
            Control.LogDebug("E no reply within " + waited + " seconds");
            Break("no reply from the server within " + waited + " seconds");
            return 0;
        }
        SockWatch watch{Control.Socket, true, false};
        if (SockPollMany(&watch, 1, ms) < 0) {
            Break("the control connection failed");
            return 0;
        }
        if (watch.readable) (void)PumpControl();
    }
}

// Tries to connect and log in up to tries times; 0 tries counts as one, and a 0 pause as 3
// seconds. Between tries both connections are closed and the session returns to Closed, so each
// try starts with no socket open.
bool FtpSession::Login(std::string_view host, std::string_view user, std::string_view password, uint16_t port,
                       uint16_t tries, uint16_t pauseSeconds) {
    if (tries == 0) tries = 1;
    if (pauseSeconds == 0) pauseSeconds = 3;
    hostName_ = CutTo(host);
    // Kept so that Masked can hide the password in logged replies.
    secret_ = std::string(password);
    for (uint16_t attempt = 1; attempt <= tries; ++attempt) {
        OnStatus(FtpEvent::Connecting, IntToText(attempt));
        if (LoginTry(host, user, password, port)) return true;
        Data.Close();
        Control.Close();
        SetState(FtpSessionState::Closed);
        TcpStartup();
        WaitSeconds(pauseSeconds);
    }
    return false;
}

// One connect and login: greeting 220, then AUTH TLS when TLS is set, then USER and, on 331, PASS;
// after 230, PBSZ/PROT when TLS is set, and FEAT. Each step that fails reports its event and
// returns false.
bool FtpSession::LoginTry(std::string_view host, std::string_view user, std::string_view password, uint16_t port) {
    // Every try starts fresh: a usable connection, an empty reply reader,
    // no reply of an earlier try, the server's initial type, nothing known
    // of what it offers.
    Control.Reset();
    reader_ = FtpReplyReader{};
    lastReply_.clear();
    failure_.clear();
    lastLines_.clear();
    transferType_ = 0;
    features_ = FtpFeatures{};
    // Every try starts by EPSV again; AskFeatures or OpenDataChannel may move to another mode
    // later.
    dataMode_ = DataChannelMode::ExtendedPassive;
    mlsdRefused_ = false;
    SetState(FtpSessionState::Connecting);
    int code = 0;
    bool connected = Control.OpenWithin(host, port, Control.Timeout());
    if (connected) {
        SetState(FtpSessionState::AwaitingGreeting);
        code = ReadReply(ReplyWait::Final);
    }
    if (code != 220) {
        OnStatus(FtpEvent::ConnectFailed, connected ? std::string() : Control.ConnectProblem());
        return false;
    }
    OnStatus(FtpEvent::Connected, "");
    if (tls_ && !SecureControl()) {
        OnStatus(FtpEvent::LoginFailed, "");
        return false;
    }
    OnStatus(FtpEvent::SendingUser, "");
    SetState(FtpSessionState::SendingUser);
    code = SendCommand("USER " + std::string(user)) ? ReadReply() : 0;
    // 230 right after USER means no password is asked for, so PASS is skipped; 530 is reported as
    // NotLoggedIn, any other refusal as UserRejected.
    if (code != 331 && code != 230) OnStatus(code == 530 ? FtpEvent::NotLoggedIn : FtpEvent::UserRejected, "");
    if (code == 331) {
        OnStatus(FtpEvent::SendingPassword, "");
        SetState(FtpSessionState::SendingPassword);
        code = SendCommand("PASS " + std::string(password)) ? ReadReply() : 0;
        if (code != 230) OnStatus(FtpEvent::PasswordRejected, "");
    }
    if (code == 230) {
        SetState(FtpSessionState::Ready);
        // Extra lines after 230 (such as a welcome text) must not be read as the answer to the
        // next command.
        DrainReplies();
        if (tls_ && !ProtectDataChannels()) {
            OnStatus(FtpEvent::LoginFailed, "");
            return false;
        }
        loggedIn_ = true;
        OnStatus(FtpEvent::LoggedIn, "");
        // Runs only after loggedIn_ is set, so a failure in FEAT counts as a lost connection in
        // End.
        AskFeatures();
        return true;
    }
    OnStatus(FtpEvent::LoginFailed, "");
    // A refusal may come with further replies; draining them keeps the next try's reply reading
    // clean.
    DrainReplies();
    return false;
}

// Asks for explicit TLS on the control connection and performs the handshake with the host name
// from Login; any failure is reported as SecureFailed with a reason.
bool FtpSession::SecureControl() {
    SetState(FtpSessionState::Securing);
    int code = SendCommand("AUTH TLS") ? ReadReply() : 0;
    if (code != 234) {
        OnStatus(FtpEvent::SecureFailed, code == 0 ? "no answer to AUTH TLS" : "the server refused AUTH TLS");
        return false;
    }
    // Nothing may follow the 234 in clear: it would be taken as an answer
    // that came through TLS.
    (void)PumpControl();
    // Both a reply only partly read and a whole one count as text after the 234.
    if (reader_.InsideReply() || TakeReply() != 0) {
        Control.LogDebug("E the server sent text after its 234 reply");
        Break("the server sent text in clear after agreeing to TLS");
        OnStatus(FtpEvent::SecureFailed, "the server sent text in clear after agreeing to TLS");
        return false;
    }
    // hostName_ is the name given to Login, which the TLS context uses for the server's
    // certificate.
    TlsResult result = Control.StartTls(*tls_, hostName_);
    if (result != TlsResult::Ok) {
        OnStatus(FtpEvent::SecureFailed, result == TlsResult::CertificateRejected
                                             ? "Certificate of " + hostName_ + " not accepted: " + Control.TlsProblem()
                                             : "No secure connection with " + hostName_ + ": " + Control.TlsProblem());
        return false;
    }
    SetState(FtpSessionState::Ready);
    return true;
}

// PBSZ 0 and then PROT P must each be answered with 200; PROT P is only sent when PBSZ succeeded.
bool FtpSession::ProtectDataChannels() {
    SetState(FtpSessionState::Securing);
    bool sized = SendCommand("PBSZ 0") && ReadReply() == 200;
    bool protectedChannels = sized && SendCommand("PROT P") && ReadReply() == 200;
    if (!protectedChannels) {
        // With a failed connection the problem is silence; otherwise the server answered with a
        // refusal.
        OnStatus(FtpEvent::SecureFailed, Control.Failed() ? "no answer to PBSZ or PROT"
                                                          : "the server refused to protect the data channels");
        return false;
    }
    SetState(FtpSessionState::Ready);
    return true;
}

// Reads the FEAT reply into features_; a server that refuses FEAT gets whatever ParseFeatures
// makes of that code and lines.
void FtpSession::AskFeatures() {
    int code = SendCommand("FEAT") ? ReadReply() : 0;
    features_ = ParseFeatures(code, lastLines_);
    // An IPv4 server that lists its features without EPSV is asked PASV at
    // once; otherwise EPSV comes first (on IPv6 it is the only passive form).
    std::optional<SocketAddress> peer = Control.PeerAddress();
    if (code == 211 && !features_.epsv && peer && !peer->ip.v6) dataMode_ = DataChannelMode::Passive;
    // MLSD is used only when MLST also lists the size fact; the log says which case holds.
    if (features_.mlst) Control.LogDebug(std::string("* listings by MLSD") + (features_.mlstSize ? "" : " not: no size fact"));
}

// transferType_ 1 is binary and 0 is ASCII; since a new login sets 0, the first ASCII request
// sends no TYPE A. The type is only remembered after a 200.
bool FtpSession::SetType(bool binary) {
    int type = binary ? 1 : 0;
    if (type == transferType_) return true;
    if (!SendCommand(binary ? "TYPE I" : "TYPE A")) return false;
    if (ReadReply() != 200) return false;
    transferType_ = type;
    return true;
}

// Opens a data channel in the current mode, stepping EPSV → PASV → EPRT whenever the server
// answers that it does not know a mode. The mode reached stays for the rest of the session, so
// later channels skip modes already refused; a failure that is not such a refusal stops at once.
bool FtpSession::OpenDataChannel(bool binary) {
    CloseDataChannel();
    if (!SetType(binary)) return false;
    for (;;) {
        DataAttempt attempt = dataMode_ == DataChannelMode::ExtendedActive ? TryActive()
                                                                           : TryPassive(dataMode_ == DataChannelMode::ExtendedPassive);
        if (attempt == DataAttempt::Opened) return true;
        if (attempt == DataAttempt::Failed || Control.Failed()) return false;
        // The server does not do this mode: the next one, for the rest of the session.
        if (dataMode_ == DataChannelMode::ExtendedPassive) {
            dataMode_ = DataChannelMode::Passive;
        } else if (dataMode_ == DataChannelMode::Passive) {
            dataMode_ = DataChannelMode::ExtendedActive;
        } else {
            return false;
        }
        Control.LogDebug(std::string("* data channels by ") + ModeName(dataMode_));
    }
}

// Refused means the server does not know the command (or gave an unusable EPSV port) and the next
// mode may be tried; Failed ends the attempt.
FtpSession::DataAttempt FtpSession::TryPassive(bool extended) {
    if (!SendCommand(extended ? "EPSV" : "PASV")) return DataAttempt::Failed;
    int code = ReadReply();
    if (code != (extended ? 229 : 227)) return MeansNotSupported(code) ? DataAttempt::Refused : DataAttempt::Failed;
    uint16_t port = 0;
    if (extended) {
        port = ParseExtendedPassiveReply(lastReply_).value_or(0);
    } else if (auto passive = ParsePassiveReply(lastReply_)) {
        port = passive->port;
        std::optional<SocketAddress> peer = Control.PeerAddress();
        // Only the port of the 227 reply is used: the data connection always goes to the control
        // connection's peer address, and a differing address in the reply is only logged.
        if (peer && (peer->ip.v6 || passive->HostText() != peer->ip.Text()))
            Control.LogDebug("* the 227 reply names " + passive->HostText() +
                             "; the data channel goes to the control peer " + peer->ip.Text());
    }
    if (port == 0) {
        Control.LogDebug(std::string("E the ") + (extended ? "229" : "227") + " reply names no usable port");
        // A server may answer EPSV badly and PASV well; a bad PASV reply is this channel's failure.
        return extended ? DataAttempt::Refused : DataAttempt::Failed;
    }
    std::optional<SocketAddress> peer = Control.PeerAddress();
    if (!peer) return DataAttempt::Failed;
    Data.Reset();
    // The data connection takes the control connection's timeout for both connecting and later
    // receives.
    Data.SetTimeout(Control.Timeout());
    SocketAddress target{peer->ip, port};
    if (!Data.OpenAddress(target, Control.Timeout())) {
        Control.LogDebug("E data channel to " + target.Text() + " failed: " + Data.ConnectProblem());
        return DataAttempt::Failed;
    }
    return DataAttempt::Opened;
}

// Active mode: listens on the control connection's local address and tells the server that address
// and the listening port in an EPRT command (family 1 for IPv4, 2 for IPv6). The server connects
// only after the transfer command, so the connection is accepted in CompleteDataChannel.
FtpSession::DataAttempt FtpSession::TryActive() {
    std::optional<SocketAddress> local = Control.LocalAddress();
    if (!local) return DataAttempt::Failed;
    listening_ = SockListenOn(local->ip);
    std::optional<SocketAddress> bound = SockLocalAddress(listening_);
    if (listening_ < 0 || !bound) {
        Control.LogDebug("E no socket to listen on for EPRT");
        CloseDataChannel();
        return DataAttempt::Failed;
    }
    std::string command = "EPRT |" + std::string(local->ip.v6 ? "2" : "1") + "|" + local->ip.Text() + "|" +
                          IntToText(bound->port) + "|";
    int code = SendCommand(command) ? ReadReply() : 0;
    if (code != 200) {
        CloseDataChannel();
        return MeansNotSupported(code) ? DataAttempt::Refused : DataAttempt::Failed;
    }
    return DataAttempt::Opened;
}

// Runs after the transfer command's preliminary reply: in active mode it accepts the server's
// connection, then it starts TLS on the data channel when the session uses TLS. Returns false,
// with a reason in failure_, when either fails.
bool FtpSession::CompleteDataChannel() {
    if (listening_ >= 0) {
        // The server connects now; only the control peer is let in.
        std::optional<SocketAddress> peer = Control.PeerAddress();
        auto deadline = Clock::now() + std::chrono::seconds(Control.Timeout());
        int accepted = -1;
        while (accepted < 0 && peer) {
            int ms = MillisecondsUntil(deadline);
            if (ms == 0) break;
            // A reply on the control connection now is the server giving up ("425 ..."): it is the caller's to read.
            SockWatch watches[2] = {{listening_, true, false}, {Control.Socket, true, false}};
            // A failed or timed-out poll, or a control reply without a pending connection, stops
            // waiting; the listening socket is closed either way.
            if (SockPollMany(watches, 2, ms) <= 0 || (watches[1].readable && !watches[0].readable)) break;
            SocketAddress from;
            int socket = SockAcceptWithin(listening_, 0, from);
            if (socket < 0) continue;
            // Connections from any other address than the control peer are closed and waiting goes
            // on until the deadline.
            if (from.ip == peer->ip) {
                accepted = socket;
            } else {
                Control.LogDebug("E a data connection from " + from.Text() + " is not the server's: closed");
                (void)SockClose(socket);
            }
        }
        (void)SockClose(listening_);
        listening_ = -1;
        if (accepted < 0) {
            DataChannelFailed("the server did not connect to the data channel");
            return false;
        }
        Data.Reset();
        Data.SetTimeout(Control.Timeout());
        Data.Adopt(accepted);
    }
    if (tls_ && Data.Socket >= 0 && !Data.UsesTls()) {
        // The control connection is passed along; the debug log then notes whether the data
        // channel's TLS session was resumed.
        TlsResult result = Data.StartTls(*tls_, hostName_, &Control);
        if (result != TlsResult::Ok) {
            DataChannelFailed("TLS on the data channel failed: " + Data.TlsProblem());
            Data.Close();
            return false;
        }
        Control.LogDebug(std::string("T data channel") + (Data.TlsResumed() ? ", resumed" : ", not resumed"));
    }
    return true;
}

// Safe to call with nothing open; a session that was transferring returns to Ready, or to Broken
// if the control connection failed meanwhile.
void FtpSession::CloseDataChannel() {
    Data.Close();
    if (listening_ >= 0) (void)SockClose(listening_);
    listening_ = -1;
    if (state_ == FtpSessionState::Transferring) SetState(Control.Failed() ? FtpSessionState::Broken : FtpSessionState::Ready);
}

// An empty path changes nothing and counts as success.
bool FtpSession::ChangeDir(std::string_view path) {
    std::string p = WithoutFinalSlash(path);
    if (p.empty()) return true;
    if (!SendCommand("CWD " + p)) return false;
    if (ReadReply() == 250) return true;
    if (Control.Failed()) return false;
    // A refused CWD still counts as success when PWD shows a current directory ending in the
    // wanted path, compared case-insensitively: with PWD "/Home/Data" and path "data",
    // "/HOME/DATA" ends with "DATA", so the result is true.
    std::string refusal = lastReply_;
    std::string current = UpperCase(CurrentDir());
    std::string wanted = UpperCase(p);
    std::size_t at = current.find(wanted);
    if (at != std::string::npos && at + wanted.size() == current.size()) return true;
    // The reason the directory cannot be entered is the CWD's reply, not the PWD's.
    if (!Control.Failed()) lastReply_ = refusal;
    return false;
}

// An empty path is refused without sending anything; success is a 257 reply only.
bool FtpSession::MakeDir(std::string_view path) {
    std::string p = WithoutFinalSlash(path);
    if (p.empty()) return false;
    return SendCommand("MKD " + p) && ReadReply() == 257;
}

// Returns the text between the first two double quotes of the 257 reply, or everything after the
// first quote if there is no second one; "" when PWD fails or the reply holds no quote. `257
// "/pub" is current` gives "/pub".
std::string FtpSession::CurrentDir() {
    if (!SendCommand("PWD") || ReadReply() != 257) return "";
    std::string reply = lastReply_;
    std::size_t open = reply.find('"');
    if (open == std::string::npos) return "";
    std::string rest = reply.substr(open + 1);
    std::size_t close = rest.find('"');
    return close == std::string::npos ? rest : rest.substr(0, close);
}

// seconds of 0 or less waits the control timeout; only 250 counts as deleted.
bool FtpSession::DeleteRemoteFile(std::string_view name, int seconds) {
    return SendCommand("DELE " + std::string(name)) && ReadReply(ReplyWait::Final, seconds) == 250;
}

bool FtpSession::RemoveDir(std::string_view path, int seconds) {
    return SendCommand("RMD " + std::string(path)) && ReadReply(ReplyWait::Final, seconds) == 250;
}

// RNFR must be answered with 350 before RNTO is sent; the outcome says which step was refused.
FtpSession::RenameOutcome FtpSession::RenameRemoteFile(std::string_view from, std::string_view to) {
    if (!SendCommand("RNFR " + std::string(from)) || ReadReply() != 350) return RenameOutcome::FromRefused;
    if (!SendCommand("RNTO " + std::string(to)) || ReadReply() != 250) return RenameOutcome::TargetRefused;
    return RenameOutcome::Renamed;
}

// QUIT is sent but its reply is not read; the session is marked Closed either way.
void FtpSession::Quit() {
    if (Control.Failed()) return;
    (void)SendCommand("QUIT");
    SetState(FtpSessionState::Closed);
}

// MLSD is used while the server offers MLST with the size fact and has not refused MLSD; once
// refused, this and every later listing of the session goes by LIST.
ListingOutcome FtpSession::ListDirectory(RemoteListing& listing) {
    listing = RemoteListing{};
    DrainReplies();
    if (features_.mlst && features_.mlstSize && !mlsdRefused_) {
        ListingOutcome outcome = RunListing("MLSD", ListingFormat::Mlsd, listing);
        if (!mlsdRefused_) return outcome;
        Control.LogDebug("* listings by LIST: MLSD is refused");
    }
    return RunListing("LIST", ListingFormat::List, listing);
}

// Lists the current directory over a new ASCII data channel into listing. Complete needs the data
// to have ended and a final 226 or 250; Refused is a 400-class or higher refusal of the command;
// any other end gives Broken, with whatever entries were received still in listing.
ListingOutcome FtpSession::RunListing(std::string_view command, ListingFormat format, RemoteListing& listing) {
    listing = RemoteListing{};
    bool open = false;
    // Opening is retried up to three times while the control connection stays usable.
    for (int attempt = 0; attempt < 3 && !open && !Control.Failed(); ++attempt) open = OpenDataChannel(false);
    if (!open) return ListingOutcome::Broken;

    if (!SendCommand(command)) {
        CloseDataChannel();
        return ListingOutcome::Broken;
    }
    int code = ReadReply(ReplyWait::Preliminary);
    int finalCode = 0;
    if (code == 0) {
        CloseDataChannel();
        return ListingOutcome::Broken;
    }
    if (code >= 400) {
        CloseDataChannel();
        // A 450 or 550 reply whose text says there are no files is read as an empty folder, so it
        // gives Complete with no entries.
        if ((code == 450 || code == 550) && SaysNoFiles(lastReply_)) return ListingOutcome::Complete;  // an empty folder
        // Only a 500, 501, 502, 504 or 522 to MLSD sets mlsdRefused_, which makes ListDirectory
        // try again by LIST.
        if (format == ListingFormat::Mlsd && MeansNotSupported(code)) mlsdRefused_ = true;
        return ListingOutcome::Refused;
    }
    if (code >= 300) {
        CloseDataChannel();
        return ListingOutcome::Broken;
    }
    // A final reply already here is passed to ReceiveData, which then only waits for the data to
    // end.
    if (code >= 200) finalCode = code;  // the whole answer at once; the data may still be on its way
    if (!CompleteDataChannel()) {
        CloseDataChannel();
        // The server's answer to the failed transfer is read here, so it is not taken for the next
        // command's reply.
        if (finalCode == 0) (void)AwaitFinalReply(timeoutDelay_);
        return ListingOutcome::Broken;
    }

    ListingParser parser(format);
    // The first data (or the end of an empty listing) within the time-out
    // delay; afterwards at most the list delay without data.
    ReceiveOutcome got = ReceiveData(finalCode, timeoutDelay_, [&parser](std::string_view block) {
        parser.Feed(block);
        return true;
    });
    if (got.stop == ReceiveStop::Stalled) Control.LogDebug("E the listing stalled");
    parser.Finish();
    listing.entries = parser.TakeEntries();
    listing.unreadLines = parser.UnreadLines();
    // Exact modification times are promised only for MLSD listings from a server whose MLST lists
    // the modify fact.
    listing.exactTimes = format == ListingFormat::Mlsd && features_.mlstModify;
    if (listing.unreadLines > 0)
        Control.LogDebug("* " + IntToText(static_cast<int64_t>(listing.unreadLines)) + " listing lines not understood");
    CloseDataChannel();
    // Ended early by the robot: the server's verdict comes at once or never.
    finalCode = got.finalCode != 0 ? got.finalCode : AwaitFinalReply(timeoutDelay_);
    if (Control.Failed()) SetState(FtpSessionState::Broken);
    // A final code of 226 or 250 alone is not enough: the data must have ended and the stop must
    // be Answered.
    bool complete = got.stop == ReceiveStop::Answered && got.dataEnded && (finalCode == 226 || finalCode == 250);
    return complete ? ListingOutcome::Complete : ListingOutcome::Broken;
}

// Splits path at its last "/": "in/data.csv" enters "in/" and looks for "data.csv" in its listing.
// Returns kDirectories or kFiles, or 0 when the directory cannot be entered or the name is not
// listed; a path ending in "/" is a directory once it can be entered. The session stays in the
// directory entered.
unsigned FtpSession::RemoteType(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    std::string directory(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
    if (!directory.empty() && !ChangeDir(directory)) return 0;
    if (name.empty()) return directory.empty() ? 0 : kDirectories;
    RemoteListing listing;
    (void)ListDirectory(listing);
    const ListingEntry* entry = listing.Lookup(name, kDirectories | kFiles);
    if (!entry) return 0;
    return entry->isDirectory ? kDirectories : kFiles;
}

}  // namespace tx
