#pragma once
// The HTTP client the crawl creates: turns the client's events into window
// and job-log lines, drives the progress bar and the Received label, counts
// completed downloads in the reporter's HTTP statistics, and counts every
// file that was not stored whole as a failure of the job. Texts that come
// from the server (names, status lines, problems) are logged with their
// control bytes made visible.
#include "http/HttpClient.h"
#include "report/Reporter.h"

namespace tx {

class HttpProgressClient : public HttpClient {
public:
    explicit HttpProgressClient(Reporter& reporter, std::string_view debugLog = {}, const TlsContext* tls = nullptr)
        : HttpClient(debugLog, tls), reporter_(reporter) {}

protected:
    void OnStatus(HttpEvent event) override;
    void OnFileEvent(HttpEvent event, const HttpHeader& header) override;
    void OnProgress(double percent) override;  // -1: the transfer has ended
    void OnReceived(int64_t bytes) override;   // -1: the transfer has ended

private:
    Reporter& reporter_;
    int lastPercent_ = 0;  // the position the bar shows
    int64_t lastReceived_ = 0;
};

}  // namespace tx
