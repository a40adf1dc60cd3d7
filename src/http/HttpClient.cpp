/*
 * Implements HttpClient's fetches: a typed URL is parsed into the Url overload, which copies the
 * public settings, begins an exchange on the fetcher (over the shared pool when one is set, else
 * the client's own) and asks for the URL. A final answer or a 304 then passes through the caller's
 * placement, the IFMOD date check and a FileSink. Every exit records the transaction's
 * interruption state for ReportInterruption.
 */
#include "http/HttpClient.h"

#include "common/FileHelpers.h"
#include "common/Strings.h"
#include "platform/FileSink.h"

namespace tx {
namespace {

// The part of a local path after its last separator.
std::string FileNameOf(std::string_view path) {
    // Either separator counts: "a\\b/c.txt" gives "c.txt", and a path with neither comes back
    // whole.
    size_t sep = path.find_last_of("\\/");
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

}  // namespace

HttpClient::HttpClient(std::string_view debugLog, const TlsContext* tls) {
    settings_.debugLog = std::string(debugLog);
    settings_.tls = tls;
}

void HttpClient::Forward::OnStatus(HttpEvent event, std::string_view server) {
    // UrlPrefix is set before the event is passed on, so an override reading it names this event's
    // server, which after a redirect can differ from the first URL's.
    client_.UrlPrefix = std::string(server);
    client_.OnStatus(event);
}

void HttpClient::ReportInterruption() {
    if (interrupted_) OnStatus(HttpEvent::Interrupted);
    // Cleared after the report, so one broken fetch is reported at most once.
    interrupted_ = false;
}

FetchOutcome HttpClient::Fetch(std::string_view url, uint16_t port, bool ifModified, const BodyPlacement& place,
                               const RequestHeaders& headers) {
    if (std::optional<Url> parsed = Url::ParseAsTyped(url)) return Fetch(*parsed, port, ifModified, place, headers);
    FetchOutcome out;
    interrupted_ = false;
    std::string text(url);
    out.header.LocalName = CutTo(DecodeName(FileNameOf(text.substr(0, text.find_first_of("?#")))));
    out.header.Problem = "not an http or https URL";
    OnFileEvent(HttpEvent::Failed, out.header);
    return out;
}

FetchOutcome HttpClient::Fetch(const Url& url, uint16_t port, bool ifModified, const BodyPlacement& place,
                               const RequestHeaders& headers) {
    settings_.proxy = Proxy;
    settings_.exclude = &ExcludeList;
    settings_.redirectGate = RedirectCheck;
    const std::unique_ptr<HttpExchange> exchange = fetcher_->Begin(shared_ ? *shared_ : pool_, settings_, forward_);
    HttpExchange& transaction = *exchange;
    Answer answer = transaction.Ask(url, port, headers);
    // Read after Ask, as redirects may have moved the request to another server.
    UrlPrefix = transaction.Server();
    FetchOutcome out;
    out.finalUrl = std::move(answer.finalUrl);
    out.header = std::move(answer.header);
    out.connectFailure = answer.connectFailure;
    // Each exit goes through ended; out is captured by reference, so fields set after this point
    // are returned too.
    auto ended = [&](FetchResult result) {
        interrupted_ = transaction.Interrupted();
        out.result = result;
        return out;
    };
    switch (answer.kind) {
        case AnswerKind::Excluded: return ended(FetchResult::Excluded);
        case AnswerKind::NotFound: return ended(FetchResult::NotFound);
        case AnswerKind::Failed: return ended(FetchResult::Failed);
        case AnswerKind::Declined: return ended(FetchResult::Declined);
        case AnswerKind::NotModified:
        case AnswerKind::Final: break;
    }
    std::optional<BodyTarget> placed = place(out.finalUrl, out.header);
    if (!placed) {
        transaction.LeaveBody(out.header);
        return ended(FetchResult::NotStored);
    }
    out.localFile = placed->name;
    out.header.LocalName = CutTo(placed->shownName.empty() ? FileNameOf(out.localFile) : placed->shownName);
    // A 304: the held copy is current, nothing is written.
    if (answer.kind == AnswerKind::NotModified ||
        (ifModified && out.header.LastModified != 0 && placed->folder &&
         GetFileDate(*placed->folder, placed->name) == out.header.LastModified)) {
        // Besides a server 304, the held copy counts as current when IFMOD is asked, the answer
        // has a nonzero Last-Modified, there is a folder and the stored file's date equals it
        // exactly.
        transaction.LeaveBody(out.header);
        OnFileEvent(HttpEvent::Unmodified, out.header);
        return ended(FetchResult::Unmodified);
    }
    platform::FileSink sink;
    if (!placed->folder) {
        transaction.CannotStore(out.header, "no folder to store it in");
        return ended(FetchResult::Failed);
    }
    if (!sink.Begin(*placed->folder, placed->name)) {
        transaction.CannotStore(out.header, sink.Problem());
        return ended(FetchResult::Failed);
    }
    // A failed receive returns before Commit, so the placed file is not replaced.
    if (!transaction.ReceiveBody(sink, out.header)) return ended(FetchResult::Failed);
    return ended(FinishBody(sink.Commit(), out.header, forward_) ? FetchResult::Stored : FetchResult::Failed);
}

}  // namespace tx
