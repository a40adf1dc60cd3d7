#pragma once
// The HTTP client: fetches one http or https URL, following redirects
// across servers and schemes, and stores
// the body where the caller's placement says, through a temporary file that
// replaces the placed file only when the body is complete. Every step is
// reported as an event that a descendant turns into messages. The client
// is ready after construction; one client may serve many fetches, one
// after the other: each on a connection of its own ("Connection: close"),
// or, once KeepConnectionsOpen(true), on one connection kept open to the
// last server while it agrees (see there).
// https URLs go through TLS with the TLS settings the client was given
// (the certificate verified, never skipped); without them an https URL
// fails with a line that says so.
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/ExclusionList.h"
#include "http/HttpHeader.h"
#include "http/Url.h"
#include "net/TcpConnection.h"
#include "net/TlsContext.h"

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
    Interrupted = 10,   // ReportInterruption: the last connection broke or timed out
    Excluded = 11,      // the file name matches the exclusion list
    TimedOut = 12,      // the server went silent for longer than the time-out
    Failed = 13,        // not stored for another reason (no connection, a malformed answer,
                        // a bad redirect, a write error); Problem says which
    TlsRefused = 14,    // TLS could not be set up (certificate not accepted, handshake
                        // failed); Problem holds the whole line to show
};

// Where a body goes: the local file, and the name messages give it when
// that is not the file's own (a file kept under a name of the caller's).
struct BodyTarget {
    BodyTarget(std::string file) : file(std::move(file)) {}  // a plain path is a target: implicit on purpose
    BodyTarget(std::string file, std::string shownName) : file(std::move(file)), shownName(std::move(shownName)) {}
    std::string file;
    std::string shownName;  // empty: the file's own name
};

// Decides where a body goes once the final response header has arrived:
// the target, or nullopt to store nothing (the fetch then ends as
// NotStored, nothing is written). Called at most once per fetch, with the
// URL the body finally comes from (after redirects).
using BodyPlacement = std::function<std::optional<BodyTarget>(const std::string& finalUrl, const HttpHeader& header)>;

enum class FetchResult {
    Stored,      // the body is complete in localFile
    Unmodified,  // IFMOD and the local file is current: nothing fetched
    Failed,      // no connection, no usable answer, a bad body, a time-out, a file that cannot be written
    NotFound,    // the server answered with a final status other than 200 (after redirects)
    Excluded,    // the file name matches the exclusion list: nothing sent
    NotStored,   // the placement said no
};

struct FetchOutcome {
    FetchResult result = FetchResult::Failed;
    std::string finalUrl;   // the URL the answer finally came from (absolute, "scheme://host[:port]/path")
    std::string localFile;  // where the body went (Stored, Unmodified)
    HttpHeader header;      // of the final response
};

class HttpClient {
public:
    static constexpr int kMaxRedirects = 10;
    static constexpr size_t kBlockBytes = 64 * 1024;

    // debugLog: the TCP/IP debug log's file name; empty for none. tls: the
    // run's TLS settings for https URLs (it must outlive the client); null
    // when the client fetches http only.
    explicit HttpClient(std::string_view debugLog = {}, const TlsContext* tls = nullptr);
    virtual ~HttpClient() = default;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Seconds every wait for the server may take (0: the default).
    void SetTimeout(int seconds) { timeoutSeconds_ = seconds; }

    // On: requests say "Connection: keep-alive", and the connection stays
    // open after an answer whose end was clear (a length or chunks, all of
    // it read, no "Connection: close", not HTTP/1.0) to serve the next
    // fetch from the same server (scheme, host, port and proxy); an answer
    // not stored is read past only when all of it has already arrived,
    // else the connection is closed. A kept connection found closed before
    // any byte of the answer came is opened again once and the request
    // sent again. Off (the default): one connection per request,
    // "Connection: close". The client's destruction closes a kept connection.
    void KeepConnectionsOpen(bool keep) { keepOpen_ = keep; }

    // Fetches an absolute http or https URL (a URL without "scheme://" is
    // taken as http; a "#..." is never sent), following redirects (301, 302,
    // 303, 307, 308) to http and https URLs up to 10 hops; a redirect to any
    // other scheme ends the fetch (Failed, the Problem names it). port is
    // used for the URL's own server (its scheme and host) when its URL names
    // no port; another server named by a redirect is reached at the port its
    // URL names, else the scheme's (80, 443). A certificate that is not
    // accepted ends the fetch with TlsRefused and nothing stored. Through a
    // proxy, an https URL is reached with CONNECT. The body goes to a
    // temporary file beside the placed file (its folders are made) and
    // replaces it in one rename only when complete; a failed fetch removes
    // its temporary file and leaves an earlier copy as it was. A body in a
    // content coding (gzip) is stored as received; header.IsEncoded() says so.
    FetchOutcome Fetch(std::string_view url, uint16_t port, bool ifModified, const BodyPlacement& place);

    // Reports HttpEvent::Interrupted when the connection of the last fetch
    // broke or timed out (not when the server's close ended a body sent
    // without a length, as it should). The caller chooses when.
    void ReportInterruption();

    // The file name of one URL path segment: %XX (either case) decoded once
    // ("%252e" gives "%2e"). A "%" without two hex digits stays, and so does a
    // sequence that would give "/", "\", NUL, another control byte (CR, LF,
    // ESC, BEL ...) or DEL; those bytes written plainly are encoded ("\" gives
    // "%5C"), so no stored name holds one. A segment that would decode to
    // "." or ".." keeps its spelling: no name climbs or stays in place.
    static std::string DecodeName(std::string_view name);
    // The name a URL's body is known by in messages: its decoded last path
    // segment, or for a path ending in "/" the folder's name + ".html"
    // ("index.html" at the server's root).
    static std::string LocalNameFor(const Url& url);

    // The server ("scheme://host[:port]") of the current or last request,
    // as the connection messages name it.
    std::string UrlPrefix;
    std::string Proxy;  // "host:port"; empty: direct
    ExclusionList ExcludeList;

protected:
    virtual void OnStatus(HttpEvent) {}
    virtual void OnFileEvent(HttpEvent, const HttpHeader&) {}
    virtual void OnProgress(double) {}  // percent of a body of known length; -1: ended
    virtual void OnReceived(int64_t) {}  // bytes of a body without a length; -1: ended

private:
    enum class Receive { Data, Closed, TimedOut, Broken };
    enum class Answer { Final, Redirect, Failed };

    Answer Request(const Url& url, uint16_t port, HttpHeader& header);
    // Opens the connection for url at port: directly or through the proxy
    // (with CONNECT for https), TLS started for https. False after the
    // failure was reported.
    bool Connect(const Url& url, uint16_t port, const std::string& hostField, HttpHeader& header);
    // A new connection for url in conn_ (any kept one is closed), with
    // Connecting and Connected reported. False after the failure was reported.
    bool OpenFresh(const Url& url, uint16_t port, const std::string& hostField, HttpHeader& header);
    Receive ReceiveMore();
    // Reads past the body of an answer that is not stored, without waiting:
    // true when all of it had already arrived and is dropped, so the
    // connection can serve the next request.
    bool SkipArrivedBody(const HttpHeader& header);
    // After an answer: keeps the connection for the next request when
    // keeping is on, answerEnded and the server allows it; closes it otherwise.
    void KeepOrClose(const HttpHeader& header, bool answerEnded);
    FetchResult StoreBody(const std::string& localFile, HttpHeader& header);
    FetchResult Fail(HttpEvent event, HttpHeader& header, std::string problem);

    std::string debugLog_;
    const TlsContext* tls_ = nullptr;
    int timeoutSeconds_ = 0;
    bool keepOpen_ = false;
    std::optional<TcpConnection> conn_;
    std::string connServer_;  // whom conn_ was opened for: scheme, host, port and proxy
    std::vector<char> buffer_;       // kBlockBytes, filled by ReceiveMore
    size_t pendingBegin_ = 0, pendingEnd_ = 0;  // received bytes not yet used
    bool interrupted_ = false;
    // Names the temporary files of this client; seeded once, not per download.
    std::mt19937 random_{std::random_device{}()};
};

}  // namespace tx
