#pragma once
// The part of a crawl that runs on a worker thread: one URL fetched (with
// its redirects) into a temporary file below the mirror's folder, and a
// page or stylesheet scanned for its links, touching no crawl state. What
// the client reported is kept as events, for the crawl's thread to write
// into the job log once it takes the outcome, in the crawl's order; the
// window's lines and the bytes received go to a notice callback at once.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/HttpFetcher.h"
#include "http/HttpTransaction.h"
#include "mirror/LinkPlan.h"
#include "mirror/PageScan.h"
#include "platform/FileSink.h"

namespace tx {

// One event the client reported, kept to be written later.
struct RecordedEvent {
    bool status = false;  // a connection event (server), else a file event (header)
    HttpEvent event = HttpEvent::Failed;
    std::string server;
    HttpHeader header;
};

// What a worker tells the crawl's thread while it fetches: a window line's
// event, or how far a body has come.
struct FetchNotice {
    uint64_t fetch = 0;  // the fetch's own number (see PageFetchJob)
    std::optional<RecordedEvent> event;
    int64_t received = 0;  // bytes of the body so far
    int64_t expected = 0;  // its length when known, else 0
    bool ended = false;    // the body's transfer is over
};

// What the crawl's thread asks of a worker for one URL.
struct PageFetchJob {
    uint64_t fetch = 0;
    Url request;
    uint16_t impliedPort = 80;
    RequestHeaders headers;
    HttpSettings settings;  // its redirect gate is set by FetchPage
    // Decides a redirect's target on the worker; returns what RedirectGate
    // returns, or nullopt when only the crawl's thread can decide (the
    // fetch then ends as deferred, nothing asked of the target).
    std::function<std::optional<std::string>(const Url& target)> redirectCheck;
    // The link levels: the body of a page is scanned while its level is at
    // most lastLevel + 1, its page links taken below lastLevel.
    int level = 1, lastLevel = 1;
    // Where the body's temporary file is begun, below the folder: beside
    // the file the request's own URL is stored as (ownPageName for a page
    // or stylesheet when it has one of its own), beside scratchName when
    // the answer came from elsewhere.
    std::string ownName, ownPageName, scratchName;
};

// What a worker gives back.
struct FetchedPage {
    Answer answer;
    bool deferred = false;     // a redirect only the crawl's thread may decide: nothing taken
    bool interrupted = false;  // see HttpTransaction::Interrupted
    std::vector<RecordedEvent> headEvents;  // up to the final answer's header
    std::vector<RecordedEvent> bodyEvents;  // of the body: Downloading, and a failure
    // The body received whole (Final), not yet committed; null otherwise.
    std::unique_ptr<platform::FileSink> body;
    std::optional<PageScan> scan;  // a page's or stylesheet's links, read from body
};

// Fetches job.request through fetcher, on connections of pool; the body
// goes into a sink begun at job.scratchName below folder (to be committed
// to its place by the caller).
FetchedPage FetchPage(const PageFetchJob& job, const HttpFetcher& fetcher, ConnectionPool& pool,
                      platform::DestinationFolder& folder, const std::function<void(FetchNotice)>& notify);

}  // namespace tx
