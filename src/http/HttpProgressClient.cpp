#include "http/HttpProgressClient.h"

#include <cmath>

#include "report/Reporter.h"
#include "common/Strings.h"

namespace tx {

void HttpProgressClient::Init(std::string_view debugLog) {
    LastPercent = 0;
    LastReceived = 0;
    HttpClient::Init(debugLog);
}

void HttpProgressClient::OnStatus(HttpEvent event) {
    switch (event) {
        case HttpEvent::Connecting: reporter_.ShowLine("Connecting ... "); break;
        case HttpEvent::Connected:
            reporter_.ShowLine("Connection established");
            reporter_.LogLine("Connection established with " + UrlPrefix);
            break;
        case HttpEvent::ConnectFailed:
            reporter_.ShowLine("Unable to establish connection");
            reporter_.LogLine("Unable to establish connection with " + UrlPrefix);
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
    const std::string& n = header.LocalName;
    std::string text;
    switch (event) {
        case HttpEvent::Downloading:
            text = "Downloading " + n;
            if (header.ContentLength > 0) text += " " + IntToText(header.ContentLength) + " bytes ";
            break;
        case HttpEvent::NotFound: text = "Unable to find " + n; break;
        case HttpEvent::CreateFailed: text = "Unable to create file on local drive " + n; break;
        case HttpEvent::Unmodified: text = "Skipping unmodified file " + n; break;
        case HttpEvent::Excluded: text = "Excluded file " + n; break;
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
    if (event == HttpEvent::NotFound && !StatusLine.empty()) reporter_.LogLine("Server reported: " + StatusLine);
}

void HttpProgressClient::OnProgress(double percent) {
    if (percent == -1) {
        reporter_.HideProgressBar();
    } else if (percent > 0 && percent != LastPercent) {
        reporter_.HideReceivedLabel();
        reporter_.ShowProgressBar();
        reporter_.SetProgressPosition(static_cast<int>(std::lround(percent)));
    } else {
        return;
    }
    LastPercent = percent;
}

void HttpProgressClient::OnReceived(int64_t bytes) {
    if (bytes == -1) {
        reporter_.HideReceivedLabel();
    } else if (bytes > 0 && bytes != LastReceived) {
        reporter_.HideProgressBar();
        reporter_.ShowReceivedLabel();
        reporter_.SetReceivedText("Received " + IntToText(bytes) + " bytes");
    } else {
        return;
    }
    LastReceived = bytes;
}

}  // namespace tx
