#pragma once
// Turns the HTTP client's events into lines: the window's message lines,
// the job log's lines (control bytes of texts that come from the server made
// visible), the progress bar and the Received label, the HTTP statistics of
// completed downloads and the count of files passed over (skipped). A
// failure gets its window line here and gives back its reason for the one
// job-log line of its URL, which the caller writes and counts. A caller that shows a transfer's lines as they
// happen but logs them later (a crawl that fetches side by side and logs
// in crawl order) gives each event twice, once for each kind of line; a
// line shown by the first is not shown again by the second under verbose.
#include <cstdint>
#include <string>
#include <string_view>

#include "http/HttpEvents.h"
#include "report/Reporter.h"

namespace tx {

class HttpEventLines {
public:
    // Which lines a call gives: the window's, the job log's (with the counts
    // and statistics), or both.
    enum class Lines : uint8_t { Window = 1, Log = 2, Both = 3 };

    explicit HttpEventLines(Reporter& reporter) : reporter_(reporter) {}

    // server: "scheme://host[:port]" of the request, also when a proxy is used.
    void Status(HttpEvent event, std::string_view server, Lines lines = Lines::Both);
    // For a failure: why, in words that follow "Unable to complete download
    // of URL: " (the status line of an answer other than 200, "no connection
    // to HOST: connection refused", "time-out (no answer)" ...); else empty.
    std::string FileEvent(HttpEvent event, const HttpHeader& header, Lines lines = Lines::Both);
    void Progress(double percent);  // -1: the transfer has ended
    void Received(int64_t bytes);   // -1: the transfer has ended

private:
    // A job-log line whose window line has the same text: shownNow when
    // this call gave it, else the caller gave it with a call of its own.
    void LogShown(std::string_view text, bool shownNow);
    static bool Has(Lines lines, Lines kind) { return (static_cast<uint8_t>(lines) & static_cast<uint8_t>(kind)) != 0; }

    Reporter& reporter_;
    int lastPercent_ = 0;  // the position the bar shows
    int64_t lastReceived_ = 0;
};

}  // namespace tx
