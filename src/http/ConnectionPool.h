#pragma once
// The connections to HTTP servers that a run keeps open between requests,
// for every thread that fetches: at most perServer connections to one
// server (its scheme, host, port and proxy) and total in all, those in use
// and those kept counted alike. A connection is taken for one request
// (with its answer) and given back, to be kept or closed. Thread-safe.
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "http/HttpConnection.h"

namespace tx {

class ConnectionPool {
public:
    // Bounds of at least 1.
    ConnectionPool(size_t perServer, size_t total);
    ~ConnectionPool();  // closes the kept connections; none may be in use
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // How a taker stands among those sleeping for a connection: one taking
    // First is served before any InLine taker (the crawl's own fetch, which
    // every later outcome waits for, goes before the fetches ahead of it).
    enum class Turn : uint8_t { InLine, First };
    // A waitSeconds of kUntilGiven sleeps until a connection is given back,
    // however long that takes: every connection in use belongs to a request
    // that ends within its own time-outs, so a busy pool is no failure.
    static constexpr int kUntilGiven = -1;

    // A connection for server: a kept one (Used()) when there is one, else
    // a new one, not yet connected. When the pool is full, the connection
    // kept longest for another server is closed to make room; when every
    // connection that would be allowed is in use, the call sleeps until one
    // is given back, at most waitSeconds: nullptr then.
    std::unique_ptr<HttpConnection> Take(const std::string& server, int waitSeconds, Turn turn = Turn::InLine);
    // Gives back a connection taken: kept for the next request to its
    // server when keep and it was used, else closed.
    void Give(std::unique_ptr<HttpConnection> connection, bool keep);

    size_t KeptCount() const;  // connections kept, not in use
    size_t SleepingCount() const;  // takers sleeping for a connection
    void CloseKept();          // closes the connections kept

private:
    const size_t perServer_, total_;
    mutable std::mutex mutex_;
    std::condition_variable given_;
    std::unordered_map<std::string, size_t> inUse_;    // by server
    size_t inUseCount_ = 0;
    size_t sleeping_ = 0;       // takers sleeping, of either turn
    size_t firstSleeping_ = 0;  // takers sleeping with Turn::First
    std::deque<std::unique_ptr<HttpConnection>> kept_;  // the longest kept first
};

}  // namespace tx
