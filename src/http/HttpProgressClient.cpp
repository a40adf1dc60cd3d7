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
            reporter_.ShowLine("Unable to establish connection");
            reporter_.LogLine("Unable to establish connection with " + VisibleText(UrlPrefix));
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
    bool failure = true;
    switch (event) {
        case HttpEvent::Downloading:
            failure = false;
            text = "Downloading " + n;
            if (header.ContentLength > 0) text += " " + IntToText(header.ContentLength) + " bytes ";
            break;
        case HttpEvent::NotFound: text = "Unable to find " + n + " at " + VisibleText(header.Url); break;
        case HttpEvent::CreateFailed:
            text = "Unable to create file on local drive " + n + (problem.empty() ? "" : " (" + problem + ")");
            break;
        case HttpEvent::Incomplete: text = "Incomplete download of " + n + ": " + problem; break;
        case HttpEvent::TimedOut: text = "Time-out waiting for " + n + (problem.empty() ? "" : " (" + problem + ")"); break;
        case HttpEvent::Failed: text = "Unable to store " + n + ": " + problem; break;
        case HttpEvent::TlsRefused: text = problem; break;  // "Certificate of HOST not accepted: REASON"
        case HttpEvent::Unmodified:
            failure = false;
            reporter_.CountSkipped();
            text = "Skipping unmodified file " + n;
            break;
        case HttpEvent::Excluded:
            failure = false;
            reporter_.CountSkipped();
            text = "Excluded file " + n;
            break;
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
        default: return;
    }
    reporter_.ShowLine(text);
    reporter_.LogLine(text);
    if (event == HttpEvent::NotFound && !header.StatusLine.empty())
        reporter_.LogLine("Server reported: " + VisibleText(header.StatusLine));
    if (failure) reporter_.CountFailure(text);
}

void HttpProgressClient::OnProgress(double percent) {
    if (percent == -1) {
        reporter_.HideProgressBar();
        lastPercent_ = 0;
        return;
    }
    int shown = static_cast<int>(std::lround(percent));
    if (percent <= 0 || shown == lastPercent_) return;  // the bar would not move
    reporter_.HideReceivedLabel();
    reporter_.ShowProgressBar();
    reporter_.SetProgressPosition(shown);
    lastPercent_ = shown;
}

void HttpProgressClient::OnReceived(int64_t bytes) {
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
