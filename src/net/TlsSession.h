#pragma once
// One TLS session over a connected, non-blocking socket: the OpenSSL side
// of TcpConnection. Every call takes one step and never waits; when it
// needs the socket first it says which way (WantRead, WantWrite), and the
// caller sleeps in poll before calling again. Once a call has answered
// Failed or Closed*, later reads answer the same.
#include <memory>
#include <string>
#include <string_view>

struct ssl_st;

namespace tx {

class TlsContext;

// What one step of a session did.
enum class TlsStep {
    Done,               // the step moved bytes (or finished the handshake)
    WantRead,           // nothing to do until the socket has bytes to read
    WantWrite,          // nothing to do until the socket can take bytes
    Closed,             // the peer ended the TLS stream in order (close_notify)
    ClosedUnannounced,  // the socket ended without the peer's close_notify
    Failed,             // a protocol or system error; the session is unusable
};

class TlsSession {
public:
    // A client session on socket for hostName, checked as an IP address when
    // it is one, else as a DNS name also sent as the server name indication.
    // Not Ready (Problem says why) without a usable context or host name.
    TlsSession(const TlsContext& context, int socket, std::string_view hostName);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    bool Ready() const { return ssl_ != nullptr; }
    // Before the handshake: offers the earlier session's keys for
    // resumption (a server that demands it, as FTP servers may for data
    // channels, accepts only a resumed session). Nothing when it has none.
    void OfferResumption(const TlsSession& earlier);
    TlsStep Handshake();
    // After the handshake: true when the server resumed the offered session.
    bool Resumed() const;
    // count: bytes taken (Done only). Peek leaves them for the next Read.
    TlsStep Read(void* buffer, int size, int& count);
    TlsStep Peek(void* buffer, int size, int& count);
    // count: bytes sent (Done only); may be less than length.
    TlsStep Write(const void* data, int length, int& count);
    // Bytes that wait inside the session, decrypted or read ahead from the
    // socket and not yet decrypted, or the end of the stream already seen
    // (the socket may be empty). May hold only part of a record: a read may
    // still answer WantRead.
    bool HasBufferedData() const;
    // Decrypted bytes wait inside the session: a read takes them at once.
    bool HasDecryptedData() const;
    // Sends the close_notify alert when the session is still sound; no waiting.
    void Shutdown();
    // Sends the close_notify alert and says whether it went: Done, or
    // WantWrite / WantRead (call again when the socket is ready), or Failed.
    // Reading goes on afterwards until the peer's own close_notify.
    TlsStep SendCloseNotify();

    // After a failed handshake: true when the certificate was the cause.
    bool CertificateRejected() const;
    // Why the last step failed (certificate, protocol or system), in words.
    const std::string& Problem() const { return problem_; }
    std::string Version() const;  // "TLSv1.3"
    std::string Cipher() const;   // "TLS_AES_256_GCM_SHA384"

private:
    TlsStep Step(int result);
    struct Release {
        void operator()(ssl_st* ssl) const;
    };
    std::unique_ptr<ssl_st, Release> ssl_;
    TlsStep end_ = TlsStep::Done;  // Closed*, Failed once the stream has ended
    std::string problem_;
};

}  // namespace tx
