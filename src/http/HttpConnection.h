#pragma once
// One connection to an HTTP server, directly or through a proxy, over TLS
// for https: the TCP connection (with its TLS session), the block of bytes
// received and not yet used, and the server it was opened for. Used by one
// thread at a time; a ConnectionPool hands it from one request to the next.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/TcpConnection.h"

namespace tx {

class HttpConnection {
public:
    enum class Receive : uint8_t {
        Data,      // more bytes are pending
        Closed,    // the server closed the connection
        TimedOut,  // nothing came within the time-out
        Broken,    // a receive error: the connection failed
    };
    static constexpr size_t kBlockBytes = 64 * 1024;

    // server: whom the connection is for (scheme, host, port and proxy, as
    // the pool keys it). Not yet connected: see Renew.
    explicit HttpConnection(std::string server);
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    const std::string& Server() const { return server_; }
    // True once a request was sent on it: a connection kept from an earlier
    // request rather than one just made.
    bool Used() const { return used_; }
    void MarkUsed() { used_ = true; }

    // The TCP connection; Renew makes the first.
    TcpConnection& Tcp() { return *tcp_; }
    bool Connected() const { return tcp_.has_value(); }
    // A new TCP connection (not yet opened) in place of the old one, which
    // is closed; nothing pending, not used.
    TcpConnection& Renew();

    // Waits for more bytes (up to the connection's time-out) once every
    // pending one was used.
    Receive ReceiveMore();
    std::string_view Pending() const { return {buffer_.data() + begin_, end_ - begin_}; }
    bool HasPending() const { return begin_ != end_; }
    void Use(size_t bytes) { begin_ += bytes; }

private:
    std::string server_;
    std::optional<TcpConnection> tcp_;
    std::vector<char> buffer_;  // kBlockBytes once the first bytes come
    size_t begin_ = 0, end_ = 0;
    bool used_ = false;
};

}  // namespace tx
