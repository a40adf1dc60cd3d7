#include "net/TcpConnection.h"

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
        if (value > 255) return false;
    }
    std::memcpy(&addr, bytes, 4);  // first part first on the wire
    return true;
}

std::string DottedOf(uint32_t addr) {
    uint8_t b[4];
    std::memcpy(b, &addr, 4);
    return IntToText(b[0]) + "." + IntToText(b[1]) + "." + IntToText(b[2]) + "." + IntToText(b[3]);
}

}  // namespace

void TcpStartup() { (void)SockStartup(); }

void TcpConnection::TlsSessionRelease::operator()(TlsSession* session) const {
    std::default_delete<TlsSession>()(session);
}

TcpConnection::~TcpConnection() { Close(); }

void TcpConnection::SetTimeout(int seconds) { timeoutSeconds_ = seconds > 0 ? seconds : kDefaultTimeoutSeconds; }

void TcpConnection::OpenDebugLog(std::string_view fileName) {
    if (!fileName.empty()) (void)DebugLog.Open(fileName, "TCP/IP debug log");
}

void TcpConnection::Log(std::string_view line) { DebugLog.WriteLine(CutTo(line)); }

bool TcpConnection::Open(std::string_view host, int32_t port) {
    Close();
    Socket = SockSocket(2, 1, 0);
    if (Socket < 0) return false;
    uint32_t addr = 0;
    bool isQuad = false;
    bool ok = ParseDottedQuad(host, addr, isQuad);
    if (!isQuad) {
        addr = SockResolve(host);
        ok = addr != 0;
    }
    if (!ok || port < 0 || port > 65535) {
        Log("E Unable to locate host " + std::string(host));
        Close();
        return false;
    }
    SocketAddress sa{addr, SockSwap16(static_cast<uint16_t>(port))};
    Log("C " + (isQuad ? std::string() : std::string(host) + ", ") + "ip " + DottedOf(addr) +
        ", sdescr=" + IntToText(Socket));
    int rc = SockConnect(Socket, sa);
    if (rc != 0) Log("E Unable to connect to host, rc=" + IntToText(rc));
    (void)SockSetBlocking(Socket, false);
    return rc == 0;
}

void TcpConnection::Close() {
    if (tls_) tls_->Shutdown();
    tls_.reset();
    if (Socket >= 0) (void)SockClose(Socket);
    Socket = -1;
}

bool TcpConnection::Wait(uint8_t mode, int32_t seconds) {
    if (mode == 0) {
        if (SockSelectWrite(Socket, seconds * 1000) < 0) State = kFailed;
        return true;
    }
    if (tls_) return WaitTls(seconds);
    if (SockAvailable(Socket) > 0) return true;
    if (seconds <= 0) return false;
    // Sleep in poll until data comes or `seconds` clock-second changes have passed.
    int countdown = seconds;
    while (countdown > 0) {
        int rc = SockSelectRead(Socket, platform::MillisecondsToNextSecond());
        if (rc < 0) break;
        if (rc > 0) {
            if (SockAvailable(Socket) > 0) return true;
            PeerClosed = true;  // readable with nothing waiting: the peer has closed
            break;
        }
        --countdown;
    }
    State = kFailed;
    return false;
}

bool TcpConnection::WaitData(int32_t seconds) {
    if (Failed()) return false;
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
    char peek[kShortMax];
    int seen = 0;
    bool complete = false;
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
            if (cr + 1 < bytes.size() && bytes[cr + 1] == '\n') ++consume;
            complete = true;
        }
        if (!text.empty() && text[0] == '\n') text.remove_prefix(1);  // the LF of a CR LF split earlier
        line = CutTo(line + std::string(text), capacity);
        size_t taken = 0;
        char scratch[kShortMax];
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
    if (seen <= 0) return false;
    Log(CutTo("R " + line, 254));
    return true;
}

bool TcpConnection::SendRaw(std::string_view bytes) {
    if (Failed()) return false;
    while (!bytes.empty()) {
        (void)Wait(0, timeoutSeconds_);
        if (Failed()) return false;
        bool wouldBlock = false;
        int n = SendPiece(bytes.data(), static_cast<int>(bytes.size()), wouldBlock);
        if (n < 0) {
            if (wouldBlock) continue;  // still full after the wait: wait again
            State = kFailed;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool TcpConnection::SendString(std::string_view text) { return SendRaw(text); }

bool TcpConnection::SendLine(std::string_view text) {
    if (Failed()) return false;
    bool ok = SendRaw(std::string(text) + "\r\n");
    Log("S " + std::string(text));
    return ok;
}

bool TcpConnection::SendLines(std::initializer_list<std::string_view> lines) {
    if (Failed()) return false;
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
    Log("S " + std::string(verb) + " ****");
    return ok;
}

bool TcpConnection::ReadBlock(void* buffer, uint16_t size, uint16_t& count) {
    if (Failed()) return false;
    count = 0;
    // One receive takes what has arrived; "nothing yet" and "the peer has
    // closed" both answer false here, and the caller's wait tells them apart.
    bool wouldBlock = false;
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

TlsResult TcpConnection::StartTls(const TlsContext& context, std::string_view hostName) {
    tlsProblem_.clear();
    if (Failed() || Socket < 0 || tls_) {
        tlsProblem_ = "no open connection to start TLS on";
        return TlsResult::NotConnected;
    }
    auto session = std::make_unique<TlsSession>(context, Socket, hostName);
    if (!session->Ready()) return FailTls(TlsResult::SetupFailed, hostName, session->Problem());
    int countdown = timeoutSeconds_;
    for (;;) {
        TlsStep step = session->Handshake();
        if (step == TlsStep::Done) break;
        if (step == TlsStep::WantRead || step == TlsStep::WantWrite) {
            if (PollSocket(step == TlsStep::WantWrite, countdown)) continue;
            if (countdown > 0) return FailTls(TlsResult::HandshakeFailed, hostName, "the connection broke");
            return FailTls(TlsResult::TimedOut, hostName,
                           "no answer within " + IntToText(timeoutSeconds_) + " seconds");
        }
        if (session->CertificateRejected())
            return FailTls(TlsResult::CertificateRejected, hostName, session->Problem());
        return FailTls(TlsResult::HandshakeFailed, hostName, session->Problem());
    }
    Log("T " + session->Version() + ", cipher " + session->Cipher());
    tls_.reset(session.release());
    return TlsResult::Ok;
}

TlsResult TcpConnection::FailTls(TlsResult result, std::string_view hostName, std::string_view reason) {
    tlsProblem_ = CutTo(reason);
    State = kFailed;
    if (result == TlsResult::CertificateRejected)
        Log("E Certificate of " + std::string(hostName) + " not accepted: " + tlsProblem_);
    else
        Log("E TLS with " + std::string(hostName) + " failed: " + tlsProblem_);
    return result;
}

void TcpConnection::NoteTlsEnd(TlsStep step) {
    if (!tlsProblem_.empty()) return;
    if (step == TlsStep::ClosedUnannounced || step == TlsStep::Failed) {
        tlsProblem_ = CutTo(tls_->Problem());
        Log("E TLS: " + tlsProblem_);
    }
}

bool TcpConnection::PollSocket(bool forWrite, int& countdown) {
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
        if (tls_->HasBufferedData()) return TlsStep::Done;
        char byte;
        int count = 0;
        return tls_->Peek(&byte, 1, count);
    };
    TlsStep step = look();
    if (step == TlsStep::Done) return true;
    if (seconds <= 0) return false;
    int countdown = seconds;
    while (step == TlsStep::WantRead || step == TlsStep::WantWrite) {
        if (!PollSocket(step == TlsStep::WantWrite, countdown)) break;
        step = look();
        if (step == TlsStep::Done) return true;
    }
    if (step == TlsStep::Closed) PeerClosed = true;
    NoteTlsEnd(step);
    State = kFailed;
    return false;
}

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
        if (!PollSocket(step == TlsStep::WantWrite, countdown)) return -1;
    }
}



// ---- Added for the FTP session ----

void TcpConnection::Reset() {
    State = kUsable;
    PeerClosed = false;
}

bool TcpConnection::OpenWithin(std::string_view host, int32_t port, int seconds) {
    uint32_t addr = 0;
    bool isQuad = false;
    bool ok = ParseDottedQuad(host, addr, isQuad);
    if (!isQuad) {
        addr = SockResolve(host);
        ok = addr != 0;
    }
    if (!ok || port < 0 || port > 65535) {
        Close();
        Log("E Unable to locate host " + std::string(host));
        return false;
    }
    return OpenAddress(SocketAddress{addr, SockSwap16(static_cast<uint16_t>(port))}, seconds);
}

bool TcpConnection::OpenAddress(const SocketAddress& address, int seconds) {
    Close();
    Socket = SockSocket(2, 1, 0);
    if (Socket < 0) return false;
    Log("C ip " + DottedOf(address.addr) + ":" + IntToText(SockSwap16(address.port)) + ", sdescr=" + IntToText(Socket));
    int rc = SockConnectWithin(Socket, address, (seconds > 0 ? seconds : timeoutSeconds_) * 1000);
    if (rc != 0) {
        Log("E Unable to connect to host, rc=" + IntToText(rc));
        Close();
        return false;
    }
    return true;
}

uint32_t TcpConnection::PeerAddress() const { return SockPeerAddress(Socket); }

TcpConnection::IoResult TcpConnection::ReceiveSome(void* buffer, size_t size, size_t& count) {
    count = 0;
    if (Failed()) return IoResult::Error;
    if (size > 0x40000000) size = 0x40000000;
    int n = SockRecv(Socket, buffer, static_cast<int>(size), 0);
    if (n < 0) {
        if (SockWouldBlock()) return IoResult::NotYet;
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
    if (size == 0) return IoResult::NotYet;
    if (size > 0x40000000) size = 0x40000000;
    int n = SockSend(Socket, data, static_cast<int>(size), 0);
    if (n < 0) {
        if (SockWouldBlock()) return IoResult::NotYet;
        State = kFailed;
        return IoResult::Error;
    }
    count = static_cast<size_t>(n);
    return n > 0 ? IoResult::Moved : IoResult::NotYet;
}

}  // namespace tx
