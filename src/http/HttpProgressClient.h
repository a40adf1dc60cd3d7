#pragma once
// The HTTP client that reports: turns the client's events into window and
// job-log lines, drives the progress bar and the Received label, counts
// completed downloads in the reporter's HTTP statistics, and counts every
// file that was not stored whole as a failure of the job (HttpEventLines).
#include "http/HttpClient.h"
#include "http/HttpEventLines.h"
#include "report/Reporter.h"

namespace tx {

class HttpProgressClient : public HttpClient {
public:
    explicit HttpProgressClient(Reporter& reporter, std::string_view debugLog = {}, const TlsContext* tls = nullptr)
        : HttpClient(debugLog, tls), lines_(reporter) {}

protected:
    void OnStatus(HttpEvent event) override { lines_.Status(event, UrlPrefix); }
    void OnFileEvent(HttpEvent event, const HttpHeader& header) override { lines_.FileEvent(event, header); }
    void OnProgress(double percent) override { lines_.Progress(percent); }  // -1: the transfer has ended
    void OnReceived(int64_t bytes) override { lines_.Received(bytes); }     // -1: the transfer has ended

private:
    HttpEventLines lines_;
};

}  // namespace tx
