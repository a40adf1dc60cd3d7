#pragma once
// The HTTP client the crawler creates: turns the client's events into
// window and job-log lines, drives the progress bar and the Received label,
// and counts completed downloads in the reporter's HTTP statistics.
#include "http/HttpClient.h"
#include "report/Reporter.h"

namespace tx {

class HttpProgressClient : public HttpClient {
public:
    explicit HttpProgressClient(Reporter& reporter) : reporter_(reporter) {}
    void Init(std::string_view debugLog);

protected:
    void OnStatus(HttpEvent event) override;
    void OnFileEvent(HttpEvent event, const HttpHeader& header) override;
    void OnProgress(double percent) override;  // -1: the transfer has ended
    void OnReceived(int64_t bytes) override;   // -1: the transfer has ended

private:
    Reporter& reporter_;
    double LastPercent = 0;
    int64_t LastReceived = 0;
};

}  // namespace tx
