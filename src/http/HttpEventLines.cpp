/*
 * Maps HTTP events to reporter calls, giving window lines, job-log lines or both by the Lines
 * flags. Status covers connection events; FileEvent writes success lines itself but, for a
 * failure, shows only the window line and returns the reason for the caller's log line. Progress
 * and Received remember the value last shown so an unchanged value redraws nothing, each hides the
 * other's indicator, and -1 hides their own and resets the memory.
 */
#include "http/HttpEventLines.h"

#include <cmath>

#include "common/Strings.h"
#include "common/VisibleText.h"

namespace tx {

void HttpEventLines::Status(HttpEvent event, std::string_view server, Lines lines) {
    // Both is the two bits together, so it gives both kinds of line.
    const bool window = Has(lines, Lines::Window), log = Has(lines, Lines::Log);
    switch (event) {
        case HttpEvent::Connecting:
            if (window) reporter_.ShowLine("Connecting ... ");
            break;
        case HttpEvent::Connected:
            if (window) reporter_.ShowLine("Connection established");
            if (log) reporter_.LogLine("Connection established with " + VisibleText(server));
            break;
        case HttpEvent::ConnectFailed:
            // The job log's line for the URL names the server and why.
            if (window) reporter_.ShowLine("Unable to establish connection");
            break;
        case HttpEvent::ReadingHeader:
            if (window) reporter_.ShowLine("Retrieving file header information");
            break;
        case HttpEvent::Interrupted:
            if (window) reporter_.ShowLine("Connection interrupted");
            // With window false the line was shown by an earlier window-only call, so LogShown
            // keeps verbose from showing it again.
            if (log) LogShown("Connection interrupted", window);
            break;
        default: break;
    }
}

std::string HttpEventLines::FileEvent(HttpEvent event, const HttpHeader& header, Lines lines) {
    const bool window = Has(lines, Lines::Window), log = Has(lines, Lines::Log);
    const std::string n = VisibleText(header.LocalName);
    const std::string problem = VisibleText(header.Problem);
    std::string text;
    switch (event) {
        case HttpEvent::Downloading:
            text = "Downloading " + n;
            // A length of 0 or less leaves the size out of the line.
            if (header.ContentLength > 0) text += " " + IntToText(header.ContentLength) + " bytes ";
            break;
        case HttpEvent::Unmodified: text = "Skipping unmodified file " + n; break;
        case HttpEvent::Excluded: text = "Excluded file " + n; break;
        case HttpEvent::Done: {
            int64_t s = header.TransferSeconds;
            // 125 seconds gives "02:05".
            text = "Transfer time " + TwoDigits(static_cast<uint32_t>(s / 60)) + ":" +
                   TwoDigits(static_cast<uint32_t>(s % 60));
            if (window) reporter_.ShowLine(text);
            // A window-only call stops here, so the statistics and the log line come from a log
            // call only.
            if (!log) return {};
            // The bytes that actually arrived: a chunked body announces no length.
            reporter_.HttpStats().AddDownload(header.ReceivedBytes, header.TransferSeconds);
            LogShown(text, window);
            return {};
        }
        default: break;
    }
    // Only success events set text in the first switch; a failure leaves it empty and goes on to
    // the second.
    if (!text.empty()) {  // not a failure
        if (window) reporter_.ShowLine(text);
        if (log) {
            // Unmodified and Excluded count as skipped; Downloading does not, as its file is still
            // to come.
            if (event != HttpEvent::Downloading) reporter_.CountSkipped();
            LogShown(text, window);
        }
        return {};
    }
    // A failure: the window's line, and the reason the job log's line gives.
    std::string reason;
    switch (event) {
        case HttpEvent::NotFound:
            text = "Unable to find " + n + " at " + VisibleText(header.Url);
            // An answer without a status line still gets a reason.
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
        // Other events get no line and no reason.
        default: return {};
    }
    // Only the window line is given here; the caller writes the job-log line with the reason.
    if (window) reporter_.ShowLine(text);
    return reason;
}

void HttpEventLines::LogShown(std::string_view text, bool shownNow) {
    // A log-only call comes for an event whose window line was given by a
    // call of its own: verbose must not show the same line a second time.
    if (shownNow) reporter_.LogLine(text);
    else reporter_.LogShownLine(text);
}

void HttpEventLines::Progress(double percent) {
    if (percent == -1) {
        reporter_.HideProgressBar();
        // Reset so the next transfer's first percent is shown even when it equals this one's last.
        lastPercent_ = 0;
        return;
    }
    // Rounded to whole percent: 33.2 and 33.4 both give 33, so the second is skipped.
    int shown = static_cast<int>(std::lround(percent));
    if (percent <= 0 || shown == lastPercent_) return;  // the bar would not move
    reporter_.HideReceivedLabel();
    reporter_.ShowProgressBar();
    reporter_.SetProgressPosition(shown);
    lastPercent_ = shown;
}

void HttpEventLines::Received(int64_t bytes) {
    if (bytes == -1) {
        reporter_.HideReceivedLabel();
        lastReceived_ = 0;
        return;
    }
    // Zero, negative or repeated counts change nothing on screen.
    if (bytes <= 0 || bytes == lastReceived_) return;
    reporter_.HideProgressBar();
    reporter_.ShowReceivedLabel();
    reporter_.SetReceivedText("Received " + IntToText(bytes) + " bytes");
    lastReceived_ = bytes;
}

}  // namespace tx
