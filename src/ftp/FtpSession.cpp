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

char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperChar(a[i]) != UpperChar(b[i])) return false;
    return true;
}

std::string DottedOf(uint32_t networkOrder) {
    uint8_t b[4];
    std::memcpy(b, &networkOrder, 4);
    return IntToText(b[0]) + "." + IntToText(b[1]) + "." + IntToText(b[2]) + "." + IntToText(b[3]);
}

// A path without its last "/" (unless it is "/" itself).
std::string WithoutFinalSlash(std::string_view path) {
    std::string p(path);
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return 0;
    if (left > 24 * 3600 * 1000) return 24 * 3600 * 1000;
    return static_cast<int>(left);
}

const char* StateName(FtpSessionState state) {
    switch (state) {
        case FtpSessionState::Closed: return "Closed";
        case FtpSessionState::Connecting: return "Connecting";
        case FtpSessionState::AwaitingGreeting: return "AwaitingGreeting";
        case FtpSessionState::SendingUser: return "SendingUser";
        case FtpSessionState::SendingPassword: return "SendingPassword";
        case FtpSessionState::Ready: return "Ready";
        case FtpSessionState::AwaitingReply: return "AwaitingReply";
        case FtpSessionState::Transferring: return "Transferring";
        case FtpSessionState::Broken: return "Broken";
    }
    return "?";
}

bool ReplyMeansSuccess(std::string_view command, int code) {
    struct Row {
        std::string_view command;
        int codes[3];
    };
    static constexpr Row kTable[] = {
        {"", {220, 0, 0}},      {"USER", {331, 230, 0}}, {"PASS", {230, 0, 0}},   {"TYPE", {200, 0, 0}},
        {"PASV", {227, 0, 0}},  {"CWD", {250, 0, 0}},    {"MKD", {257, 0, 0}},    {"PWD", {257, 0, 0}},
        {"DELE", {250, 0, 0}},  {"LIST", {125, 150, 0}}, {"RETR", {125, 150, 226}}, {"STOR", {125, 150, 0}},
        {"APPE", {125, 150, 0}},
    };
    for (const Row& row : kTable) {
        if (row.command != command) continue;
        for (int c : row.codes)
            if (c != 0 && c == code) return true;
        return false;
    }
    return false;
}

std::size_t RemoteListing::FindFrom(std::size_t from, std::string_view pattern, unsigned kinds) const {
    for (std::size_t i = from; i < entries.size(); ++i) {
        const ListingEntry& e = entries[i];
        unsigned kind = e.isDirectory ? kDirectories : kFiles;
        if ((kind & kinds) != 0 && WildMatch(pattern, e.name, false)) return i;
    }
    return std::string_view::npos;
}

const ListingEntry* RemoteListing::Lookup(std::string_view name, unsigned kinds) const {
    for (const ListingEntry& e : entries) {
        unsigned kind = e.isDirectory ? kDirectories : kFiles;
        if ((kind & kinds) != 0 && EqualNoCase(e.name, name)) return &e;
    }
    return nullptr;
}

FtpSession::FtpSession(std::string_view debugLog) : buffer_(kDataBlock) { Control.OpenDebugLog(debugLog); }

FtpSession::~FtpSession() {
    Data.Close();
    Control.Close();
}

void FtpSession::End() {
    if (loggedIn_ && Control.Failed()) OnStatus(FtpEvent::ConnectionLost, "");
    Data.Close();
    Control.Close();
    loggedIn_ = false;
    state_ = FtpSessionState::Closed;
}

void FtpSession::SetState(FtpSessionState state) {
    if (state == state_) return;
    // A command and its reply already stand in the log as "S" and "R" lines.
    bool commandRoundTrip = (state_ == FtpSessionState::Ready && state == FtpSessionState::AwaitingReply) ||
                            (state_ == FtpSessionState::AwaitingReply && state == FtpSessionState::Ready);
    state_ = state;
    if (!commandRoundTrip) Control.LogDebug(std::string("* state ") + StateName(state));
}

void FtpSession::Break() {
    Control.State = TcpConnection::kFailed;
    SetState(FtpSessionState::Broken);
}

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
                Break();
                return false;
            }
            continue;
        }
        if (result == TcpConnection::IoResult::NotYet) return true;
        // Closed or an error: no reply can come any more. Replies read whole
        // before the close can still be taken.
        Control.LogDebug(result == TcpConnection::IoResult::Closed ? "E the server closed the control connection"
                                                                   : "E control connection error");
        Break();
        return false;
    }
}

int FtpSession::TakeReply() {
    auto reply = reader_.Next();
    if (!reply) return 0;
    for (const std::string& line : reply->lines) Control.LogDebug("R " + Masked(line));
    lastReply_ = CutTo(reply->FinalLine());
    return reply->code;
}

int FtpSession::TakeFinalReplies(int finalCode) {
    for (int code = TakeReply(); code != 0; code = TakeReply())
        if (code >= 200) finalCode = code;
    return finalCode;
}

int FtpSession::AwaitFinalReply(int seconds) {
    if (Control.Failed()) return 0;
    return ReadReply(ReplyWait::Final, seconds);
}

FtpSession::ReceiveOutcome FtpSession::ReceiveData(int finalCode, int firstDataSeconds, const DataSink& sink) {
    SetState(FtpSessionState::Transferring);
    ReceiveOutcome got;
    got.finalCode = finalCode;
    auto stopAs = [&got](ReceiveStop stop) {
        got.stop = stop;
        return got;
    };
    auto deadline = Clock::now() + std::chrono::seconds(firstDataSeconds);
    while (true) {
        // Replies may have come with the preliminary one, in the same read.
        got.finalCode = TakeFinalReplies(got.finalCode);
        if (got.dataEnded && got.finalCode != 0) return stopAs(ReceiveStop::Answered);
        // 425, 426, 451, 551 ...: ended by the server.
        if (got.finalCode >= 300) return stopAs(ReceiveStop::Answered);
        int ms = MillisecondsUntil(deadline);
        if (ms == 0) return stopAs(ReceiveStop::Stalled);
        SockWatch watches[2] = {{got.dataEnded ? -1 : Data.Socket, true, false},
                                {got.finalCode != 0 ? -1 : Control.Socket, true, false}};
        if (SockPollMany(watches, 2, ms) < 0) return stopAs(ReceiveStop::Broken);
        if (watches[0].readable) {
            std::size_t count = 0;
            auto result = Data.ReceiveSome(buffer_.data(), buffer_.size(), count);
            if (result == TcpConnection::IoResult::Moved) {
                if (!sink(std::string_view(buffer_.data(), count))) return stopAs(ReceiveStop::SinkRefused);
                deadline = Clock::now() + std::chrono::seconds(listDelay_);
            } else if (result == TcpConnection::IoResult::Closed) {
                got.dataEnded = true;
                deadline = Clock::now() + std::chrono::seconds(listDelay_);
            } else if (result == TcpConnection::IoResult::Error) {
                return stopAs(ReceiveStop::Broken);
            }
        }
        if (watches[1].readable) {
            bool alive = PumpControl();
            got.finalCode = TakeFinalReplies(got.finalCode);
            if (!alive && got.finalCode == 0) return stopAs(ReceiveStop::Broken);
        }
    }
}

std::string FtpSession::Masked(std::string_view text) const { return MaskSecret(text, secret_); }

void FtpSession::DrainReplies() {
    (void)PumpControl();
    while (TakeReply() != 0) {
    }
}

bool FtpSession::SendCommand(std::string_view line) {
    DrainReplies();
    if (Control.Failed()) {
        SetState(FtpSessionState::Broken);
        return false;
    }
    bool ok = false;
    if (StartsWith(line, "PASS ")) {
        ok = Control.SendLineHidden("PASS", line.substr(5));
    } else if (secret_.empty() || line.find(secret_) == std::string_view::npos) {
        ok = Control.SendLine(line);
    } else {
        // A path that holds the password: sent as it is, logged masked.
        ok = Control.SendString(std::string(line) + "\r\n");
        Control.LogDebug("S " + Masked(line));
    }
    if (!ok) {
        Break();
        return false;
    }
    if (state_ == FtpSessionState::Ready) SetState(FtpSessionState::AwaitingReply);
    return true;
}

int FtpSession::ReadReply(ReplyWait wait, int seconds) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds > 0 ? seconds : Control.Timeout());
    for (;;) {
        int code = TakeReply();
        if (code != 0) {
            if (code < 200 && wait == ReplyWait::Final) continue;  // "120 ready in a minute": not the answer yet
            if (state_ == FtpSessionState::AwaitingReply) SetState(FtpSessionState::Ready);
            return code;
        }
        if (Control.Failed()) {
            SetState(FtpSessionState::Broken);
            return 0;
        }
        int ms = MillisecondsUntil(deadline);
        if (ms == 0) {
            Control.LogDebug("E no reply within " + IntToText(seconds > 0 ? seconds : Control.Timeout()) + " seconds");
            Break();
            return 0;
        }
        SockWatch watch{Control.Socket, true, false};
        if (SockPollMany(&watch, 1, ms) < 0) {
            Break();
            return 0;
        }
        if (watch.readable) (void)PumpControl();
    }
}

bool FtpSession::Login(std::string_view host, std::string_view user, std::string_view password, uint16_t port,
                       uint16_t tries, uint16_t pauseSeconds) {
    if (tries == 0) tries = 1;
    if (pauseSeconds == 0) pauseSeconds = 3;
    hostName_ = CutTo(host);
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

bool FtpSession::LoginTry(std::string_view host, std::string_view user, std::string_view password, uint16_t port) {
    // Every try starts fresh: a usable connection, an empty reply reader,
    // no reply of an earlier try, the server's initial type.
    Control.Reset();
    reader_ = FtpReplyReader{};
    lastReply_.clear();
    transferType_ = 0;
    SetState(FtpSessionState::Connecting);
    int code = 0;
    if (Control.OpenWithin(host, port, Control.Timeout())) {
        SetState(FtpSessionState::AwaitingGreeting);
        code = ReadReply(ReplyWait::Final);
    }
    if (code != 220) {
        OnStatus(FtpEvent::ConnectFailed, "");
        return false;
    }
    OnStatus(FtpEvent::Connected, "");
    OnStatus(FtpEvent::SendingUser, "");
    SetState(FtpSessionState::SendingUser);
    code = SendCommand("USER " + std::string(user)) ? ReadReply() : 0;
    if (code != 331 && code != 230) OnStatus(code == 530 ? FtpEvent::NotLoggedIn : FtpEvent::UserRejected, "");
    if (code == 331) {
        OnStatus(FtpEvent::SendingPassword, "");
        SetState(FtpSessionState::SendingPassword);
        code = SendCommand("PASS " + std::string(password)) ? ReadReply() : 0;
        if (code != 230) OnStatus(FtpEvent::PasswordRejected, "");
    }
    if (code == 230) {
        SetState(FtpSessionState::Ready);
        loggedIn_ = true;
        OnStatus(FtpEvent::LoggedIn, "");
        DrainReplies();
        return true;
    }
    OnStatus(FtpEvent::LoginFailed, "");
    DrainReplies();
    return false;
}

bool FtpSession::SetType(bool binary) {
    int type = binary ? 1 : 0;
    if (type == transferType_) return true;
    if (!SendCommand(binary ? "TYPE I" : "TYPE A")) return false;
    if (ReadReply() != 200) return false;
    transferType_ = type;
    return true;
}

bool FtpSession::OpenDataChannel(bool binary) {
    Data.Close();
    if (!SetType(binary)) return false;
    if (!SendCommand("PASV") || ReadReply() != 227) return false;
    auto passive = ParsePassiveReply(lastReply_);
    if (!passive) {
        Control.LogDebug("E the 227 reply names no usable port");
        return false;
    }
    uint32_t peer = Control.PeerAddress();
    if (peer == 0) return false;
    std::string named = passive->HostText();
    if (named != DottedOf(peer))
        Control.LogDebug("* the 227 reply names " + named + "; the data channel goes to the control peer " +
                         DottedOf(peer));
    Data.Reset();
    if (!Data.OpenAddress(SocketAddress{peer, SockSwap16(passive->port)}, Control.Timeout())) {
        Control.LogDebug("E data channel to " + DottedOf(peer) + ":" + IntToText(passive->port) + " failed");
        return false;
    }
    return true;
}

void FtpSession::CloseDataChannel() {
    Data.Close();
    if (state_ == FtpSessionState::Transferring) SetState(Control.Failed() ? FtpSessionState::Broken : FtpSessionState::Ready);
}

bool FtpSession::ChangeDir(std::string_view path) {
    std::string p = WithoutFinalSlash(path);
    if (p.empty()) return true;
    if (!SendCommand("CWD " + p)) return false;
    if (ReadReply() == 250) return true;
    if (Control.Failed()) return false;
    std::string refusal = lastReply_;
    std::string current = UpperCase(CurrentDir());
    std::string wanted = UpperCase(p);
    std::size_t at = current.find(wanted);
    if (at != std::string::npos && at + wanted.size() == current.size()) return true;
    // The reason the directory cannot be entered is the CWD's reply, not the PWD's.
    if (!Control.Failed()) lastReply_ = refusal;
    return false;
}

bool FtpSession::MakeDir(std::string_view path) {
    std::string p = WithoutFinalSlash(path);
    if (p.empty()) return false;
    return SendCommand("MKD " + p) && ReadReply() == 257;
}

std::string FtpSession::CurrentDir() {
    if (!SendCommand("PWD") || ReadReply() != 257) return "";
    std::string reply = lastReply_;
    std::size_t open = reply.find('"');
    if (open == std::string::npos) return "";
    std::string rest = reply.substr(open + 1);
    std::size_t close = rest.find('"');
    return close == std::string::npos ? rest : rest.substr(0, close);
}

bool FtpSession::DeleteRemoteFile(std::string_view name) {
    return SendCommand("DELE " + std::string(name)) && ReadReply() == 250;
}

void FtpSession::Quit() {
    if (Control.Failed()) return;
    (void)SendCommand("QUIT");
    SetState(FtpSessionState::Closed);
}

ListingOutcome FtpSession::ListDirectory(RemoteListing& listing) {
    listing.entries.clear();
    DrainReplies();
    bool open = false;
    for (int attempt = 0; attempt < 3 && !open && !Control.Failed(); ++attempt) open = OpenDataChannel(false);
    if (!open) return ListingOutcome::Broken;

    if (!SendCommand("LIST")) {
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
        return ListingOutcome::Refused;
    }
    if (code >= 200) finalCode = code;  // the whole answer at once; the data may still be on its way

    ListingParser parser;
    // The first data (or the end of an empty listing) within the time-out
    // delay; afterwards at most the list delay without data.
    ReceiveOutcome got = ReceiveData(finalCode, timeoutDelay_, [&parser](std::string_view block) {
        parser.Feed(block);
        return true;
    });
    if (got.stop == ReceiveStop::Stalled) Control.LogDebug("E the listing stalled");
    parser.Finish();
    listing.entries = parser.TakeEntries();
    CloseDataChannel();
    // Ended early by the robot: the server's verdict comes at once or never.
    finalCode = got.finalCode != 0 ? got.finalCode : AwaitFinalReply(timeoutDelay_);
    if (Control.Failed()) SetState(FtpSessionState::Broken);
    bool complete = got.stop == ReceiveStop::Answered && got.dataEnded && (finalCode == 226 || finalCode == 250);
    return complete ? ListingOutcome::Complete : ListingOutcome::Broken;
}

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
