/*
 * Owns one connection's TCP link and its receive block: Renew swaps in a fresh link and drops
 * pending bytes, and ReceiveMore appends arriving bytes after the pending ones.
 */
#include "http/HttpConnection.h"

#include <utility>

namespace tx {

HttpConnection::HttpConnection(std::string server) : server_(std::move(server)) {}

TcpConnection& HttpConnection::Renew() {
    // Reset first, so the old link is closed before the new one exists.
    tcp_.reset();
    tcp_.emplace();
    begin_ = end_ = 0;
    used_ = false;
    return *tcp_;
}

HttpConnection::Receive HttpConnection::ReceiveMore() {
    if (buffer_.size() != kBlockBytes) buffer_.resize(kBlockBytes);
    // Once every pending byte is used, reading restarts at the block's front.
    if (begin_ == end_) begin_ = end_ = 0;
    for (;;) {
        size_t n = tcp_->ReadAvailable(buffer_.data() + end_, buffer_.size() - end_);
        if (n > 0) {
            end_ += n;
            return Receive::Data;
        }
        if (tcp_->Failed()) return Receive::Broken;
        // Nothing there yet: sleep until more comes, the server closes, or the time-out.
        if (!tcp_->WaitData(0)) return tcp_->PeerClosed ? Receive::Closed : Receive::TimedOut;
    }
}

}  // namespace tx
