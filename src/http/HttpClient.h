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
#include <string>
#include <string_view>
#include <vector>

#include "common/ExclusionList.h"
#include "http/HttpHeader.h"
#include "http/Url.h"
#include "net/TcpConnection.h"
#include "net/TlsContext.h"
#include "platform/DestinationFolder.h"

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

// Where a body goes: a name below a folder the run may write into (never
// outside it, see platform::DestinationFolder), and the name messages give
// it when that is not the file's own (a file kept under a name of the caller's).
struct BodyTarget {
    platform::DestinationFolder* folder = nullptr;  // outlives the fetch
    std::string name;       // below folder, "/" separators
    std::string shownName;  // empty: the last component of name
};

// Decides where a body goes once the final response header has arrived:
// the target, or nullopt to store nothing (the fetch then ends as
// NotStored, nothing is written). Called at most once per fetch, with the
// URL the body finally comes from (after redirects).
using BodyPlacement = std::function<std::optional<BodyTarget>(const Url& finalUrl, const HttpHeader& header)>;

enum class FetchResult {
    Stored,      // the body is complete in localFile
    Unmodified,  // IFMOD and the local file is current: nothing fetched
    Failed,      // no connection, no usable answer, a bad body, a time-out, a file that cannot be written
    NotFound,    // the server answered with a final status other than 200 (after redirects)
    Excluded,    // the file name matches the exclusion list: nothing sent
    NotStored,   // the placement said no
    Declined,    // the redirect gate refused a redirect's target: its reason is in header.Problem
};

// The validators of a copy the caller already holds of one URL, for a
// conditional request: the server answers 304 Not Modified, without a
// body, when that copy is still current.
struct HeldCopy {
    // The URL the copy came from, as FetchOutcome::finalUrl named it: only
    // the request for that URL carries the validators (the first request of
    // the fetch, or the redirect that leads there), never another one.
    std::string url;
    std::string lastModified;  // the server's Last-Modified value: sent as If-Modified-Since
    std::string entityTag;     // the server's ETag: sent as If-None-Match
};

// What the requests of a fetch carry beyond the request line, Host and
// Connection.
struct RequestHeaders {
    std::string userAgent;            // the User-Agent value; empty: no such line
    std::optional<HeldCopy> heldCopy;  // none: no conditional request
};

// Asked before a redirect's target is requested, with the target as
// FetchOutcome::finalUrl names it: empty to follow it; otherwise why it is
// not followed (the fetch then ends as Declined, nothing sent to the target).
using RedirectGate = std::function<std::string(const Url& target)>;

struct FetchOutcome {
    FetchResult result = FetchResult::Failed;
    // The URL the answer finally came from, without its fragment; it names
    // no port where the port is the one its server is reached at by default
    // (the caller's port for the URL's own server, else the scheme's).
    Url finalUrl;
    std::string localFile;  // where the body went (Stored, Unmodified): the target's name below its folder
    HttpHeader header;      // of the final response
    // Why the connection to the server of finalUrl (or to the proxy) could
    // not be made; None when it was, or when the fetch failed otherwise.
    ConnectFailure connectFailure = ConnectFailure::None;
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

    // Fetches an absolute http or https URL (a "#..." is never sent),
    // following redirects (301, 302, 303, 307, 308) to http and https URLs up
    // to 10 hops; a redirect to any other scheme ends the fetch (Failed, the
    // Problem names it). port is
    // used for the URL's own server (its scheme and host) when its URL names
    // no port; another server named by a redirect is reached at the port its
    // URL names, else the scheme's (80, 443). A certificate that is not
    // accepted ends the fetch with TlsRefused and nothing stored. Every
    // request carries what headers says; when it sent a held copy's
    // validators and the server answers 304, the fetch ends as Unmodified
    // (the placement is asked where the copy lies, nothing is written). A
    // redirect is followed when RedirectCheck (when set) agrees. Through a
    // proxy, an https URL is reached with CONNECT. The body goes through a
    // platform::FileSink: a temporary file beside the placed file (its
    // folders are made) that replaces it in one rename only when complete; a
    // failed fetch removes its temporary file and leaves an earlier copy as
    // it was (a folder or a read-only file there is never replaced). A body
    // in a content coding (gzip) is stored as received; header.IsEncoded()
    // says so.
    FetchOutcome Fetch(const Url& url, uint16_t port, bool ifModified, const BodyPlacement& place,
                       const RequestHeaders& headers = {});
    // The same for a URL as a user types it (see Url::ParseAsTyped): one
    // that is no http or https URL fails at once, nothing sent.
    FetchOutcome Fetch(std::string_view url, uint16_t port, bool ifModified, const BodyPlacement& place,
                       const RequestHeaders& headers = {});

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
    RedirectGate RedirectCheck;  // none: every redirect to http or https is followed

protected:
    virtual void OnStatus(HttpEvent) {}
    virtual void OnFileEvent(HttpEvent, const HttpHeader&) {}
    virtual void OnProgress(double) {}  // percent of a body of known length; -1: ended
    virtual void OnReceived(int64_t) {}  // bytes of a body without a length; -1: ended

private:
    enum class Receive { Data, Closed, TimedOut, Broken };
    enum class Answer { Final, Redirect, Failed };

    // extraLines: header lines beyond Host and Connection.
    Answer Request(const Url& url, uint16_t port, HttpHeader& header, const std::vector<std::string>& extraLines);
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
    // Ends an answer whose body is not stored: read past when it has all
    // arrived (the connection may then serve the next request), else closed.
    void EndUnstoredAnswer(const HttpHeader& header);
    // The 304 answer to a conditional request: the held copy is current.
    // The placement tells where it lies; nothing is written.
    void TakeNotModified(FetchOutcome& out, const BodyPlacement& place);
    FetchResult StoreBody(const BodyTarget& target, HttpHeader& header);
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
    ConnectFailure connectFailure_ = ConnectFailure::None;  // of the last connection that could not be made
};

}  // namespace tx
