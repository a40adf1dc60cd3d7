#include "report/Reporter.h"

#include <atomic>

#include "common/LogFile.h"
#include "common/Strings.h"
#include "job/JobFile.h"

namespace tx {
namespace {
std::atomic<platform::Window*> gWindow{nullptr};
LogFile gJobLog;
bool gProgressShown = false;
bool gReceivedShown = false;
}  // namespace

TransferStats HttpStats;
TransferStats FtpStats;

std::string BannerText() { return "TOVALEX 1.15." + PadLeft("5", 3, '0'); }

void ConnectWindow(platform::Window* window) {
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
void SetShown(bool& shown, bool show, void (platform::Window::*set)(bool)) {
    if (shown == show) return;
    shown = show;
    if (auto* w = gWindow.load()) (w->*set)(show);
}
}  // namespace

void ShowProgressBar() { SetShown(gProgressShown, true, &platform::Window::SetProgressVisible); }
void HideProgressBar() { SetShown(gProgressShown, false, &platform::Window::SetProgressVisible); }

void SetProgressPosition(int percent) {
    if (auto* w = gWindow.load()) w->SetProgressPosition(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

void ShowReceivedLabel() { SetShown(gReceivedShown, true, &platform::Window::SetReceivedVisible); }
void HideReceivedLabel() { SetShown(gReceivedShown, false, &platform::Window::SetReceivedVisible); }

void SetReceivedText(std::string_view text) {
    if (auto* w = gWindow.load()) w->SetReceivedText(CutTo(text));
}

void TransferStats::Reset() {
    UploadCount = DownloadCount = 0;
    UploadBytes = UploadSeconds = DownloadBytes = DownloadSeconds = 0;
}

void TransferStats::AddUpload(int64_t bytes, int64_t seconds) {
    ++UploadCount;
    UploadBytes += bytes;
    UploadSeconds += seconds;
}

void TransferStats::AddDownload(int64_t bytes, int64_t seconds) {
    ++DownloadCount;
    DownloadBytes += bytes;
    DownloadSeconds += seconds;
}

int64_t TransferStats::UploadCps() const { return UploadSeconds <= 0 ? UploadBytes : UploadBytes / UploadSeconds; }
int64_t TransferStats::DownloadCps() const {
    return DownloadSeconds <= 0 ? DownloadBytes : DownloadBytes / DownloadSeconds;
}

}  // namespace tx
