#pragma once
// The HTTP client for one thread and one connection at a time: fetches one
// http or https URL, following redirects across servers and schemes, and
// stores the body where the caller's placement says, through a temporary
// file that replaces the placed file only when the body is complete. Every
// step is reported as an event that a descendant turns into messages. The
// client is ready after construction; one client may serve many fetches,
// one after the other: each on a connection of its own ("Connection:
// close"), or, once KeepConnectionsOpen(true), on one connection kept open
// to the last server while it agrees (see there). It is an HttpTransaction
// on a pool of one connection; fetching side by side takes transactions
// on a shared ConnectionPool. Given a fetcher (FetchThrough), it asks
// through that fetcher's exchanges instead.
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
#include "http/ConnectionPool.h"
#include "http/HttpEvents.h"
#include "http/HttpHeader.h"
#include "http/HttpTransaction.h"
#include "http/NetworkFetcher.h"
#include "http/Url.h"
#include "net/TlsContext.h"
#include "platform/DestinationFolder.h"

namespace tx {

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
    static constexpr int kMaxRedirects = HttpTransaction::kMaxRedirects;

    // debugLog: the TCP/IP debug log's file name; empty for none. tls: the
    // run's TLS settings for https URLs (it must outlive the client); null
    // when the client fetches http only.
    explicit HttpClient(std::string_view debugLog = {}, const TlsContext* tls = nullptr);
    virtual ~HttpClient() = default;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Seconds every wait for the server may take (0: the default).
    void SetTimeout(int seconds) { settings_.timeoutSeconds = seconds; }

    // On: requests say "Connection: keep-alive", and the connection stays
    // open after an answer whose end was clear (a length or chunks, all of
    // it read, no "Connection: close", not HTTP/1.0) to serve the next
    // fetch from the same server (scheme, host, port and proxy); an answer
    // not stored is read past only when all of it has already arrived,
    // else the connection is closed. A kept connection found closed before
    // any byte of the answer came is opened again once and the request
    // sent again. Off (the default): one connection per request,
    // "Connection: close". The client's destruction closes a kept connection.
    void KeepConnectionsOpen(bool keep) { settings_.keepOpen = keep; }
    // Stores only the first bytes of every body, up to bytes (0: all of
    // it): see HttpSettings::bodyLimit.
    void LimitBodies(int64_t bytes) { settings_.bodyLimit = bytes; }
    // Closes a connection kept open (the next fetch opens one).
    void CloseKeptConnection() { pool_.CloseKept(); }
    // Fetches on connections of shared (which must outlive its use), within
    // its bounds, beside the other transactions on it, and when they are
    // all in use before the others waiting; null: on the client's own
    // connection again.
    void ShareConnections(ConnectionPool* shared) {
        shared_ = shared;
        settings_.firstInLine = shared != nullptr;
    }
    // Makes every request through fetcher (which must outlive its use)
    // rather than over the network.
    void FetchThrough(const HttpFetcher& fetcher) { fetcher_ = &fetcher; }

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
    static std::string DecodeName(std::string_view name) { return tx::DecodeName(name); }
    // The name a URL's body is known by in messages: its decoded last path
    // segment, or for a path ending in "/" the folder's name + ".html"
    // ("index.html" at the server's root).
    static std::string LocalNameFor(const Url& url) { return tx::LocalNameFor(url); }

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
    // Passes the transaction's events to the event operations, the
    // connection events with UrlPrefix set to their server.
    class Forward : public HttpObserver {
    public:
        explicit Forward(HttpClient& client) : client_(client) {}
        void OnStatus(HttpEvent event, std::string_view server) override;
        void OnFileEvent(HttpEvent event, const HttpHeader& header) override { client_.OnFileEvent(event, header); }
        void OnProgress(double percent) override { client_.OnProgress(percent); }
        void OnReceived(int64_t bytes) override { client_.OnReceived(bytes); }

    private:
        HttpClient& client_;
    };

    HttpSettings settings_;
    ConnectionPool pool_{1, 1};  // the one connection kept between fetches
    ConnectionPool* shared_ = nullptr;  // see ShareConnections
    NetworkFetcher network_;
    const HttpFetcher* fetcher_ = &network_;  // see FetchThrough
    Forward forward_{*this};
    bool interrupted_ = false;
};

}  // namespace tx
