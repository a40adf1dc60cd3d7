/*
 * Drives one OpenSSL client session over an already connected socket. The constructor checks the
 * context and host name and sets up certificate-name matching; if any check fails, ssl_ stays
 * null, problem_ holds the reason, and every later method answers Failed or false. Handshake,
 * Read, Peek and Write clear the error queue and errno, call OpenSSL, and pass the result to Step.
 * Step maps it to a TlsStep and records a final end in end_, so later reads return that end at
 * once. Shutdown and SendCloseNotify end the stream in order.
 */
#include "net/TlsSession.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>

#include "net/TlsContext.h"

namespace tx {
namespace {

// Sixteen bytes hold the larger, IPv6, form; the host text has already lost any brackets.
bool IsIpAddress(const std::string& host) {
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// The first reason in OpenSSL's error queue (the queue is emptied).
std::string TakeErrorText() {
    // Only the oldest error is reported; clearing the rest keeps stale entries out of later
    // reasons.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return {};
    const char* reason = ERR_reason_error_string(code);
    return reason != nullptr ? reason : "TLS error " + std::to_string(code);
}

}  // namespace

void TlsSession::Release::operator()(ssl_st* ssl) const { SSL_free(ssl); }

TlsSession::TlsSession(const TlsContext& context, int socket, std::string_view hostName) {
    std::string host(hostName);
    // "[::1]" becomes "::1" so that inet_pton recognises it as an address.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);  // "[::1]"
    if (!host.empty() && host.back() == '.') host.pop_back();  // "example.org." names example.org
    if (!context.Ready()) {
        problem_ = context.Problem().empty() ? "no TLS context" : context.Problem();
        return;
    }
    // c_str would cut the name at an embedded NUL, so OpenSSL would check a shorter name than the
    // one given; such names are refused.
    if (host.empty() || host.find('\0') != std::string::npos) {
        problem_ = "no host name to check the certificate against";
        return;
    }
    // The store must be in the context before SSL_new makes the session from it.
    context.LoadTrustStoreOnce();
    ERR_clear_error();
    std::unique_ptr<ssl_st, Release> ssl(SSL_new(context.context_.get()));
    if (!ssl || SSL_set_fd(ssl.get(), socket) != 1) {
        problem_ = "OpenSSL could not make a session: " + TakeErrorText();
        return;
    }
    bool ok;
    if (IsIpAddress(host)) {
        // An address is matched against the certificate's IP entries and is
        // never sent as a server name.
        ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str()) == 1;
    } else {
        // A wildcard matches only when it is a whole label, so "w*.example.org" never matches.
        SSL_set_hostflags(ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // The same name is both the one the certificate is verified against and the SNI sent to
        // the server.
        ok = SSL_set1_host(ssl.get(), host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl.get(), host.c_str()) == 1;
    }
    if (!ok) {
        problem_ = "the host name " + host + " cannot be checked: " + TakeErrorText();
        return;
    }
    ssl_ = std::move(ssl);
}

TlsSession::~TlsSession() = default;

// WantRead and WantWrite are not stored, so the caller may retry; Closed, ClosedUnannounced and
// Failed go into end_.
TlsStep TlsSession::Step(int result) {
    if (result > 0) return TlsStep::Done;
    int error = SSL_get_error(ssl_.get(), result);
    // Saved before later OpenSSL calls can overwrite it.
    int savedErrno = errno;
    switch (error) {
        case SSL_ERROR_WANT_READ:
            return TlsStep::WantRead;
        case SSL_ERROR_WANT_WRITE:
            return TlsStep::WantWrite;
        case SSL_ERROR_ZERO_RETURN:
            problem_ = "the server closed the connection";
            end_ = TlsStep::Closed;
            return end_;
        default:
            break;
    }
    unsigned long code = ERR_peek_error();
    // Callers set errno to 0, so SYSCALL with an empty queue and errno still 0 means a plain EOF
    // without close_notify; newer OpenSSL reports the same case as an SSL reason.
    if ((ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) ||
        (error == SSL_ERROR_SYSCALL && code == 0 && savedErrno == 0)) {
        ERR_clear_error();
        problem_ = "the server closed the connection without ending TLS";
        end_ = TlsStep::ClosedUnannounced;
        return end_;
    }
    problem_ = TakeErrorText();
    // SYSCALL with an errno but no queued error takes the system's text.
    if (problem_.empty()) problem_ = error == SSL_ERROR_SYSCALL ? std::strerror(savedErrno) : "TLS error";
    end_ = TlsStep::Failed;
    return end_;
}

void TlsSession::OfferResumption(const TlsSession& earlier) {
    if (!ssl_ || !earlier.ssl_) return;
    SSL_SESSION* session = SSL_get1_session(earlier.ssl_.get());
    if (session == nullptr) return;
    (void)SSL_set_session(ssl_.get(), session);
    SSL_SESSION_free(session);
    ERR_clear_error();
}

bool TlsSession::Resumed() const { return ssl_ && SSL_session_reused(ssl_.get()) == 1; }

TlsStep TlsSession::Handshake() {
    if (!ssl_) return TlsStep::Failed;
    ERR_clear_error();
    errno = 0;
    TlsStep step = Step(SSL_connect(ssl_.get()));
    // Replaces the generic handshake error with the verification reason, such as "certificate has
    // expired".
    if (step == TlsStep::Failed && CertificateRejected())
        problem_ = X509_verify_cert_error_string(SSL_get_verify_result(ssl_.get()));
    return step;
}

TlsStep TlsSession::Read(void* buffer, int size, int& count) {
    count = 0;
    if (!ssl_) return TlsStep::Failed;
    // After the stream has ended, OpenSSL is not read again.
    if (end_ != TlsStep::Done) return end_;
    ERR_clear_error();
    errno = 0;
    int n = SSL_read(ssl_.get(), buffer, size);
    if (n <= 0) return Step(n);
    count = n;
    // One call hands out one record (16 KiB at most): take the records
    // already received too, so the caller moves big blocks.
    char* rest = static_cast<char*>(buffer);
    // SSL_has_pending also covers read-ahead bytes of an incomplete record; the read then gets
    // WantRead and the loop stops.
    while (count < size && SSL_has_pending(ssl_.get())) {
        ERR_clear_error();
        errno = 0;
        n = SSL_read(ssl_.get(), rest + count, size - count);
        if (n <= 0) {
            // What ended the stream is answered by the next call.
            (void)Step(n);
            break;
        }
        count += n;
    }
    return TlsStep::Done;
}

TlsStep TlsSession::Peek(void* buffer, int size, int& count) {
    count = 0;
    if (!ssl_) return TlsStep::Failed;
    if (end_ != TlsStep::Done) return end_;
    ERR_clear_error();
    errno = 0;
    int n = SSL_peek(ssl_.get(), buffer, size);
    if (n > 0) count = n;
    return Step(n);
}

TlsStep TlsSession::Write(const void* data, int length, int& count) {
    count = 0;
    if (!ssl_ || end_ == TlsStep::Failed) return TlsStep::Failed;
    ERR_clear_error();
    errno = 0;
    int n = SSL_write(ssl_.get(), data, length);
    if (n > 0) count = n;
    TlsStep step = Step(n);
    // A peer that has closed its side may still read: only a failure ends writing.
    if (step == TlsStep::Closed || step == TlsStep::ClosedUnannounced) return TlsStep::Failed;
    return step;
}

bool TlsSession::HasBufferedData() const {
    // A stream that a read has already seen end answers the next read at once.
    return ssl_ && (end_ != TlsStep::Done || SSL_has_pending(ssl_.get()) == 1);
}

bool TlsSession::HasDecryptedData() const { return ssl_ && SSL_pending(ssl_.get()) > 0; }

void TlsSession::Shutdown() {
    if (!ssl_ || end_ == TlsStep::Failed || end_ == TlsStep::ClosedUnannounced || !SSL_is_init_finished(ssl_.get()))
        return;
    (void)SSL_shutdown(ssl_.get());  // one non-blocking try: the close follows at once
    ERR_clear_error();
}

TlsStep TlsSession::SendCloseNotify() {
    if (!ssl_ || end_ == TlsStep::Failed || !SSL_is_init_finished(ssl_.get())) return TlsStep::Failed;
    // Our close_notify is already out and nothing waits to be written, so it is not sent twice.
    if ((SSL_get_shutdown(ssl_.get()) & SSL_SENT_SHUTDOWN) != 0 && SSL_want_write(ssl_.get()) == 0) return TlsStep::Done;
    ERR_clear_error();
    errno = 0;
    int rc = SSL_shutdown(ssl_.get());
    // 1 means the peer's close_notify has also arrived.
    if (rc >= 0) return TlsStep::Done;  // 0: ours is out, the peer's is still to come
    int error = SSL_get_error(ssl_.get(), rc);
    ERR_clear_error();
    if (error == SSL_ERROR_WANT_WRITE) return TlsStep::WantWrite;
    if (error == SSL_ERROR_WANT_READ) return TlsStep::WantRead;
    return TlsStep::Failed;
}

bool TlsSession::CertificateRejected() const {
    return ssl_ && SSL_get_verify_result(ssl_.get()) != X509_V_OK;
}

std::string TlsSession::Version() const { return ssl_ ? SSL_get_version(ssl_.get()) : ""; }

std::string TlsSession::Cipher() const {
    const char* name = ssl_ ? SSL_get_cipher_name(ssl_.get()) : nullptr;
    return name != nullptr ? name : "";
}

}  // namespace tx
