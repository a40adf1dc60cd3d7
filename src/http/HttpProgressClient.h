#pragma once
// The HTTP client the crawl creates: turns the client's events into window
// and job-log lines, drives the progress bar and the Received label, counts
// completed downloads in the reporter's HTTP statistics and skipped files.
// A fetch that failed gets its window line here ("Unable to find NAME at
// URL", "Time-out waiting for NAME" ...) and leaves its reason for the one
// job-log line of that URL, which the caller writes and counts (see
// TakeFailure). Texts that come from the server (names, status lines,
// problems) are shown with their control bytes made visible.
#include <string>
#include <utility>

#include "http/HttpClient.h"
#include "http/HttpEventLines.h"
#include "report/Reporter.h"

namespace tx {

class HttpProgressClient : public HttpClient {
public:
    explicit HttpProgressClient(Reporter& reporter, std::string_view debugLog = {}, const TlsContext* tls = nullptr)
        : HttpClient(debugLog, tls), lines_(reporter) {}

    // Why the last failed fetch failed, in words that follow "Unable to
    // complete download of URL: " (the status line of an answer other than
    // 200, "no connection to HOST: connection refused", "time-out (no
    // answer)" ...); empty when no fetch failed since the last call.
    std::string TakeFailure() { return std::exchange(failure_, std::string()); }

protected:
    void OnStatus(HttpEvent event) override { lines_.Status(event, UrlPrefix); }
    void OnFileEvent(HttpEvent event, const HttpHeader& header) override {
        if (std::string reason = lines_.FileEvent(event, header); !reason.empty()) failure_ = std::move(reason);
    }
    void OnProgress(double percent) override { lines_.Progress(percent); }  // -1: the transfer has ended
    void OnReceived(int64_t bytes) override { lines_.Received(bytes); }     // -1: the transfer has ended

private:
    HttpEventLines lines_;
    std::string failure_;  // see TakeFailure
};

}  // namespace tx
