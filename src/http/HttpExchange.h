#pragma once
// One HTTP request with its redirects, as a client or a crawl makes it:
// Ask sends the request (following 301, 302, 303, 307 and 308 to http and
// https URLs, up to 10 hops) until the final answer's header has arrived;
// the caller then decides where the body goes and has it received into a
// file sink it began (ReceiveBody), or leaves it (LeaveBody). Every step is
// reported to the exchange's observer. HttpTransaction makes it over the
// network; an HttpFetcher begins exchanges, so a crawl can be given
// another source of answers (a table of pages, in tests).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/ExclusionList.h"
#include "http/HttpHeader.h"
#include "http/Url.h"
#include "net/Socket.h"
#include "net/TlsContext.h"
#include "platform/FileSink.h"

namespace tx {

// The validators of a copy the caller already holds of one URL, for a
// conditional request: the server answers 304 Not Modified, without a
// body, when that copy is still current.
struct HeldCopy {
    // The URL the copy came from, as the final URL of its fetch named it:
    // only the request for that URL carries the validators (the first
    // request, or the redirect that leads there), never another one.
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

// Asked before a redirect's target is requested, with the target as the
// final URL would name it: empty to follow it; otherwise why it is not
// followed (nothing is sent to the target).
using RedirectGate = std::function<std::string(const Url& target)>;

// What every transaction of a client or a crawl shares; read only while
// transactions run.
struct HttpSettings {
    std::string debugLog;             // the TCP/IP debug log's file name; empty: none
    const TlsContext* tls = nullptr;  // for https URLs (outlives the transactions); null: http only
    int timeoutSeconds = 0;           // of every wait for a server; 0: the default
    std::string proxy;                // "host:port"; empty: direct
    // Requests say "Connection: keep-alive", and a connection whose answer
    // ended clearly goes back to the pool to be kept (see ConnectionPool);
    // otherwise "Connection: close" and one connection per request.
    bool keepOpen = false;
    // A request that finds every connection of its pool in use sleeps until
    // one is given back; this one before the others sleeping (see
    // ConnectionPool::Turn).
    bool firstInLine = false;
    const ExclusionList* exclude = nullptr;  // file names not fetched; null: none
    // A body is received up to this many bytes and counts as whole there
    // (HttpHeader::BodyCut): the rest is never read, and the connection is
    // closed rather than kept in the middle of it. 0: every body whole.
    int64_t bodyLimit = 0;
    // Asked on every redirect (from the transactions' threads: it reads
    // nothing that changes while they run); none: every redirect to http
    // or https is followed.
    RedirectGate redirectGate;
};

// How the final answer of Ask came.
enum class AnswerKind : uint8_t {
    Final,     // a 200 answer's header: its body follows (ReceiveBody or LeaveBody)
    NotFound,  // a final status other than 200 (reported; the connection is dealt with)
    Excluded,  // the file name matches the exclusion list: nothing sent (reported)
    Failed,    // no usable answer (reported)
    // A 304 to the held copy's validators: that copy is current. Nothing
    // is reported yet; the connection is dealt with.
    NotModified,
    // The redirect gate refused a redirect's target: finalUrl names it and
    // header.Problem says why. Nothing is reported.
    Declined,
};

struct Answer {
    AnswerKind kind = AnswerKind::Failed;
    // The URL the answer came from, without its fragment; it names no port
    // where the port is the one its server is reached at by default (the
    // caller's port for the URL's own server, else the scheme's).
    Url finalUrl;
    HttpHeader header;  // of the final response; LocalName from the final URL
    // Why the connection to the server of finalUrl (or to the proxy) could
    // not be made; None when it was, or when the answer failed otherwise.
    ConnectFailure connectFailure = ConnectFailure::None;
};

class HttpExchange {
public:
    virtual ~HttpExchange() = default;

    // Asks for an absolute http or https URL (a "#..." is never sent). port
    // is used for the URL's own server (its scheme and host) when its URL
    // names no port; another server named by a redirect is reached at the
    // port its URL names, else the scheme's (80, 443). Every request carries
    // what headers says (the held copy's validators only the request for
    // its URL). After Final, call ReceiveBody or LeaveBody before the next Ask.
    virtual Answer Ask(const Url& url, uint16_t port, const RequestHeaders& headers) = 0;
    // Receives the Final answer's body into sink (begun by the caller):
    // Downloading is reported first, progress as blocks arrive, and the
    // server's Last-Modified time is set on the file. True when the body
    // arrived whole: the caller then commits the sink and reports with
    // FinishBody. False when it did not: the failure is reported and the
    // sink aborted.
    virtual bool ReceiveBody(platform::FileSink& sink, HttpHeader& header) = 0;
    // The Final answer's body is not stored.
    virtual void LeaveBody(const HttpHeader& header) = 0;
    // The Final answer's body cannot be stored (no file could be begun):
    // CreateFailed with the problem.
    virtual void CannotStore(HttpHeader& header, std::string problem) = 0;
    // True when the connection of the last Ask (with its body) broke or
    // timed out, as opposed to the server's close ending a body sent
    // without a length, as it should.
    virtual bool Interrupted() const = 0;
    // The server ("scheme://host[:port]") of the current or last request,
    // as the messages name it.
    virtual const std::string& Server() const = 0;
};

}  // namespace tx
