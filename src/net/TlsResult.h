#pragma once
// How starting TLS on a connection ended. Every result but Ok leaves a
// reason text with the connection (TcpConnection::TlsProblem) and, except
// NotConnected, the connection failed for good.

namespace tx {

enum class TlsResult {
    Ok,                   // handshake done; certificate chain and host name verified
    CertificateRejected,  // the server's certificate did not pass verification
    HandshakeFailed,      // the peer broke off or offered no acceptable TLS
    TimedOut,             // the peer fell silent during the handshake
    SetupFailed,          // no session could be made: no usable context or no host name
    NotConnected,         // no open, usable connection without TLS to start it on
};

}  // namespace tx
