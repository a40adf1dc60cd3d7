/*
 * Runs one TCP connection, with or without TLS, for a line-based protocol. It opens by host name
 * or by address, sends lines and blocks, reads CR-terminated lines and raw data, and closes its
 * sending side. Every read and write goes through Receive and SendPiece or SendSome, which choose
 * between the socket and the TLS session in tls_. Waits are counted either in clock-second changes
 * or in milliseconds against a monotonic deadline. Any failure sets State to kFailed, and the
 * public calls check Failed() first, so once a step fails the later ones do nothing until Reset
 * clears it. Log lines carry a one-letter prefix (C, S, R, T, E).
 */
#include "net/TcpConnection.h"

#include <chrono>
#include <cstring>

#include "common/Strings.h"
#include "net/TlsContext.h"
#include "net/TlsSession.h"
#include "platform/Clock.h"

namespace tx {
namespace {

// "a.b.c.d" with every part 0..255 (an empty part reads 0). False for
// anything else; *isQuad tells whether the text has the dotted-quad form.
bool ParseDottedQuad(std::string_view host, uint32_t& addr, bool& isQuad) {
    isQuad = false;
    if (host.empty()) return false;
    int dots = 0;
    for (char c : host) {
        // Only digits and dots are allowed, so host names and IPv6 texts leave before any parse.
        if (c == '.') ++dots;
        else if (c < '0' || c > '9') return false;
    }
    if (dots != 3) return false;
    isQuad = true;
    uint8_t bytes[4] = {};
    size_t part = 0;
    uint32_t value = 0;
    for (size_t i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == '.') {
            bytes[part++] = static_cast<uint8_t>(value);
            value = 0;
            continue;
        }
        value = value * 10 + static_cast<uint32_t>(host[i] - '0');
        // Checking after each digit keeps value small even for long parts such as "0000000001".
        if (value > 255) return false;
    }
    std::memcpy(&addr, bytes, 4);  // first part first on the wire
    return true;
}

}  // namespace

void TcpStartup() { (void)SockStartup(); }

void TcpConnection::TlsSessionRelease::operator()(TlsSession* session) const {
    // The session is deleted here, in the file that includes TlsSession.h.
    std::default_delete<TlsSession>()(session);
}

TcpConnection::~TcpConnection() { Close(); }

// Zero or a negative value restores kDefaultTimeoutSeconds.
void TcpConnection::SetTimeout(int seconds) { timeoutSeconds_ = seconds > 0 ? seconds : kDefaultTimeoutSeconds; }

void TcpConnection::OpenDebugLog(std::string_view fileName) {
    if (!fileName.empty()) (void)DebugLog.Open(fileName, "TCP/IP debug log");
}

void TcpConnection::Log(std::string_view line) { DebugLog.WriteLine(CutTo(line)); }

bool TcpConnection::Open(std::string_view host, int32_t port) { return OpenWithin(host, port, 0); }

// The TLS session is shut down before its socket is closed; State and PeerClosed are left for
// Reset.
void TcpConnection::Close() {
    if (tls_) tls_->Shutdown();
    tls_.reset();
    tlsEndedUnannounced_ = false;
    if (Socket >= 0) (void)SockClose(Socket);
    Socket = -1;
}

bool TcpConnection::Wait(uint8_t mode, int32_t seconds) {
    if (mode == 0) {
        // Mode 0 waits for room to send; a poll error fails the connection, but the call still
        // answers true, and callers check Failed().
        if (SockSelectWrite(Socket, seconds * 1000) < 0) State = kFailed;
        return true;
    }
    if (tls_) return WaitTls(seconds);
    if (SockAvailable(Socket) > 0) return true;
    // With no time given, an empty socket answers false without failing the connection, which is
    // what HasData needs.
    if (seconds <= 0) return false;
    // Sleep in poll until data comes or `seconds` clock-second changes have passed.
    int countdown = seconds;
    while (countdown > 0) {
        // Each round sleeps at most until the next clock-second change, so seconds counts changes
        // and the first round may be shorter than a second.
        int rc = SockSelectRead(Socket, platform::MillisecondsToNextSecond());
        if (rc < 0) break;
        if (rc > 0) {
            if (SockAvailable(Socket) > 0) return true;
            PeerClosed = true;  // readable with nothing waiting: the peer has closed
            break;
        }
        --countdown;
    }
    // A time-out fails the connection as well.
    State = kFailed;
    return false;
}

bool TcpConnection::WaitData(int32_t seconds) {
    if (Failed()) return false;
    // Zero or negative seconds use the connection's own timeout.
    return Wait(1, seconds > 0 ? seconds : timeoutSeconds_);
}

bool TcpConnection::HasData() {
    if (Failed()) return false;
    return Wait(1, 0);
}

bool TcpConnection::ReadLine(std::string& line, size_t capacity) {
    if (Failed() || !HasData()) return false;
    if (capacity < 1) capacity = 1;
    if (capacity > kShortMax) capacity = kShortMax;
    line.clear();
    // Peeked bytes stay in the socket until the receives below take exactly the part consumed, so
    // anything after the line's CR LF is left for the next read.
    char peek[kShortMax];
    int seen = 0;
    bool complete = false;
    // The loop ends on a CR, on a failure, or once line holds kShortMax characters.
    while (!complete && line.size() < kShortMax) {
        int want = static_cast<int>(kShortMax - line.size());
        bool wouldBlock = false;
        seen = Receive(peek, want, true, wouldBlock);
        if (seen < 0 && wouldBlock) {
            // The rest of the line is late: wait for it, without spinning.
            if (!WaitData(0)) break;
            continue;
        }
        if (seen <= 0) {
            if (seen == 0) PeerClosed = true;
            State = kFailed;  // a receive error, or the peer closed mid-line
            seen = 0;
            break;
        }
        std::string_view bytes(peek, static_cast<size_t>(seen));
        size_t cr = bytes.find('\r');
        size_t consume = static_cast<size_t>(seen);
        std::string_view text = bytes;
        if (cr != std::string_view::npos) {
            text = bytes.substr(0, cr);
            consume = cr + 1;
            // An LF that arrives in the same peek as its CR is consumed with it; an LF that
            // arrives later is dropped by the next round.
            if (cr + 1 < bytes.size() && bytes[cr + 1] == '\n') ++consume;
            complete = true;
        }
        if (!text.empty() && text[0] == '\n') text.remove_prefix(1);  // the LF of a CR LF split earlier
        line = CutTo(line + std::string(text), capacity);
        size_t taken = 0;
        char scratch[kShortMax];
        // Takes exactly the bytes examined in this round; a short receive just loops.
        while (taken < consume) {
            int n = Receive(scratch, static_cast<int>(consume - taken), false, wouldBlock);
            if (n <= 0) {
                State = kFailed;
                break;
            }
            taken += static_cast<size_t>(n);
        }
        if (Failed()) break;
    }
    // seen is 0 after a receive failure and negative when the wait for the rest of the line
    // failed, so both give false.
    if (seen <= 0) return false;
    Log(CutTo("R " + line, 254));
    return true;
}

bool TcpConnection::SendRaw(std::string_view bytes) {
    if (Failed()) return false;
    // The first piece is tried at once: a socket with room takes it without a wait.
    bool waitFirst = false;
    while (!bytes.empty()) {
        // Later pieces wait up to the timeout for room; a failed wait sets kFailed, which the next
        // check catches.
        if (waitFirst) (void)Wait(0, timeoutSeconds_);
        if (Failed()) return false;
        waitFirst = true;
        bool wouldBlock = false;
        int n = SendPiece(bytes.data(), static_cast<int>(bytes.size()), wouldBlock);
        if (n < 0) {
            if (wouldBlock) continue;  // still full after the wait: wait again
            State = kFailed;
            return false;
        }
        // A partial send moves past the bytes taken and loops for the rest.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool TcpConnection::SendString(std::string_view text) { return SendRaw(text); }

bool TcpConnection::SendLine(std::string_view text) {
    if (Failed()) return false;
    // CR LF is added here; the log line holds the text without it and is written even when the
    // send failed.
    bool ok = SendRaw(std::string(text) + "\r\n");
    Log("S " + std::string(text));
    return ok;
}

bool TcpConnection::SendLines(std::span<const std::string_view> lines) {
    if (Failed()) return false;
    // All lines go into one buffer and one SendRaw, not one send per line.
    std::string bytes;
    for (std::string_view line : lines) {
        bytes.append(line);
        bytes += "\r\n";
    }
    bool ok = SendRaw(bytes);
    for (std::string_view line : lines) Log("S " + std::string(line));
    return ok;
}

bool TcpConnection::SendLineHidden(std::string_view verb, std::string_view secret) {
    if (Failed()) return false;
    bool ok = SendRaw(std::string(verb) + " " + std::string(secret) + "\r\n");
    // The secret never reaches the log; only the verb and "****" are written.
    Log("S " + std::string(verb) + " ****");
    return ok;
}

bool TcpConnection::ReadBlock(void* buffer, uint16_t size, uint16_t& count) {
    if (Failed()) return false;
    count = 0;
    // One receive takes what has arrived; "nothing yet" and "the peer has
    // closed" both answer false here, and the caller's wait tells them apart.
    bool wouldBlock = false;
    // size is at most 65535, so n fits into count.
    int n = Receive(buffer, size, false, wouldBlock);
    if (n < 0) {
        if (!wouldBlock) State = kFailed;
        return false;
    }
    count = static_cast<uint16_t>(n);
    return count > 0;
}

size_t TcpConnection::ReadAvailable(void* buffer, size_t size) {
    if (Failed()) return 0;
    // Caps the request at 0x40000000 bytes so it fits in an int.
    int want = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
    bool wouldBlock = false;
    int n = Receive(buffer, want, false, wouldBlock);  // through TLS when it runs
    if (n < 0) {
        if (!wouldBlock) State = kFailed;
        return 0;
    }
    return static_cast<size_t>(n);
}

bool TcpConnection::WriteBlock(const void* buffer, uint16_t length, uint16_t& count) {
    if (Failed()) return false;
    (void)Wait(0, timeoutSeconds_);
    bool wouldBlock = false;
    int n = SendPiece(buffer, length, wouldBlock);
    count = n < 0 ? 0 : static_cast<uint16_t>(n);
    return count > 0;
}

TlsResult TcpConnection::StartTls(const TlsContext& context, std::string_view hostName,
                                  const TcpConnection* resumeFrom) {
    tlsProblem_.clear();
    tlsEndedUnannounced_ = false;
    // TLS can be started only once, on an open and usable connection.
    if (Failed() || Socket < 0 || tls_) {
        tlsProblem_ = "no open connection to start TLS on";
        return TlsResult::NotConnected;
    }
    auto session = std::make_unique<TlsSession>(context, Socket, hostName);
    if (!session->Ready()) return FailTls(TlsResult::SetupFailed, hostName, session->Problem());
    // Offers the other connection's session for resumption when that connection runs TLS.
    if (resumeFrom != nullptr && resumeFrom->tls_) session->OfferResumption(*resumeFrom->tls_);
    // One countdown serves the whole handshake, so the time-out bounds all of its waits together,
    // not each one.
    int countdown = timeoutSeconds_;
    for (;;) {
        TlsStep step = session->Handshake();
        if (step == TlsStep::Done) break;
        if (step == TlsStep::WantRead || step == TlsStep::WantWrite) {
            if (PollSocket(step == TlsStep::WantWrite, countdown)) continue;
            // PollSocket gives false with time left only when poll itself failed.
            if (countdown > 0) return FailTls(TlsResult::HandshakeFailed, hostName, "the connection broke");
            return FailTls(TlsResult::TimedOut, hostName,
                           "no answer within " + IntToText(timeoutSeconds_) + " seconds");
        }
        if (session->CertificateRejected())
            return FailTls(TlsResult::CertificateRejected, hostName, session->Problem());
        return FailTls(TlsResult::HandshakeFailed, hostName, session->Problem());
    }
    Log("T " + session->Version() + ", cipher " + session->Cipher() + (session->Resumed() ? ", resumed" : ""));
    // The session moves into tls_ only after the handshake is done; on any failure above, the
    // unique_ptr deletes it.
    tls_.reset(session.release());
    return TlsResult::Ok;
}

TlsResult TcpConnection::FailTls(TlsResult result, std::string_view hostName, std::string_view reason) {
    tlsProblem_ = CutTo(reason);
    // Every TLS failure also fails the connection.
    State = kFailed;
    if (result == TlsResult::CertificateRejected)
        Log("E Certificate of " + std::string(hostName) + " not accepted: " + tlsProblem_);
    else
        Log("E TLS with " + std::string(hostName) + " failed: " + tlsProblem_);
    return result;
}

bool TcpConnection::TlsResumed() const { return tls_ && tls_->Resumed(); }

void TcpConnection::NoteTlsEnd(TlsStep step) {
    // The unannounced flag is set on every call, but only the first problem is kept and logged.
    if (step == TlsStep::ClosedUnannounced) tlsEndedUnannounced_ = true;
    if (!tlsProblem_.empty()) return;
    if (step == TlsStep::ClosedUnannounced || step == TlsStep::Failed) {
        tlsProblem_ = CutTo(tls_->Problem());
        Log("E TLS: " + tlsProblem_);
    }
}

bool TcpConnection::PollSocket(bool forWrite, int& countdown) {
    // countdown drops by one for each clock-second change without readiness and belongs to the
    // caller, so repeated calls share one time budget.
    while (countdown > 0) {
        int ms = platform::MillisecondsToNextSecond();
        int rc = forWrite ? SockSelectWrite(Socket, ms) : SockSelectRead(Socket, ms);
        if (rc < 0) return false;
        if (rc > 0) return true;
        --countdown;
    }
    return false;
}

bool TcpConnection::WaitTls(int32_t seconds) {
    // Decrypted bytes may wait inside the session while the socket is empty,
    // and bytes on the socket may hold no data yet (part of a record, a
    // session ticket): only a look through TLS tells.
    auto look = [this]() {
        if (tls_->HasDecryptedData()) return TlsStep::Done;
        char byte;
        int count = 0;
        // Peeking one byte makes the session read and decrypt what the socket holds, without
        // consuming any data.
        return tls_->Peek(&byte, 1, count);
    };
    TlsStep step = look();
    if (step == TlsStep::Done) return true;
    // As in Wait, no time given means false without failing.
    if (seconds <= 0) return false;
    int countdown = seconds;
    while (step == TlsStep::WantRead || step == TlsStep::WantWrite) {
        if (!PollSocket(step == TlsStep::WantWrite, countdown)) break;
        step = look();
        if (step == TlsStep::Done) return true;
    }
    // A clean TLS close marks the peer as closed; an unannounced end or a failure is recorded by
    // NoteTlsEnd.
    if (step == TlsStep::Closed) PeerClosed = true;
    NoteTlsEnd(step);
    State = kFailed;
    return false;
}

// Gives the bytes read or peeked, 0 when the peer closed, -1 with wouldBlock true when nothing is
// there yet, and -1 with wouldBlock false on an error.
int TcpConnection::Receive(void* buffer, int size, bool peek, bool& wouldBlock) {
    wouldBlock = false;
    if (!tls_) {
        int n = SockRecv(Socket, buffer, size, peek ? kMsgPeek : 0);
        wouldBlock = n < 0 && SockWouldBlock();
        return n;
    }
    int count = 0;
    TlsStep step = peek ? tls_->Peek(buffer, size, count) : tls_->Read(buffer, size, count);
    switch (step) {
        case TlsStep::Done:
            return count;
        case TlsStep::WantRead:
        case TlsStep::WantWrite:
            wouldBlock = true;
            return -1;
        case TlsStep::Closed:
            // A close_notify from the peer reads as an ordinary end of data.
            return 0;
        case TlsStep::ClosedUnannounced:
        case TlsStep::Failed:
            break;
    }
    // An end without close_notify may be a cut-off answer: an error, not a close.
    NoteTlsEnd(step);
    return -1;
}

int TcpConnection::SendPiece(const void* data, int length, bool& wouldBlock) {
    wouldBlock = false;
    if (!tls_) {
        int n = SockSend(Socket, data, length, 0);
        wouldBlock = n < 0 && SockWouldBlock();
        return n;
    }
    // OpenSSL wants the same bytes again after WantRead/WantWrite: retry here.
    int countdown = timeoutSeconds_;
    for (;;) {
        int count = 0;
        TlsStep step = tls_->Write(data, length, count);
        if (step == TlsStep::Done) return count;
        if (step != TlsStep::WantRead && step != TlsStep::WantWrite) {
            NoteTlsEnd(step);
            return -1;
        }
        // One timeout spans every retry of this piece.
        if (!PollSocket(step == TlsStep::WantWrite, countdown)) return -1;
    }
}



// ---- Connections by address, as the FTP session needs them ----

void TcpConnection::Reset() {
    // Clears the failed state so the connection can be used again; the socket and the TLS session
    // stay as they are.
    State = kUsable;
    PeerClosed = false;
}

ConnectFailure TcpConnection::AddressesOf(std::string_view host, std::vector<IpAddress>& addresses, bool& numeric) {
    addresses.clear();
    // numeric stays true for dotted quads and IPv6 texts; it only shapes OpenWithin's log line.
    numeric = true;
    uint32_t quad = 0;
    bool isQuad = false;
    if (ParseDottedQuad(host, quad, isQuad)) {
        IpAddress v4;
        std::memcpy(v4.bytes.data(), &quad, 4);
        addresses.push_back(v4);
        return ConnectFailure::None;
    }
    // Such a text is refused without asking the name service.
    if (isQuad) return ConnectFailure::NoSuchHost;  // a part above 255
    if (std::optional<IpAddress> v6 = ParseIpv6Address(host)) {
        addresses.push_back(*v6);
        return ConnectFailure::None;
    }
    numeric = false;
    return SockResolveAll(host, addresses);
}

bool TcpConnection::OpenWithin(std::string_view host, int32_t port, int seconds) {
    Close();
    connectFailure_ = ConnectFailure::None;
    std::vector<IpAddress> addresses;
    bool numeric = true;
    ConnectFailure found = AddressesOf(host, addresses, numeric);
    // A port outside 0..65535 is reported as NoSuchHost.
    if (found != ConnectFailure::None || port < 0 || port > 65535) {
        connectFailure_ = found != ConnectFailure::None ? found : ConnectFailure::NoSuchHost;
        Log("E Unable to locate host " + std::string(host));
        return false;
    }
    // Every address in turn, as the name service ordered them: an IPv6
    // address that cannot be reached from here is followed by an IPv4 one.
    for (const IpAddress& address : addresses) {
        // When no socket can be made, Other is recorded and the next address is tried.
        int socket = SockStreamSocket(address.v6);
        if (socket < 0) {
            connectFailure_ = ConnectFailure::Other;
            continue;
        }
        Log("C " + (numeric ? std::string() : std::string(host) + ", ") + "ip " + address.Text() +
            ", sdescr=" + IntToText(socket));
        // Connect closes a failed socket and records why, so after the loop connectFailure_ holds
        // the last address's failure.
        if (Connect(socket, SocketAddress{address, static_cast<uint16_t>(port)}, seconds)) return true;
    }
    return false;
}

bool TcpConnection::OpenAddress(const SocketAddress& address, int seconds) {
    Close();
    connectFailure_ = ConnectFailure::None;
    int socket = SockStreamSocket(address.ip.v6);
    if (socket < 0) {
        connectFailure_ = ConnectFailure::Other;
        return false;
    }
    Log("C ip " + address.Text() + ", sdescr=" + IntToText(socket));
    return Connect(socket, address, seconds);
}

bool TcpConnection::Connect(int socket, const SocketAddress& address, int seconds) {
    // Zero or negative seconds use timeoutSeconds_; with a timeout of 30, that allows 30000 ms.
    ConnectFailure failure = SockConnectWithin(socket, address, (seconds > 0 ? seconds : timeoutSeconds_) * 1000);
    if (failure != ConnectFailure::None) {
        connectFailure_ = failure;
        Log("E Unable to connect to host, rc=-1 (" + std::string(ConnectFailureText(failure)) + ")");
        (void)SockClose(socket);
        return false;
    }
    // Only a connected socket is kept in Socket.
    Socket = socket;
    return true;
}

void TcpConnection::Adopt(int socket) {
    Close();
    Socket = socket;
    // Takes ownership, so Close will close it; non-blocking mode matches the sockets Connect
    // leaves.
    if (Socket >= 0) (void)SockSetBlocking(Socket, false);
}

bool TcpConnection::EndSending(int seconds) {
    if (Socket < 0 || Failed()) return false;
    // One deadline on the monotonic clock bounds both the close_notify and the drain below.
    auto deadline = platform::MonotonicNow() + std::chrono::seconds(seconds > 0 ? seconds : timeoutSeconds_);
    auto msLeft = [&deadline]() {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - platform::MonotonicNow()).count();
        return left < 0 ? 0 : static_cast<int>(left);
    };
    if (tls_) {
        for (;;) {
            TlsStep step = tls_->SendCloseNotify();
            if (step == TlsStep::Done) break;
            // Stops on failure or when time runs out; otherwise it waits for the direction asked
            // for, up to the time left, and tries again.
            if (step == TlsStep::Failed || msLeft() == 0) return false;
            int rc = step == TlsStep::WantWrite ? SockSelectWrite(Socket, msLeft()) : SockSelectRead(Socket, msLeft());
            if (rc < 0) return false;
        }
    }
    // Once the write side is shut, only the peer's close is awaited.
    if (SockShutdownWrite(Socket) != 0) return false;
    char scratch[4096];
    for (;;) {
        size_t count = 0;
        // Incoming data is read and thrown away until the peer closes; that close is the only way
        // to get true, and a time-out or error gives false.
        IoResult result = ReceiveSome(scratch, sizeof scratch, count);
        if (result == IoResult::Closed) return true;
        if (result == IoResult::Error) return false;
        if (result == IoResult::Moved) continue;
        int ms = msLeft();
        if (ms == 0 || SockSelectRead(Socket, ms) != 1) return false;
    }
}

// Gives "" when no connect has failed.
std::string TcpConnection::ConnectProblem() const { return ConnectFailureText(connectFailure_); }

std::optional<SocketAddress> TcpConnection::PeerAddress() const { return SockPeerAddress(Socket); }
std::optional<SocketAddress> TcpConnection::LocalAddress() const { return SockLocalAddress(Socket); }

// False without TLS; decrypted bytes may be buffered in the session while the socket is empty.
bool TcpConnection::HasBufferedData() const { return tls_ && tls_->HasBufferedData(); }

TcpConnection::IoResult TcpConnection::ReceiveSome(void* buffer, size_t size, size_t& count) {
    count = 0;
    if (Failed()) return IoResult::Error;
    // Caps the request so it fits the int that Receive takes.
    if (size > 0x40000000) size = 0x40000000;
    bool wouldBlock = false;
    int n = Receive(buffer, static_cast<int>(size), false, wouldBlock);
    if (n < 0) {
        if (wouldBlock) return IoResult::NotYet;
        // A TLS stream that ended without its close_notify: the end of the
        // data all the same; whether it came whole is the caller's to judge
        // (the FTP server's verdict and the listed size).
        if (tls_ && tlsEndedUnannounced_) {
            PeerClosed = true;
            return IoResult::Closed;
        }
        State = kFailed;
        return IoResult::Error;
    }
    if (n == 0) {
        PeerClosed = true;
        return IoResult::Closed;
    }
    count = static_cast<size_t>(n);
    return IoResult::Moved;
}

TcpConnection::IoResult TcpConnection::SendSome(const void* data, size_t size, size_t& count) {
    count = 0;
    if (Failed()) return IoResult::Error;
    // An empty request sends nothing and answers NotYet.
    if (size == 0) return IoResult::NotYet;
    if (size > 0x40000000) size = 0x40000000;
    int n;
    bool wouldBlock = false;
    if (tls_) {
        int written = 0;
        TlsStep step = tls_->Write(data, static_cast<int>(size), written);
        // Unlike SendPiece, this does not wait here; NotYet hands the wait and the retry to the
        // caller.
        if (step == TlsStep::WantRead || step == TlsStep::WantWrite) return IoResult::NotYet;
        if (step != TlsStep::Done) {
            NoteTlsEnd(step);
            State = kFailed;
            return IoResult::Error;
        }
        n = written;
    } else {
        n = SockSend(Socket, data, static_cast<int>(size), 0);
        wouldBlock = n < 0 && SockWouldBlock();
    }
    if (n < 0) {
        if (wouldBlock) return IoResult::NotYet;
        State = kFailed;
        return IoResult::Error;
    }
    count = static_cast<size_t>(n);
    // A send that moved zero bytes counts as NotYet, not Moved.
    return n > 0 ? IoResult::Moved : IoResult::NotYet;
}

}  // namespace tx
