#pragma once
// The one channel through which the worker reports: job log lines, window
// lines, the three status lines, the error box and the two progress
// widgets; and the transfer statistics of HTTP and FTP.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Window.h"

namespace tx {

// "TOVALEX 1.15.005": heads the job log and titles the window.
std::string BannerText();

// Set by the main window before the worker starts; null: window calls are dropped.
void ConnectWindow(platform::Window* window);

void OpenJobLog();   // opens [MAIN] LOG, when set, with the banner as header
void CloseJobLog();  // later LogLine calls write nothing
void LogLine(std::string_view text);   // job log only
void ShowLine(std::string_view text);  // message list only
// Line 1..3: the status line becomes the text; line 0..3 with a non-empty
// text: also logged. Lines above 3: nothing at all.
void SetStatusLine(std::string_view text, uint8_t line);
void ShowError(std::string_view text);  // modal; not logged
void ShowProgressBar();
void HideProgressBar();
void SetProgressPosition(int percent);
void ShowReceivedLabel();
void HideReceivedLabel();
void SetReceivedText(std::string_view text);

// Files, bytes and whole seconds moved, per protocol. Counts and totals are
// kept in wide fields, so a long night never wraps them.
class TransferStats {
public:
    TransferStats() { Reset(); }
    void Reset();
    void AddUpload(int64_t bytes, int64_t seconds);
    void AddDownload(int64_t bytes, int64_t seconds);
    // Total bytes over total seconds (toward zero); the bytes when no whole second passed.
    int64_t UploadCps() const;
    int64_t DownloadCps() const;

    uint32_t UploadCount = 0;
    int64_t UploadBytes = 0, UploadSeconds = 0;
    uint32_t DownloadCount = 0;
    int64_t DownloadBytes = 0, DownloadSeconds = 0;
};

extern TransferStats HttpStats;
extern TransferStats FtpStats;

}  // namespace tx
