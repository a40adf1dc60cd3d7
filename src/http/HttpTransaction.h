#pragma once
// One HTTP request with its redirects, on connections taken from a pool:
// Ask sends the request (following 301, 302, 303, 307 and 308 to http and
// https URLs, up to 10 hops) until the final answer's header has arrived;
// the caller then decides where the body goes and has it received into a
// file sink it began (ReceiveBody), or leaves it (LeaveBody). A
// transaction touches nothing but its connections and the sink it is
// given; every step is reported to its observer. Used by one thread; any
// number of transactions may share one pool from several threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ExclusionList.h"
#include "http/ConnectionPool.h"
#include "http/HttpEvents.h"
#include "http/HttpExchange.h"
#include "http/HttpHeader.h"
#include "http/Url.h"
#include "net/TlsContext.h"
#include "platform/FileSink.h"

namespace tx {

class HttpTransaction : public HttpExchange {
public:
    static constexpr int kMaxRedirects = 10;

    // pool, settings and events outlive the transaction.
    HttpTransaction(ConnectionPool& pool, const HttpSettings& settings, HttpObserver& events);
    ~HttpTransaction() override;  // gives its connection back (closed unless its answer ended)
    HttpTransaction(const HttpTransaction&) = delete;
    HttpTransaction& operator=(const HttpTransaction&) = delete;

    // Asks for an absolute http or https URL (a "#..." is never sent). port
    // is used for the URL's own server (its scheme and host) when its URL
    // names no port; another server named by a redirect is reached at the
    // port its URL names, else the scheme's (80, 443). A redirect to any
    // other scheme ends it (Failed, the Problem names it). A certificate
    // that is not accepted ends it with TlsRefused. Through a proxy, an
    // https URL is reached with CONNECT. Every request carries what headers
    // says (the held copy's validators only the request for its URL). After
    // Final, call ReceiveBody or LeaveBody before the next Ask.
    Answer Ask(const Url& url, uint16_t port, const RequestHeaders& headers = {}) override;

    // Receives the Final answer's body into sink (begun by the caller):
    // Downloading is reported first, progress as blocks arrive, and the
    // server's Last-Modified time is set on the file. True when the body
    // arrived whole: the caller then commits the sink and reports with
    // FinishBody. False when it did not: the failure is reported and the
    // sink aborted. A body in a content coding (gzip) is stored as received.
    bool ReceiveBody(platform::FileSink& sink, HttpHeader& header) override;
    // The Final answer's body is not stored: it is read past when it has
    // all arrived already (the connection is then kept), else the
    // connection is closed.
    void LeaveBody(const HttpHeader& header) override;
    // The Final answer's body cannot be stored (no file could be begun):
    // CreateFailed with the problem; the connection is closed.
    void CannotStore(HttpHeader& header, std::string problem) override;

    // True when the connection of the last Ask (with its body) broke or
    // timed out, as opposed to the server's close ending a body sent
    // without a length, as it should.
    bool Interrupted() const override { return interrupted_; }
    // The server ("scheme://host[:port]") of the current or last request,
    // as the messages name it.
    const std::string& Server() const override { return server_; }

private:
    enum class Reply : uint8_t { Final, Redirect, Failed };

    // extraLines: header lines beyond Host and Connection.
    Reply Request(const Url& url, uint16_t port, HttpHeader& header, const std::vector<std::string>& extraLines);
    // Makes the connection for url at port: directly or through the proxy
    // (with CONNECT for https), TLS started for https. False after the
    // failure was reported.
    bool Connect(const Url& url, uint16_t port, const std::string& hostField, HttpHeader& header);
    // A new TCP connection in conn_ for url, with Connecting and Connected
    // reported. False after the failure was reported.
    bool OpenFresh(const Url& url, uint16_t port, const std::string& hostField, HttpHeader& header);
    bool SkipArrivedBody(const HttpHeader& header);
    // After an answer: gives the connection back, kept when keeping is on,
    // answerEnded and the server allows it.
    void KeepOrClose(const HttpHeader& header, bool answerEnded);
    void Fail(HttpEvent event, HttpHeader& header, std::string problem);

    ConnectionPool& pool_;
    const HttpSettings& settings_;
    HttpObserver& events_;
    std::unique_ptr<HttpConnection> conn_;
    std::string server_;
    bool interrupted_ = false;
    ConnectFailure connectFailure_ = ConnectFailure::None;  // of the last connection that could not be made
};

// Ends a body that ReceiveBody took whole: commitResult is the result of
// the caller's commit of the sink (success when it is in place).
// Reports Done, or Failed ("unable to put the file in place"), then the
// end of the progress. Stored or Failed.
bool FinishBody(const platform::FileError& commitResult, HttpHeader& header, HttpObserver& events);

// The file name of one URL path segment: %XX (either case) decoded once
// ("%252e" gives "%2e"). A "%" without two hex digits stays, and so does a
// sequence that would give "/", "\", NUL, another control byte (CR, LF,
// ESC, BEL ...) or DEL; those bytes written plainly are encoded ("\" gives
// "%5C"), so no stored name holds one. A segment that would decode to
// "." or ".." keeps its spelling: no name climbs or stays in place.
std::string DecodeName(std::string_view name);
// The name a URL's body is known by in messages: its decoded last path
// segment, or for a path ending in "/" the folder's name + ".html"
// ("index.html" at the server's root).
std::string LocalNameFor(const Url& url);

}  // namespace tx
