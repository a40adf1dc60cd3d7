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
    text += "Content-Length: " + std::to_string(status == 304 ? 0 : page.body.size()) + "\r\n\r\n";
    ResponseHeaderParser parser;
    (void)parser.Feed(text);
    return parser.Header();
}

bool IsRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

}  // namespace

// One request with its redirects, answered from the table as a server
// would answer it, with the events a transaction on the network reports
// (every request on a connection of its own).
class TableExchange : public HttpExchange {
public:
    TableExchange(const TableFetcher& table, const HttpSettings& settings, HttpObserver& events)
        : table_(table), settings_(settings), events_(events) {}

    Answer Ask(const Url& url, uint16_t port, const RequestHeaders& headers) override {
        Answer out;
        page_ = nullptr;
        Url current = url;
        current.hasFragment = false;
        current.fragment.clear();
        const std::string originScheme = current.scheme, originHost = current.host;
        const uint16_t ownPort = current.EffectivePort(port);
        auto ownServer = [&](const Url& u) { return u.scheme == originScheme && u.host == originHost; };
        auto portOf = [&](const Url& u) { return u.EffectivePort(ownServer(u) ? ownPort : u.SchemePort()); };
        auto shown = [&](Url u) {
            const uint16_t p = portOf(u);
            const uint16_t implied = ownServer(u) && port != 0 ? port : u.SchemePort();
            u.port = p == implied ? 0 : p;
            return u;
        };
        std::vector<std::string> visited;
        for (int hop = 0;; ++hop) {
            const Url named = shown(current);
            out.finalUrl = named;
            server_ = named.scheme + "://" + named.host + (named.port ? ":" + IntToText(named.port) : "");
            out.header = HttpHeader{};
            out.header.LocalName = LocalNameFor(current);
            out.header.Url = named.WithoutFragment();
            const std::string file = current.FileName() + (current.hasQuery ? "?" + current.query : "");
            if (!current.FileName().empty() && settings_.exclude && settings_.exclude->Matches(file)) {
                events_.OnFileEvent(HttpEvent::Excluded, out.header);
                out.kind = AnswerKind::Excluded;
                return out;
            }
            const std::string asked = named.WithoutFragment();
            visited.push_back(asked);
            const bool conditional = headers.heldCopy && headers.heldCopy->url == asked;
            events_.OnStatus(HttpEvent::Connecting, server_);
            const std::string hostAndPort = current.host + ":" + IntToText(portOf(current));
            if (table_.refused_.count(hostAndPort)) {
                table_.Asking(asked, conditional);
                events_.OnStatus(HttpEvent::ConnectFailed, server_);
                const std::string hostField = current.host + (portOf(current) != current.SchemePort() ? ":" + IntToText(portOf(current)) : "");
                Fail(HttpEvent::Failed, out.header, "no connection to " + hostField + ": connection refused");
                out.connectFailure = ConnectFailure::Refused;
                return out;
            }
            events_.OnStatus(HttpEvent::Connected, server_);
            events_.OnStatus(HttpEvent::ReadingHeader, server_);
            table_.Asking(asked, conditional);
            static const TablePage kMissing{404, "text/html", {}, {}, {}, "<h1>Not Found</h1>"};
            auto found = table_.pages_.find(asked);
            const TablePage& page = found == table_.pages_.end() ? kMissing : found->second;
            const bool current304 = conditional && ((!page.lastModified.empty() && page.lastModified == headers.heldCopy->lastModified) ||
                                                    (!page.entityTag.empty() && page.entityTag == headers.heldCopy->entityTag));
            const std::string localName = out.header.LocalName, requested = out.header.Url;
            out.header = HeaderOf(page, current304 ? 304 : page.status);
            out.header.LocalName = localName;
            out.header.Url = requested;
            if (IsRedirect(page.status)) {
                std::optional<Url> target;
                if (!page.location.empty()) target = current.Resolve(page.location);
                if (!target) {
                    Fail(HttpEvent::Failed, out.header, "a redirect without a target");
                    return out;
                }
                target->hasFragment = false;
                target->fragment.clear();
                const std::string next = shown(*target).WithoutFragment();
                if (std::find(visited.begin(), visited.end(), next) != visited.end()) {
                    Fail(HttpEvent::Failed, out.header, "a redirect loop back to " + CutTo(next, 80));
                    return out;
                }
                if (hop == HttpTransaction::kMaxRedirects) {
                    Fail(HttpEvent::Failed, out.header, "more than 10 redirects, the last to " + CutTo(next, 80));
                    return out;
                }
                if (settings_.redirectGate) {
                    if (std::string why = settings_.redirectGate(shown(*target)); !why.empty()) {
                        out.finalUrl = shown(*target);
                        out.header.Problem = std::move(why);
                        out.kind = AnswerKind::Declined;
                        return out;
                    }
                }
                current = std::move(*target);
                continue;
            }
            if (current304) {
                out.kind = AnswerKind::NotModified;
                return out;
            }
            if (page.status != 200) {
                events_.OnFileEvent(HttpEvent::NotFound, out.header);
                out.kind = AnswerKind::NotFound;
                return out;
            }
            page_ = &page;
            out.kind = AnswerKind::Final;
            return out;
        }
    }

    bool ReceiveBody(platform::FileSink& sink, HttpHeader& header) override {
        events_.OnFileEvent(HttpEvent::Downloading, header);
        const std::string& body = page_->body;
        const size_t sent = std::min(page_->cutAfter, body.size());
        page_ = nullptr;
        const bool written = sink.Write(std::string_view(body).substr(0, sent));
        header.ReceivedBytes = static_cast<int64_t>(sent);
        header.TransferSeconds = 0;
        if (written && sent == body.size()) {
            if (header.LastModified != 0) (void)SetFileDate(sink, header.LastModified);
            if (!body.empty()) events_.OnProgress(100.0);
            return true;
        }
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
    asked_.push_back(url + (conditional ? " (conditional)" : ""));
    askedSet_.insert(url);
    askedChanged_.notify_all();
    auto hold = holds_.find(url);
    if (hold == holds_.end()) return;
    const std::string& later = hold->second;
    (void)askedChanged_.wait_for(lock, std::chrono::seconds(5), [&] { return askedSet_.count(later) != 0; });
}

std::vector<std::string> TableFetcher::Asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

void TableFetcher::ForgetAsked() {
    std::lock_guard lock(mutex_);
    asked_.clear();
    askedSet_.clear();
}

}  // namespace txtest
