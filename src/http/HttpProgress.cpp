/*
 * Turns the THttpClient's events into lines for the window and the log, and drives the progress
 * bar and the Received label, showing only one of the two at a time. Completed transfers are added
 * to HttpStats. Init resets the remembered bar and label values before the base client starts.
 */
#include "http/HttpProgress.h"

#include <cmath>

#include "app/MessageOutput.h"
#include "common/ShortStr.h"

namespace tx {

void THttpProgressClient::Init(std::string_view debugLog) {
    // Cleared so that the first value of the next transfer is shown rather than skipped as
    // unchanged.
    LastPercent = 0;
    LastReceived = 0;
    THttpClient::Init(debugLog);
}

void THttpProgressClient::OnStatus(THttpEvent event) {
    switch (event) {
        case heConnecting: ShowLine("Connecting ... "); break;
        case heConnected:
            ShowLine("Connection established");
            LogLine("Connection established with " + UrlPrefix);
            break;
        case heConnectFailed:
            ShowLine("Unable to establish connection");
            LogLine("Unable to establish connection with " + UrlPrefix);
            break;
        case heReadingHeader: ShowLine("Retrieving file header information"); break;
        case heInterrupted:
            ShowLine("Connection interrupted");
            LogLine("Connection interrupted");
            break;
        default: break;
    }
}

void THttpProgressClient::OnFileEvent(THttpEvent event, const THttpHeader& header) {
    const std::string& n = header.LocalName;
    std::string text;
    switch (event) {
        case heDownloading:
            text = "Downloading " + n;
            if (header.ContentLength > 0) text += " " + IntToText(header.ContentLength) + " bytes ";
            break;
        case heNotFound: text = "Unable to find " + n; break;
        case heCreateFailed: text = "Unable to create file on local drive " + n; break;
        case heUnmodified: text = "Skipping unmodified file " + n; break;
        case heExcluded: text = "Excluded file " + n; break;
        // Done takes its own path: the line is shown, the transfer is counted in HttpStats, and
        // then the line is logged. For example, s = 125 gives minutes 2 and seconds 5.
        case heDone: {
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
    // Only the log gets the server's status line, and only when one arrived.
    if (event == heNotFound && !StatusLine.empty()) LogLine("Server reported: " + StatusLine);
}

void THttpProgressClient::OnProgress(double percent) {
    // -1 ends the transfer. The bar is hidden and -1 is remembered, so any later positive value
    // counts as a change.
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

void THttpProgressClient::OnReceived(int64_t bytes) {
    // Works like OnProgress, for bodies without a known length: -1 hides the label.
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
