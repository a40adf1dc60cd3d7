#pragma once
// One TCP connection with time-outs, line and block input and output, and
// the TCP/IP debug log. Operations answer with booleans; once a wait has
// timed out or the connection broke, the object is failed for good and
// every later operation returns false at once. After StartTls every read,
// wait and send goes through TLS, and the debug log shows the decrypted lines.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/LogFile.h"
#include "net/Socket.h"
#include "net/TlsResult.h"

namespace tx {

class TlsContext;
class TlsSession;
enum class TlsStep;

// Seconds a connection waits for its peer unless told otherwise.
inline constexpr int kDefaultTimeoutSeconds = 120;

void TcpStartup();

class TcpConnection {
public:
    static constexpr int32_t kUsable = 0;
    static constexpr int32_t kFailed = 2;

    TcpConnection() = default;
    virtual ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Seconds of every wait given 0 and of every wait before a send; 0 or
    // less restores the default.
    void SetTimeout(int seconds);
    int Timeout() const { return timeoutSeconds_; }
    // Opens the debug log ("TCP/IP debug log" header) when the name is not empty.
    void OpenDebugLog(std::string_view fileName);

    // Connects to a dotted quad, an IPv6 address ("::1", also "[::1]") or a
    // host name, whose addresses (IPv6 and IPv4) are tried in the order the
    // name service gives them, each within the time-out. False (and "E ..."
    // in the debug log; ConnectProblem says why) for an unknown host, a
    // dotted quad with a part above 255, a port above 65535, or a
    // connection that no address accepted. Leaves State as it is.
    virtual bool Open(std::string_view host, int32_t port);
    void Close();
    bool Failed() const { return State == kFailed; }

    bool WaitData(int32_t seconds);  // 0: the connection's time-out
    bool HasData();                  // one look, no waiting, no state change

    // Reads one line: CR ends it (an LF right behind belongs to it, a lone
    // LF is an ordinary character), pieces of at most 255 characters; with a
    // smaller capacity the rest of the line is read and dropped. False at
    // once when nothing has arrived yet (state unchanged). A line whose rest
    // is late is waited for up to the time-out; a peer that closes
    // before the line end ends the read (false, failed) at once.
    bool ReadLine(std::string& line, size_t capacity = 255);
    bool SendString(std::string_view text);  // every byte, or false
    bool SendLine(std::string_view text);  // text + CR LF; logged "S text"
    // Sends the lines, each + CR LF, in one piece (a request's head in one
    // send); each is logged "S line".
    bool SendLines(std::span<const std::string_view> lines);
    bool SendLines(std::initializer_list<std::string_view> lines) {
        return SendLines(std::span<const std::string_view>(lines.begin(), lines.size()));
    }
    // Sends verb + " " + secret + CR LF; logged "S verb ****".
    bool SendLineHidden(std::string_view verb, std::string_view secret);
    // Takes what has already arrived, up to size; true when count > 0.
    // False with count 0 when nothing has arrived yet or the peer has closed
    // (a wait then tells which); a receive error fails the connection.
    bool ReadBlock(void* buffer, uint16_t size, uint16_t& count);
    // The same for large blocks: the bytes taken (at most size), 0 when
    // nothing has arrived yet or the peer has closed (a wait tells which).
    size_t ReadAvailable(void* buffer, size_t size);
    // One send of length bytes; false and count 0 on an error (state unchanged).
    bool WriteBlock(const void* buffer, uint16_t length, uint16_t& count);

    // Starts TLS on the open connection (right after Open, or after a
    // proxy's answer to CONNECT): the handshake within the connection's
    // time-out, the certificate chain checked against the context's trust
    // store and the certificate against hostName (an IP address as an
    // address). Ok: a "T version, cipher" line in the debug log. Any other
    // result logs an "E" line ("E Certificate of HOST not accepted: REASON"
    // for CertificateRejected), leaves its reason in TlsProblem and, except
    // NotConnected, fails the connection for good.
    // resumeFrom: a connection to the same server whose TLS session is
    // offered for resumption (an FTP data channel resumes its control
    // connection's session, as servers may demand).
    [[nodiscard]] TlsResult StartTls(const TlsContext& context, std::string_view hostName,
                                     const TcpConnection* resumeFrom = nullptr);
    // True when the TLS session is one resumed from an earlier connection.
    bool TlsResumed() const;
    bool UsesTls() const { return tls_ != nullptr; }
    // Why the last StartTls, TLS read or TLS send failed, in OpenSSL's words
    // ("hostname mismatch", "certificate has expired"); empty when none did.
    // A TLS stream that ends without the peer's close_notify is such a
    // failure (a cut-off answer), never PeerClosed.
    const std::string& TlsProblem() const { return tlsProblem_; }

    int32_t State = kUsable;
    int Socket = -1;
    // Set when a wait found that the peer had closed the connection (as
    // opposed to a time-out or an error).
    bool PeerClosed = false;

protected:
    void Log(std::string_view line);
    bool SendRaw(std::string_view bytes);
    LogFile DebugLog;

private:
    // mode 0: until writable (true in any case; a select error fails the
    // connection). Other modes: until data is there, sleeping, at most
    // `seconds` clock-second changes; false when none came (failed when
    // seconds > 0), false and failed at once when the peer has closed.
    bool Wait(uint8_t mode, int32_t seconds);
    // Receives through TLS when it runs: bytes (> 0), 0 when the peer has
    // closed, -1 on an error or, with wouldBlock, when nothing has arrived.
    int Receive(void* buffer, int size, bool peek, bool& wouldBlock);
    // Bytes sent, or -1 (wouldBlock: the socket was full, try again).
    int SendPiece(const void* data, int length, bool& wouldBlock);
    bool WaitTls(int32_t seconds);
    // Sleeps until the socket can be read (or written), lowering countdown
    // at each clock-second change; false when it reached 0 or poll failed.
    bool PollSocket(bool forWrite, int& countdown);
    TlsResult FailTls(TlsResult result, std::string_view hostName, std::string_view reason);
    void NoteTlsEnd(TlsStep step);  // logs how the TLS stream ended, once

    int timeoutSeconds_ = kDefaultTimeoutSeconds;
    struct TlsSessionRelease {
        void operator()(TlsSession* session) const;
    };
    std::unique_ptr<TlsSession, TlsSessionRelease> tls_;
    std::string tlsProblem_;

public:
    // ---- Connections by address, as the FTP session needs them ----

    // What one ReceiveSome or SendSome did.
    enum class IoResult {
        Moved,   // count > 0 bytes were taken or sent
        NotYet,  // nothing there yet / no room yet; nothing changed
        Closed,  // the peer has closed (receive) : the end of the stream
        Error,   // a receive or send error: the connection is failed now
    };

    // State usable again and PeerClosed cleared, the debug log left open:
    // a new try on the same object starts fresh.
    void Reset();
    // Like Open, but each connect waits at most `seconds` (0: the time-out).
    bool OpenWithin(std::string_view host, int32_t port, int seconds);
    // Connects to a numeric address within `seconds` (0: the time-out).
    bool OpenAddress(const SocketAddress& address, int seconds);
    // Takes over a connected socket (an accepted data channel).
    void Adopt(int socket);
    // Why the last Open, OpenWithin or OpenAddress failed, in words ("no
    // such host", "connection refused", "timed out", "no route to the
    // host"); empty after a success.
    std::string ConnectProblem() const;
    ConnectFailure LastConnectFailure() const { return connectFailure_; }
    // The connected peer's address and the connection's own; nullopt when not connected.
    std::optional<SocketAddress> PeerAddress() const;
    std::optional<SocketAddress> LocalAddress() const;
    // Bytes wait inside the TLS session (decrypted, or read ahead and not
    // yet decrypted): a poll on the socket would not see them. They may be
    // part of a record only, so a receive may still find nothing.
    bool HasBufferedData() const;
    // Takes what has arrived, up to size bytes, without waiting (through
    // TLS when it runs; a TLS stream that ends without close_notify counts
    // as Closed here, and the caller judges whether the data came whole).
    IoResult ReceiveSome(void* buffer, size_t size, size_t& count);
    // Sends what fits now, up to size bytes, without waiting (through TLS
    // when it runs: after NotYet the same bytes are offered again).
    IoResult SendSome(const void* data, size_t size, size_t& count);
    // Ends the sending side in order (TLS close_notify, then the socket's
    // end of sending), then reads and drops what the peer still sends until
    // it closes too, waiting at most `seconds`. True when the peer closed in
    // order. A close without this may reset the connection when the peer
    // sent something unread (a TLS session ticket), losing data in flight.
    bool EndSending(int seconds);
    // Writes a line of the caller's to the debug log (for lines read
    // through ReceiveSome: "R ...").
    void LogDebug(std::string_view line) { Log(line); }

private:
    // Addresses of a host text: a dotted quad or an IPv6 address as it
    // stands (numeric), else looked up.
    static ConnectFailure AddressesOf(std::string_view host, std::vector<IpAddress>& addresses, bool& numeric);
    // Connects the new socket (closed on failure) and makes it this connection's.
    bool Connect(int socket, const SocketAddress& address, int seconds);

    ConnectFailure connectFailure_ = ConnectFailure::None;
    bool tlsEndedUnannounced_ = false;
};

}  // namespace tx
