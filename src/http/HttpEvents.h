#pragma once
// What an HTTP transfer reports as it goes: connection events, events about
// the file of the request, and the progress of its body. Protocol code
// never writes messages itself; an observer turns the events into lines.
#include <cstdint>
#include <string_view>

#include "http/HttpHeader.h"

namespace tx {

enum class HttpEvent : uint8_t {
    Connecting = 0,     // before connecting
    Connected = 1,      // the connection is open
    ConnectFailed = 2,  // the connection cannot be opened
    Downloading = 3,    // the local file was created, the body follows
    NotFound = 4,       // the final answer is not 200; StatusLine holds it
    ReadingHeader = 5,  // before waiting for the response
    Incomplete = 6,     // the body ended short or broke its framing; Problem says how
    CreateFailed = 7,   // the local file cannot be created (or its name is unsafe)
    Unmodified = 8,     // IFMOD and the local file is current: not fetched
    Done = 9,           // the body is complete; TransferSeconds is set
    Interrupted = 10,   // the last connection broke or timed out
    Excluded = 11,      // the file name matches the exclusion list
    TimedOut = 12,      // the server went silent for longer than the time-out
    Failed = 13,        // not stored for another reason (no connection, a malformed answer,
                        // a bad redirect, a write error); Problem says which
    TlsRefused = 14,    // TLS could not be set up (certificate not accepted, handshake
                        // failed); Problem holds the whole line to show
};

class HttpObserver {
public:
    virtual ~HttpObserver() = default;
    // A connection event (Connecting, Connected, ConnectFailed,
    // ReadingHeader, Interrupted); server is the request's server as the
    // messages name it ("scheme://host[:port]").
    virtual void OnStatus(HttpEvent event, std::string_view server) = 0;
    // An event about the file of the request.
    virtual void OnFileEvent(HttpEvent event, const HttpHeader& header) = 0;
    virtual void OnProgress(double percent) = 0;  // of a body of known length; -1: ended
    virtual void OnReceived(int64_t bytes) = 0;   // of a body without a length; -1: ended
};

}  // namespace tx
