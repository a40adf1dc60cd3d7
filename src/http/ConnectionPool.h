#pragma once
// The connections to HTTP servers that a run keeps open between requests,
// for every thread that fetches: at most perServer connections to one
// server (its scheme, host, port and proxy) and total in all, those in use
// and those kept counted alike. A connection is taken for one request
// (with its answer) and given back, to be kept or closed. Thread-safe.
#include <chrono>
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

    // A connection for server: a kept one (Used()) when there is one, else
    // a new one, not yet connected. When the pool is full, the connection
    // kept longest for another server is closed to make room; when every
    // connection that would be allowed is in use, the call sleeps until one
    // is given back, at most waitSeconds: nullptr then.
    std::unique_ptr<HttpConnection> Take(const std::string& server, int waitSeconds);
    // Gives back a connection taken: kept for the next request to its
    // server when keep and it was used, else closed.
    void Give(std::unique_ptr<HttpConnection> connection, bool keep);

    size_t KeptCount() const;  // connections kept, not in use
    void CloseKept();          // closes the connections kept

private:
    const size_t perServer_, total_;
    mutable std::mutex mutex_;
    std::condition_variable given_;
    std::unordered_map<std::string, size_t> inUse_;    // by server
    size_t inUseCount_ = 0;
    std::deque<std::unique_ptr<HttpConnection>> kept_;  // the longest kept first
};

}  // namespace tx
