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
        case HttpEvent::Connecting: ShowLine("Connecting ... "); break;
        case HttpEvent::Connected:
            ShowLine("Connection established");
            LogLine("Connection established with " + UrlPrefix);
            break;
        case HttpEvent::ConnectFailed:
            ShowLine("Unable to establish connection");
            LogLine("Unable to establish connection with " + UrlPrefix);
            break;
        case HttpEvent::ReadingHeader: ShowLine("Retrieving file header information"); break;
        case HttpEvent::Interrupted:
            ShowLine("Connection interrupted");
            LogLine("Connection interrupted");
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
            ShowLine(text);
            // The bytes that actually arrived: a chunked body announces no length.
            HttpStats.AddDownload(header.ReceivedBytes, header.TransferSeconds);
            LogLine(text);
            return;
        }
        default: return;
    }
    ShowLine(text);
    LogLine(text);
    if (event == HttpEvent::NotFound && !StatusLine.empty()) LogLine("Server reported: " + StatusLine);
}

void HttpProgressClient::OnProgress(double percent) {
    if (percent == -1) {
        HideProgressBar();
    } else if (percent > 0 && percent != LastPercent) {
        HideReceivedLabel();
        ShowProgressBar();
        SetProgressPosition(static_cast<int>(std::lround(percent)));
    } else {
        return;
    }
    LastPercent = percent;
}

void HttpProgressClient::OnReceived(int64_t bytes) {
    if (bytes == -1) {
        HideReceivedLabel();
    } else if (bytes > 0 && bytes != LastReceived) {
        HideProgressBar();
        ShowReceivedLabel();
        SetReceivedText("Received " + IntToText(bytes) + " bytes");
    } else {
        return;
    }
    LastReceived = bytes;
}

}  // namespace tx
