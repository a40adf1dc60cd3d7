/*
 * Sends the job's messages to the job log and, when a window is connected, to the window too, and
 * keeps the HTTP and FTP transfer totals. The window pointer is atomic and is read again on each
 * call, so while it is null every screen call does nothing. The progress bar's and the received
 * label's visibility is cached, so repeated show or hide calls never reach the window.
 */
#include "app/MessageOutput.h"

#include <atomic>

#include "common/LogUnit.h"
#include "common/ShortStr.h"
#include "config/IniUnit.h"

namespace tx {
namespace {
std::atomic<platform::IWindow*> gWindow{nullptr};
TLogFile gJobLog;
bool gProgressShown = false;
bool gReceivedShown = false;
}  // namespace

TTransferStats HttpStats;
TTransferStats FtpStats;

std::string BannerText() { return "TOVALEX 1.15." + PadLeft("5", 3, '0'); }

void ConnectWindow(platform::IWindow* window) {
    gWindow = window;
    gProgressShown = true;  // the bar is visible at start, the label hidden
    gReceivedShown = false;
}

void OpenJobLog() {
    gJobLog.Init();
    if (!MainSettings.Log.empty()) (void)gJobLog.Open(MainSettings.Log, BannerText());
}

void CloseJobLog() { gJobLog.Done(); }

void LogLine(std::string_view text) { gJobLog.WriteLine(CutTo(text)); }

void ShowLine(std::string_view text) {
    if (auto* w = gWindow.load()) w->AppendLine(CutTo(text));
}

void SetStatusLine(std::string_view text, uint8_t line) {
    if (line > 3) return;
    if (line >= 1)
        if (auto* w = gWindow.load()) w->SetStatusLine(line, CutTo(text));
    if (!text.empty()) LogLine(text);
}

void ShowError(std::string_view text) {
    if (auto* w = gWindow.load()) w->ShowErrorBox(CutTo(text));
}

namespace {
// Shows or hides a widget once: a call that changes nothing reaches no window.
void SetShown(bool& shown, bool show, void (platform::IWindow::*set)(bool)) {
    if (shown == show) return;
    shown = show;
    if (auto* w = gWindow.load()) (w->*set)(show);
}
}  // namespace

void ShowProgressBar() { SetShown(gProgressShown, true, &platform::IWindow::SetProgressVisible); }
void HideProgressBar() { SetShown(gProgressShown, false, &platform::IWindow::SetProgressVisible); }

void SetProgressPosition(int percent) {
    // Clamped to 0..100 before the window sees it: -5 becomes 0 and 150 becomes 100.
    if (auto* w = gWindow.load()) w->SetProgressPosition(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

void ShowReceivedLabel() { SetShown(gReceivedShown, true, &platform::IWindow::SetReceivedVisible); }
void HideReceivedLabel() { SetShown(gReceivedShown, false, &platform::IWindow::SetReceivedVisible); }

void SetReceivedText(std::string_view text) {
    if (auto* w = gWindow.load()) w->SetReceivedText(CutTo(text));
}

void TTransferStats::Reset() {
    UploadCount = DownloadCount = 0;
    UploadBytes = UploadSeconds = DownloadBytes = DownloadSeconds = 0;
}

void TTransferStats::AddUpload(int64_t bytes, int64_t seconds) {
    ++UploadCount;
    UploadBytes += bytes;
    UploadSeconds += seconds;
}

void TTransferStats::AddDownload(int64_t bytes, int64_t seconds) {
    ++DownloadCount;
    DownloadBytes += bytes;
    DownloadSeconds += seconds;
}

// Bytes per second over the summed seconds; with no seconds counted, the byte total itself is
// returned. For example, 1000 bytes in 4 s gives 250, and in 0 s gives 1000.
int64_t TTransferStats::UploadCps() const { return UploadSeconds <= 0 ? UploadBytes : UploadBytes / UploadSeconds; }
int64_t TTransferStats::DownloadCps() const {
    return DownloadSeconds <= 0 ? DownloadBytes : DownloadBytes / DownloadSeconds;
}

}  // namespace tx
