/*
 * Turns the client's events into reporter output: window and job-log status lines, counts of
 * skipped files, HTTP statistics for completed downloads, and the progress bar or Received label.
 * Downloading, skip and Done events are shown and logged at once. A failure gets only its window
 * line, and its reason is left in failure_ for the caller to take with TakeFailure and write once.
 * Texts from the server pass through VisibleText before they are shown.
 */
#include "http/HttpProgressClient.h"

#include <cmath>

#include "common/Strings.h"
#include "common/VisibleText.h"
#include "report/Reporter.h"

namespace tx {

void HttpProgressClient::OnStatus(HttpEvent event) {
    switch (event) {
        case HttpEvent::Connecting: reporter_.ShowLine("Connecting ... "); break;
        case HttpEvent::Connected:
            reporter_.ShowLine("Connection established");
            reporter_.LogLine("Connection established with " + VisibleText(UrlPrefix));
            break;
        case HttpEvent::ConnectFailed:
            // The job log's line for the URL names the server and why.
            reporter_.ShowLine("Unable to establish connection");
            break;
        case HttpEvent::ReadingHeader: reporter_.ShowLine("Retrieving file header information"); break;
        case HttpEvent::Interrupted:
            reporter_.ShowLine("Connection interrupted");
            reporter_.LogLine("Connection interrupted");
            break;
        default: break;
    }
}

void HttpProgressClient::OnFileEvent(HttpEvent event, const HttpHeader& header) {
    const std::string n = VisibleText(header.LocalName);
    const std::string problem = VisibleText(header.Problem);
    std::string text;
    switch (event) {
        case HttpEvent::Downloading:
            text = "Downloading " + n;
            if (header.ContentLength > 0) text += " " + IntToText(header.ContentLength) + " bytes ";
            reporter_.ShowAndLog(text);
            return;
        case HttpEvent::Unmodified:
            reporter_.CountSkipped();
            reporter_.ShowAndLog("Skipping unmodified file " + n);
            return;
        case HttpEvent::Excluded:
            reporter_.CountSkipped();
            reporter_.ShowAndLog("Excluded file " + n);
            return;
        // 125 seconds gives TwoDigits(2) and TwoDigits(5).
        case HttpEvent::Done: {
            int64_t s = header.TransferSeconds;
            text = "Transfer time " + TwoDigits(static_cast<uint32_t>(s / 60)) + ":" +
                   TwoDigits(static_cast<uint32_t>(s % 60));
            reporter_.ShowLine(text);
            // The bytes that actually arrived: a chunked body announces no length.
            reporter_.HttpStats().AddDownload(header.ReceivedBytes, header.TransferSeconds);
            reporter_.LogLine(text);
            return;
        }
        default: break;
    }
    // A failure: the window's line, and the reason the job log's line gives.
    std::string reason;
    switch (event) {
        case HttpEvent::NotFound:
            text = "Unable to find " + n + " at " + VisibleText(header.Url);
            // An answer without a status line still gets a reason, so the caller never writes an
            // empty one.
            reason = header.StatusLine.empty() ? "no status line" : VisibleText(header.StatusLine);
            break;
        case HttpEvent::CreateFailed:
            text = "Unable to create file on local drive " + n + (problem.empty() ? "" : " (" + problem + ")");
            reason = "unable to create the local file " + n + (problem.empty() ? "" : " (" + problem + ")");
            break;
        case HttpEvent::Incomplete:
            text = "Incomplete download of " + n + ": " + problem;
            reason = "incomplete: " + problem;
            break;
        case HttpEvent::TimedOut:
            text = "Time-out waiting for " + n + (problem.empty() ? "" : " (" + problem + ")");
            reason = "time-out" + (problem.empty() ? "" : " (" + problem + ")");
            break;
        case HttpEvent::Failed:
            text = "Unable to store " + n + ": " + problem;
            reason = problem;
            break;
        case HttpEvent::TlsRefused:
            text = problem;  // "Certificate of HOST not accepted: REASON"
            reason = problem;
            break;
        // Other events leave failure_ untouched.
        default: return;
    }
    reporter_.ShowLine(text);
    // A later failure replaces an earlier reason that was never taken.
    failure_ = std::move(reason);
}

// Moves the reason out and then clears failure_, so a second call returns empty until another
// failure arrives. The clear means the state of the moved-from string does not matter.
std::string HttpProgressClient::TakeFailure() {
    std::string reason = std::move(failure_);
    failure_.clear();
    return reason;
}

void HttpProgressClient::OnProgress(double percent) {
    // -1 ends the transfer. Resetting lastPercent_ to 0 lets the next transfer's first percentage
    // show even if it rounds to the value shown last.
    if (percent == -1) {
        reporter_.HideProgressBar();
        lastPercent_ = 0;
        return;
    }
    // The values are compared after rounding: 49.6 and 50.4 both show 50, so the second changes
    // nothing.
    int shown = static_cast<int>(std::lround(percent));
    if (percent <= 0 || shown == lastPercent_) return;  // the bar would not move
    // The label and the bar share one place, so the label is hidden before the bar is shown.
    reporter_.HideReceivedLabel();
    reporter_.ShowProgressBar();
    reporter_.SetProgressPosition(shown);
    lastPercent_ = shown;
}

void HttpProgressClient::OnReceived(int64_t bytes) {
    // The same scheme applies to bodies without a length: the label replaces the bar, and -1 hides
    // the label and resets lastReceived_.
    if (bytes == -1) {
        reporter_.HideReceivedLabel();
        lastReceived_ = 0;
        return;
    }
    if (bytes <= 0 || bytes == lastReceived_) return;
    reporter_.HideProgressBar();
    reporter_.ShowReceivedLabel();
    reporter_.SetReceivedText("Received " + IntToText(bytes) + " bytes");
    lastReceived_ = bytes;
}

}  // namespace tx
