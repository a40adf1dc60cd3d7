#include "http/ConnectionPool.h"

#include <algorithm>
#include <utility>

namespace tx {

ConnectionPool::ConnectionPool(size_t perServer, size_t total)
    : perServer_(std::max<size_t>(perServer, 1)), total_(std::max<size_t>(total, 1)) {}

ConnectionPool::~ConnectionPool() = default;

std::unique_ptr<HttpConnection> ConnectionPool::Take(const std::string& server, int waitSeconds, Turn turn) {
    const bool untilGiven = waitSeconds == kUntilGiven;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(waitSeconds, 0));
    std::unique_ptr<HttpConnection> closing;  // closed once the lock is let go
    std::unique_lock lock(mutex_);
    for (;;) {
        // While a taker of the first turn sleeps, the others leave it what is given back.
        if (turn == Turn::First || firstSleeping_ == 0) {
            // The one kept last is the likeliest to be open still.
            for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
                if ((*it)->Server() != server) continue;
                std::unique_ptr<HttpConnection> connection = std::move(*it);
                kept_.erase(std::next(it).base());
                ++inUse_[server];
                ++inUseCount_;
                return connection;
            }
            auto used = inUse_.find(server);
            const size_t forServer = used == inUse_.end() ? 0 : used->second;
            if (forServer < perServer_ && (inUseCount_ + kept_.size() < total_ || !kept_.empty())) {
                if (inUseCount_ + kept_.size() >= total_) {
                    closing = std::move(kept_.front());
                    kept_.pop_front();
                }
                ++inUse_[server];
                ++inUseCount_;
                lock.unlock();
                closing.reset();
                return std::make_unique<HttpConnection>(server);
            }
        }
        if (!untilGiven && std::chrono::steady_clock::now() >= deadline) return nullptr;
        ++sleeping_;
        if (turn == Turn::First) ++firstSleeping_;
        if (untilGiven) given_.wait(lock);
        else given_.wait_until(lock, deadline);
        --sleeping_;
        // The takers left aside may go again.
        if (turn == Turn::First && --firstSleeping_ == 0) given_.notify_all();
    }
}

void ConnectionPool::Give(std::unique_ptr<HttpConnection> connection, bool keep) {
    if (!connection) return;
    {
        std::lock_guard lock(mutex_);
        auto used = inUse_.find(connection->Server());
        if (used != inUse_.end() && --used->second == 0) inUse_.erase(used);
        --inUseCount_;
        if (keep && connection->Used() && connection->Connected()) kept_.push_back(std::move(connection));
    }
    given_.notify_all();
    // A connection not kept closes here, outside the lock.
}

size_t ConnectionPool::SleepingCount() const {
    std::lock_guard lock(mutex_);
    return sleeping_;
}

size_t ConnectionPool::KeptCount() const {
    std::lock_guard lock(mutex_);
    return kept_.size();
}

void ConnectionPool::CloseKept() {
    std::deque<std::unique_ptr<HttpConnection>> closing;
    {
        std::lock_guard lock(mutex_);
        closing.swap(kept_);
    }
    given_.notify_all();
}  // they close here, outside the lock

}  // namespace tx
