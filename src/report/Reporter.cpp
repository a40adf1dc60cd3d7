/*
 * Sends each report to the job log, guarded by logLock_, and to the window when there is one.
 * Assignment records are built by differences: BeginAssignment snapshots the kind's statistics and
 * the two counters, and CurrentRecord subtracts that snapshot from their values now. Finished
 * records collect in done_ under recordLock_. In verbose mode ShowLine remembers the last line
 * shown, so LogLine can skip showing that same line a second time.
 */
#include "report/Reporter.h"

#include "common/Strings.h"

namespace tx {

std::string BannerText() { return "TOVALEX 1.15." + PadLeft("5", 3, '0'); }

bool Reporter::OpenJobLog(std::string_view fileName) {
    std::lock_guard<std::mutex> lock(logLock_);
    jobLog_.Init();
    // Init runs first, so an earlier log is reset even when the new name is empty; an empty name
    // counts as success.
    if (fileName.empty()) return true;
    return jobLog_.Open(fileName, BannerText());
}

std::string Reporter::JobLogProblem() const {
    std::lock_guard<std::mutex> lock(logLock_);
    // Empty while the log is active or its opening reported no error.
    return jobLog_.Active || jobLog_.OpenError().Ok() ? "" : jobLog_.OpenError().Text();
}

void Reporter::CloseJobLog() {
    std::lock_guard<std::mutex> lock(logLock_);
    jobLog_.Done();
}

void Reporter::WriteLog(std::string_view text) {
    std::lock_guard<std::mutex> lock(logLock_);
    jobLog_.WriteLine(text);  // the log cuts a long line
}

void Reporter::LogLine(std::string_view text) {
    WriteLog(text);
    if (!verbose_) return;
    {
        // A line the message list has just been given is not shown twice.
        std::lock_guard<std::mutex> lock(logLock_);
        // Only the last shown line is compared: ShowLine("a") then LogLine("a") logs once and
        // shows once, but ShowLine("a"), ShowLine("b"), LogLine("a") shows "a" twice.
        if (text == lastShown_) return;
    }
    ShowLine(text);
}

void Reporter::CountFailure(std::string_view line, std::string_view target) {
    ++failures_;
    ShowFailureLine(line, target);
}

void Reporter::ShowFailureLine(std::string_view line, std::string_view target) {
    {
        std::lock_guard<std::mutex> lock(recordLock_);
        // Outside an assignment the failure reaches the window but no record.
        if (current_) current_->record.failures.push_back({std::string(target), std::string(line)});
    }
    if (window_) window_->ShowFailureLine(CutMiddle(line));
}

void Reporter::BeginAssignment(std::string_view name, std::string_view kind) {
    // Ending first pushes the previous assignment into done_ before this one's baseline is taken.
    EndAssignment();
    CurrentAssignment c;
    c.record.name = name;
    c.record.kind = kind;
    // Any kind other than "ftp" is measured against the HTTP statistics.
    c.start = (kind == "ftp" ? ftpStats_ : httpStats_).Snapshot();
    c.failures = failures_.load();
    c.skipped = skipped_.load();
    c.began = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(recordLock_);
    current_ = std::move(c);
}

AssignmentRecord Reporter::CurrentRecord() const {
    // current_ must hold a value; both callers check it under recordLock_.
    const CurrentAssignment& c = *current_;
    AssignmentRecord r = c.record;
    const TransferStats now = (r.kind == "ftp" ? ftpStats_ : httpStats_).Snapshot();
    // Counts since the start: 10 downloads at the begin and 14 now give 4.
    r.downloaded = now.DownloadCount - c.start.DownloadCount;
    r.uploaded = now.UploadCount - c.start.UploadCount;
    r.bytes = (now.DownloadBytes - c.start.DownloadBytes) + (now.UploadBytes - c.start.UploadBytes);
    r.failed = failures_.load() - c.failures;
    r.skipped = skipped_.load() - c.skipped;
    // Whole seconds, truncated: 2.9 s gives 2.
    r.seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - c.began).count();
    return r;
}

void Reporter::EndAssignment() {
    std::lock_guard<std::mutex> lock(recordLock_);
    if (!current_) return;
    done_.push_back(CurrentRecord());
    current_.reset();
}

std::vector<AssignmentRecord> Reporter::AssignmentRecords() const {
    std::lock_guard<std::mutex> lock(recordLock_);
    std::vector<AssignmentRecord> all = done_;
    if (current_) {
        all.push_back(CurrentRecord());
        // Only the record still running is marked unfinished.
        all.back().finished = false;
    }
    return all;
}

void Reporter::ShowLine(std::string_view text) {
    if (verbose_) {
        std::lock_guard<std::mutex> lock(logLock_);
        lastShown_ = text;
    }
    if (window_) window_->AppendLine(CutMiddle(text));
}

void Reporter::ShowAndLog(std::string_view text) {
    ShowLine(text);
    WriteLog(text);
}

void Reporter::SetStatusLine(std::string_view text, uint8_t line) {
    if (line > 3 || (line == 0 && text.empty())) return;
    if (line == 0) return LogLine(text);
    if (window_) window_->SetStatusLine(line, CutMiddle(text));
    // An empty text still reaches the window, clearing the line, but is not logged.
    if (!text.empty()) WriteLog(text);
}

void Reporter::ShowError(std::string_view text) {
    if (window_) window_->ShowErrorBox(CutMiddle(text));
}

void Reporter::SetShown(bool& shown, bool show, void (platform::Window::*set)(bool)) {
    // The flag changes even without a window, so later calls still compare against the last
    // requested state.
    if (shown == show) return;
    shown = show;
    if (window_) (window_->*set)(show);
}

void Reporter::ShowProgressBar() { SetShown(progressShown_, true, &platform::Window::SetProgressVisible); }
void Reporter::HideProgressBar() { SetShown(progressShown_, false, &platform::Window::SetProgressVisible); }

void Reporter::SetProgressPosition(int percent) {
    // Clamped: -5 gives 0 and 150 gives 100.
    if (window_) window_->SetProgressPosition(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

void Reporter::ShowReceivedLabel() { SetShown(receivedShown_, true, &platform::Window::SetReceivedVisible); }
void Reporter::HideReceivedLabel() { SetShown(receivedShown_, false, &platform::Window::SetReceivedVisible); }

void Reporter::SetReceivedText(std::string_view text) {
    if (window_) window_->SetReceivedText(CutTo(text));
}

}  // namespace tx
