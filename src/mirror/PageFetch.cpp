#include "mirror/PageFetch.h"

#include <utility>

#include "html/PageRewriter.h"

namespace tx {
namespace {

// A body's bytes are told to the window at most every this many bytes.
constexpr int64_t kNoticeBytes = 256 * 1024;

// Keeps the client's events for the job log and tells the window at once.
class EventRecorder : public HttpObserver {
public:
    EventRecorder(FetchedPage& page, uint64_t fetch, const std::function<void(FetchNotice)>& notify)
        : page_(page), fetch_(fetch), notify_(notify) {}

    void OnStatus(HttpEvent event, std::string_view server) override {
        Keep(RecordedEvent{true, event, std::string(server), {}});
    }
    void OnFileEvent(HttpEvent event, const HttpHeader& header) override {
        if (event == HttpEvent::Downloading) {
            inBody_ = true;
            expected_ = header.ContentLength;
        }
        Keep(RecordedEvent{false, event, {}, header});
    }
    void OnProgress(double percent) override {
        if (percent < 0) return Bytes(received_, true);
        Bytes(static_cast<int64_t>(percent * static_cast<double>(expected_) / 100.0), false);
    }
    void OnReceived(int64_t bytes) override {
        if (bytes < 0) return Bytes(received_, true);
        Bytes(bytes, false);
    }
    // The fetch is over: a body under way is no longer.
    void End() {
        if (inBody_) Bytes(received_, true);
    }

private:
    void Keep(RecordedEvent event) {
        notify_(FetchNotice{fetch_, event, 0, 0, false});
        (inBody_ ? page_.bodyEvents : page_.headEvents).push_back(std::move(event));
    }
    void Bytes(int64_t received, bool ended) {
        received_ = received;
        if (!ended && received - told_ < kNoticeBytes && received != expected_) return;
        told_ = received;
        notify_(FetchNotice{fetch_, std::nullopt, received, expected_ > 0 ? expected_ : 0, ended});
    }

    FetchedPage& page_;
    const uint64_t fetch_;
    const std::function<void(FetchNotice)>& notify_;
    bool inBody_ = false;
    int64_t expected_ = 0, received_ = 0, told_ = 0;
};

// The links of a body received whole, when it is a page or stylesheet the
// crawl reads; nullopt when it is not, or cannot be read here.
std::optional<PageScan> ScanBody(platform::FileSink& body, const HttpHeader& header, int level, int lastLevel) {
    if (header.IsStylesheet()) {
        platform::File in;
        if (body.ReadBack(in).Failed()) return std::nullopt;
        std::optional<std::string> css = ReadWholeFile(in, kMaxStylesheetBytes);
        if (!css) return std::nullopt;
        return ScanStylesheet(*css);
    }
    if (!header.IsHtml() || level > lastLevel + 1) return std::nullopt;
    PageRewriter page;
    if (!page.OpenPage(body)) return std::nullopt;
    PageScan scan = ScanPage(page, level < lastLevel);
    (void)page.ClosePage();
    return scan;
}

}  // namespace

FetchedPage FetchPage(const PageFetchJob& job, const HttpFetcher& fetcher, ConnectionPool& pool,
                      platform::DestinationFolder& folder, const std::function<void(FetchNotice)>& notify) {
    FetchedPage out;
    EventRecorder recorder(out, job.fetch, notify);
    HttpSettings settings = job.settings;
    settings.redirectGate = [&](const Url& target) -> std::string {
        std::optional<std::string> why = job.redirectCheck ? job.redirectCheck(target) : std::string();
        if (why) return *why;
        out.deferred = true;
        return "decided by the crawl";
    };
    const std::unique_ptr<HttpExchange> exchange = fetcher.Begin(pool, settings, recorder);
    HttpExchange& transaction = *exchange;
    out.answer = transaction.Ask(job.request, job.impliedPort, job.headers);
    if (out.answer.kind == AnswerKind::Final) {
        auto body = std::make_unique<platform::FileSink>();
        const HttpHeader& header = out.answer.header;
        const bool own = out.answer.finalUrl == job.request;
        const std::string& name = !own                                                                     ? job.scratchName
                                  : (header.IsHtml() || header.IsStylesheet()) && !job.ownPageName.empty() ? job.ownPageName
                                                                                                           : job.ownName;
        // A worker makes no folder of the mirror: a folder's spelling is that
        // of the first file the crawl places in it, in queue order, so a body
        // whose folder is not there yet waits in the state folder.
        bool begun = body->Begin(folder, name, own ? platform::FileSink::Folders::ExistingOnly
                                                   : platform::FileSink::Folders::MakeMissing);
        if (!begun && own && body->Error().FolderMissing()) begun = body->Begin(folder, job.scratchName);
        if (!begun) {
            // Where the body would go is the crawl's to say: it asks again.
            transaction.LeaveBody(out.answer.header);
            out.deferred = true;
        } else if (transaction.ReceiveBody(*body, out.answer.header)) {
            out.scan = ScanBody(*body, out.answer.header, job.level, job.lastLevel);
            out.body = std::move(body);
        }
    }
    out.interrupted = transaction.Interrupted();
    recorder.End();
    return out;
}

}  // namespace tx
