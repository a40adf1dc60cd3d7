#pragma once
// The one channel through which a job reports: job-log lines, window lines,
// the three status lines, the error box, the progress bar and the Received
// label, and the transfer statistics of HTTP and FTP. One reporter serves
// one job on the worker thread; the window it drives is thread-safe.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/LogFile.h"
#include "platform/Window.h"
#include "report/TransferStats.h"

namespace tx {

// "TOVALEX 1.15.005": heads the job log and titles the window.
std::string BannerText();

class Reporter {
public:
    // window may be null: window calls are then dropped (the job log still works).
    explicit Reporter(platform::Window* window) : window_(window) {}
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    // Opens the job log with the banner as its header; an empty name keeps
    // the log closed. False when the file cannot be opened (nothing is logged).
    bool OpenJobLog(std::string_view fileName);
    void CloseJobLog();  // later LogLine calls write nothing

    void LogLine(std::string_view text);   // job log only
    void ShowLine(std::string_view text);  // message list only
    void ShowAndLog(std::string_view text);
    // Line 1..3: the status line becomes the text; line 0..3 with a non-empty
    // text: also logged. Lines above 3: nothing at all.
    void SetStatusLine(std::string_view text, uint8_t line);
    void ShowError(std::string_view text);  // modal; not logged

    // The bar is visible and the label hidden at start; a call that changes
    // nothing reaches no window.
    void ShowProgressBar();
    void HideProgressBar();
    void SetProgressPosition(int percent);  // held to 0..100
    void ShowReceivedLabel();
    void HideReceivedLabel();
    void SetReceivedText(std::string_view text);

    // One file not transferred whole, or one failed login: the job then
    // ends with exit status 1.
    void CountFailure() { ++failures_; }
    uint32_t Failures() const { return failures_; }

    TransferStats& HttpStats() { return httpStats_; }
    TransferStats& FtpStats() { return ftpStats_; }

private:
    void SetShown(bool& shown, bool show, void (platform::Window::*set)(bool));

    platform::Window* window_;
    LogFile jobLog_;
    bool progressShown_ = true;
    bool receivedShown_ = false;
    TransferStats httpStats_, ftpStats_;
    uint32_t failures_ = 0;
};

}  // namespace tx
