/*
 * Answers HTTP requests from the TableFetcher's in-memory table, in place of a network. Begin
 * makes one TableExchange per request. Its Ask walks the redirect chain, records each URL through
 * Asking, and reports the connection events a real transaction would. It builds each header with
 * the client's own ResponseHeaderParser. A Final answer leaves page_ pointing at the table entry,
 * so that ReceiveBody can then write that body into the sink, cut short where the table says. The
 * list of asked URLs is shared by all exchanges, is guarded by mutex_, and is what lets one answer
 * wait for another URL to be asked.
 */
#include "TableFetcher.h"

#include <algorithm>
#include <chrono>

#include "common/FileHelpers.h"
#include "common/Strings.h"
#include "http/HttpTransaction.h"
#include "http/ResponseHeaderParser.h"

namespace txtest {

using namespace tx;

namespace {

// Only the statuses the table's pages use get their usual reason phrase; any other status is sent
// with "Status".
std::string Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 404: return "Not Found";
        default: return "Status";
    }
}

// The header a server would send for page (status given), read by the
// client's own parser.
HttpHeader HeaderOf(const TablePage& page, int status) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    if (!page.contentType.empty()) text += "Content-Type: " + page.contentType + "\r\n";
    if (!page.location.empty()) text += "Location: " + page.location + "\r\n";
    if (!page.lastModified.empty()) text += "Last-Modified: " + page.lastModified + "\r\n";
    if (!page.entityTag.empty()) text += "ETag: " + page.entityTag + "\r\n";
    // A 304 carries Content-Length 0, because a not-modified answer sends no body. Any other
    // answer sends its body's size, which is 0 for a redirect made by Redirect.
    text += "Content-Length: " + std::to_string(status == 304 ? 0 : page.body.size()) + "\r\n\r\n";
    ResponseHeaderParser parser;
    (void)parser.Feed(text);
    return parser.Header();
}

// Besides 301 and 302, the codes 303, 307 and 308 are also followed as redirects.
bool IsRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

}  // namespace

// One request with its redirects, answered from the table as a server
// would answer it, with the events a transaction on the network reports
// (every request on a connection of its own).
class TableExchange : public HttpExchange {
public:
    TableExchange(const TableFetcher& table, const HttpSettings& settings, HttpObserver& events)
        : table_(table), settings_(settings), events_(events) {}

    // The table's servers listen on their scheme's port: port is not needed.
    Answer Ask(const Url& url, uint16_t, const RequestHeaders& headers) override {
        Answer out;
        page_ = nullptr;
        Url current = url;
        // hop runs from 0 to kMaxRedirects inclusive. That allows the first request plus
        // kMaxRedirects redirects before the loop gives up below.
        for (int hop = 0; hop <= HttpTransaction::kMaxRedirects; ++hop) {
            current.hasFragment = false;
            current.fragment.clear();
            // A port equal to the scheme's own is cleared, so hostField leaves it out. For
            // example, http with port 80 gives "h", while port 8080 gives "h:8080".
            if (current.port == current.SchemePort()) current.port = 0;
            const std::string asked = current.WithoutFragment();
            const std::string hostField = current.host + (current.port ? ":" + IntToText(current.port) : "");
            server_ = current.scheme + "://" + hostField;
            out.finalUrl = current;
            out.header = HttpHeader{};
            // The header is given its name and URL before the refusal check, so a Fail report for
            // a refused connection still says which file it was.
            out.header.LocalName = LocalNameFor(current);
            out.header.Url = asked;
            // A request is conditional only when the held copy was stored for exactly this URL. A
            // hop to a different URL after a redirect is asked for plainly.
            const bool conditional = headers.heldCopy && headers.heldCopy->url == asked;
            // Asking may block here, for up to five seconds, while this URL's answer is held.
            table_.Asking(asked, conditional);
            events_.OnStatus(HttpEvent::Connecting, server_);
            // The refusal key is host and port, with the port from EffectivePort, so a Refuse
            // entry names a port even when the URL leaves it out.
            if (table_.refused_.count(current.host + ":" + IntToText(current.EffectivePort(0)))) {
                events_.OnStatus(HttpEvent::ConnectFailed, server_);
                Fail(HttpEvent::Failed, out.header, "no connection to " + hostField + ": connection refused");
                out.connectFailure = ConnectFailure::Refused;
                return out;
            }
            events_.OnStatus(HttpEvent::Connected, server_);
            events_.OnStatus(HttpEvent::ReadingHeader, server_);
            static const TablePage kMissing{404, "text/html", {}, {}, {}, "<h1>Not Found</h1>"};
            auto found = table_.pages_.find(asked);
            const TablePage& page = found == table_.pages_.end() ? kMissing : found->second;
            // Either validator is enough for a 304, but only when it is non-empty on the page and
            // equal to the held copy's.
            const bool unchanged = conditional && ((!page.lastModified.empty() && page.lastModified == headers.heldCopy->lastModified) ||
                                                   (!page.entityTag.empty() && page.entityTag == headers.heldCopy->entityTag));
            // HeaderOf returns a fresh header, so the local name and URL are set on it again.
            out.header = HeaderOf(page, unchanged ? 304 : page.status);
            out.header.LocalName = LocalNameFor(current);
            out.header.Url = asked;
            if (IsRedirect(page.status)) {
                std::optional<Url> target = current.Resolve(page.location);
                if (!target) {
                    Fail(HttpEvent::Failed, out.header, "a malformed Location");
                    return out;
                }
                // redirectGate, when set, may decline the target by returning a reason. The answer
                // is then Declined, with the target as finalUrl and the reason as the header's
                // Problem.
                std::string why = settings_.redirectGate ? settings_.redirectGate(*target) : std::string();
                if (!why.empty()) {
                    out.finalUrl = std::move(*target);
                    out.header.Problem = std::move(why);
                    out.kind = AnswerKind::Declined;
                    return out;
                }
                current = std::move(*target);
                continue;
            }
            // Any status other than 200 or a redirect, such as 404 or 500, is reported here as
            // NotFound.
            out.kind = unchanged ? AnswerKind::NotModified : page.status == 200 ? AnswerKind::Final : AnswerKind::NotFound;
            if (out.kind == AnswerKind::NotFound) events_.OnFileEvent(HttpEvent::NotFound, out.header);
            // page_ points into the table's std::map, whose entries stay where they are. It is set
            // only for a Final answer, which ReceiveBody then depends on.
            if (out.kind == AnswerKind::Final) page_ = &page;
            return out;
        }
        // Reached only when every hop ended in another redirect.
        Fail(HttpEvent::Failed, out.header, "too many redirects");
        return out;
    }

    bool ReceiveBody(platform::FileSink& sink, HttpHeader& header) override {
        events_.OnFileEvent(HttpEvent::Downloading, header);
        const std::string& body = page_->body;
        // cutAfter is npos by default, so the whole body is sent. For example, with a 10-byte body
        // and cutAfter 4, 4 bytes are written and the report reads "the connection ended after 4
        // of 10 bytes".
        const size_t sent = std::min(page_->cutAfter, body.size());
        // page_ is cleared before the write, so each Final answer's body is handed out at most
        // once.
        page_ = nullptr;
        const bool written = sink.Write(std::string_view(body).substr(0, sent));
        header.ReceivedBytes = static_cast<int64_t>(sent);
        header.TransferSeconds = 0;
        if (written && sent == body.size()) {
            // The file date is set only after the whole body has been written, and only when the
            // header carries a Last-Modified time.
            if (header.LastModified != 0) (void)SetFileDate(sink, header.LastModified);
            if (!body.empty()) events_.OnProgress(100.0);
            return true;
        }
        // Both a short body and a failed write abort the sink. The event is Incomplete when the
        // write itself succeeded, and Failed when it did not.
        sink.Abort();
        Fail(written ? HttpEvent::Incomplete : HttpEvent::Failed, header,
             written ? "the connection ended after " + IntToText(static_cast<int64_t>(sent)) + " of " +
                           IntToText(static_cast<int64_t>(body.size())) + " bytes"
                     : "unable to write the file");
        events_.OnProgress(-1);
        return false;
    }

    void LeaveBody(const HttpHeader&) override { page_ = nullptr; }
    void CannotStore(HttpHeader& header, std::string problem) override {
        page_ = nullptr;
        Fail(HttpEvent::CreateFailed, header, std::move(problem));
    }
    // A table exchange has nothing to cancel, so it is never interrupted.
    bool Interrupted() const override { return false; }
    const std::string& Server() const override { return server_; }

private:
    void Fail(HttpEvent event, HttpHeader& header, std::string problem) {
        header.Problem = std::move(problem);
        events_.OnFileEvent(event, header);
    }

    const TableFetcher& table_;
    const HttpSettings& settings_;
    HttpObserver& events_;
    const TablePage* page_ = nullptr;  // the Final answer's, until its body is taken or left
    std::string server_;
};

std::unique_ptr<HttpExchange> TableFetcher::Begin(ConnectionPool&, const HttpSettings& settings,
                                                  HttpObserver& events) const {
    return std::make_unique<TableExchange>(*this, settings, events);
}

void TableFetcher::Asking(const std::string& url, bool conditional) const {
    std::unique_lock lock(mutex_);
    // asked_ keeps order and the " (conditional)" mark for Asked, while askedSet_ lets a held
    // answer check quickly whether its later URL has come.
    asked_.push_back(url + (conditional ? " (conditional)" : ""));
    askedSet_.insert(url);
    // notify_all wakes every exchange waiting on a hold, and each one checks whether this was the
    // URL it was waiting for.
    askedChanged_.notify_all();
    auto hold = holds_.find(url);
    if (hold == holds_.end()) return;
    const std::string& later = hold->second;
    (void)askedChanged_.wait_for(lock, std::chrono::seconds(5), [&] { return askedSet_.count(later) != 0; });
}

std::vector<std::string> TableFetcher::Asked() const {
    std::lock_guard lock(mutex_);
    // A copy is returned under the lock, because other exchanges may still be appending.
    return asked_;
}

void TableFetcher::ForgetAsked() {
    std::lock_guard lock(mutex_);
    asked_.clear();
    askedSet_.clear();
}

}  // namespace txtest
