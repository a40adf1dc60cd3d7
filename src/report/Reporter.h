#pragma once
// The one channel through which a job reports: job-log lines, window lines,
// the three status lines, the error box, the progress bar and the Received
// label, the transfer statistics of HTTP and FTP, and the count of failures
// and skipped files. One reporter serves one job on the worker thread; the
// window it drives is thread-safe. A stop signal's summary may write to it
// from another thread while the job still runs: the job log is written
// under a lock, the counts and statistics are read as their snapshots.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/LogFile.h"
#include "platform/Window.h"
#include "report/RunReport.h"
#include "report/TransferStats.h"

namespace tx {

// "TOVALEX 1.15.005": heads the job log and titles the window.
std::string BannerText();

class Reporter {
public:
    // window may be null: window calls are then dropped (the job log still
    // works). verbose: every job-log line is also given to the message list.
    explicit Reporter(platform::Window* window, bool verbose = false) : window_(window), verbose_(verbose) {}
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    // Opens the job log with the banner as its header; an empty name keeps
    // the log closed. False when the file cannot be opened (nothing is
    // logged); JobLogProblem then says why.
    bool OpenJobLog(std::string_view fileName);
    std::string JobLogProblem() const;  // "access denied", ...; "" after a good opening
    void CloseJobLog();  // later LogLine calls write nothing

    void LogLine(std::string_view text);   // job log only (verbose: also the message list)
    // A job-log line whose text the message list was given already, at
    // another moment (a transfer shown as it happens and logged later, in
    // the crawl's order): verbose does not show it again.
    void LogShownLine(std::string_view text) { WriteLog(text); }
    void ShowLine(std::string_view text);  // message list only
    void ShowAndLog(std::string_view text);
    // Line 1..3: the status line becomes the text; line 0..3 with a non-empty
    // text: also logged (line 0 as LogLine). Lines above 3: nothing at all.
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

    // One file not transferred whole, one failed login, one folder not
    // read...: the job then ends with exit status 1. line is the text the
    // caller showed or logged for it; it is also the window's failure line
    // (Window::ShowFailureLine), once.
    // target: the URL, path or host the failure is about, for the run's
    // report (empty when the line alone names it).
    void CountFailure(std::string_view line, std::string_view target = {});
    // The two halves of CountFailure, for a caller whose failures are
    // shown by one part and counted by another: the line alone (the
    // window's failure line, once, and the report's failure), and the
    // count alone.
    void ShowFailureLine(std::string_view line, std::string_view target = {});
    void CountFailures(uint32_t count) { failures_ += count; }
    uint32_t Failures() const { return failures_.load(); }
    // One file passed over on purpose: unchanged, excluded, too large, not
    // to be overwritten, empty.
    void CountSkipped() { ++skipped_; }
    uint32_t Skipped() const { return skipped_.load(); }

    TransferStats& HttpStats() { return httpStats_; }
    TransferStats& FtpStats() { return ftpStats_; }

    // The assignment the counts, statistics and failures that follow
    // belong to, for the run's report; kind: "http" or "ftp". Ends the one
    // before, if any.
    void BeginAssignment(std::string_view name, std::string_view kind);
    void EndAssignment();
    // Every assignment begun so far; one still running is given with what
    // it has done until now and finished false. Any thread.
    std::vector<AssignmentRecord> AssignmentRecords() const;

private:
    struct CurrentAssignment {
        AssignmentRecord record;
        TransferStats start;  // the kind's statistics when it began
        uint32_t failures = 0, skipped = 0;
        std::chrono::steady_clock::time_point began;
    };
    // The record of the current assignment with its counts up to now; recordLock_ held.
    AssignmentRecord CurrentRecord() const;

    void SetShown(bool& shown, bool show, void (platform::Window::*set)(bool));

    void WriteLog(std::string_view text);

    platform::Window* window_;
    const bool verbose_;
    mutable std::mutex logLock_;  // guards jobLog_ and lastShown_
    LogFile jobLog_;
    std::string lastShown_;  // verbose: the last line the message list was given
    bool progressShown_ = true;
    bool receivedShown_ = false;
    TransferStats httpStats_, ftpStats_;
    std::atomic<uint32_t> failures_{0}, skipped_{0};
    mutable std::mutex recordLock_;  // guards done_ and current_
    std::vector<AssignmentRecord> done_;
    std::optional<CurrentAssignment> current_;
};

}  // namespace tx
