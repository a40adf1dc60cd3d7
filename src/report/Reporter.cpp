#include "report/Reporter.h"

#include "common/Strings.h"

namespace tx {

std::string BannerText() { return "TOVALEX 1.15." + PadLeft("5", 3, '0'); }

bool Reporter::OpenJobLog(std::string_view fileName) {
    std::lock_guard<std::mutex> lock(logLock_);
    jobLog_.Init();
    if (fileName.empty()) return true;
    return jobLog_.Open(fileName, BannerText());
}

std::string Reporter::JobLogProblem() const {
    std::lock_guard<std::mutex> lock(logLock_);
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
        if (text == lastShown_) return;
    }
    ShowLine(text);
}

void Reporter::CountFailure(std::string_view line) {
    ++failures_;
    ShowFailureLine(line);
}

void Reporter::ShowFailureLine(std::string_view line) {
    if (window_) window_->ShowFailureLine(CutMiddle(line));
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
    if (!text.empty()) WriteLog(text);
}

void Reporter::ShowError(std::string_view text) {
    if (window_) window_->ShowErrorBox(CutMiddle(text));
}

void Reporter::SetShown(bool& shown, bool show, void (platform::Window::*set)(bool)) {
    if (shown == show) return;
    shown = show;
    if (window_) (window_->*set)(show);
}

void Reporter::ShowProgressBar() { SetShown(progressShown_, true, &platform::Window::SetProgressVisible); }
void Reporter::HideProgressBar() { SetShown(progressShown_, false, &platform::Window::SetProgressVisible); }

void Reporter::SetProgressPosition(int percent) {
    if (window_) window_->SetProgressPosition(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

void Reporter::ShowReceivedLabel() { SetShown(receivedShown_, true, &platform::Window::SetReceivedVisible); }
void Reporter::HideReceivedLabel() { SetShown(receivedShown_, false, &platform::Window::SetReceivedVisible); }

void Reporter::SetReceivedText(std::string_view text) {
    if (window_) window_->SetReceivedText(CutTo(text));
}

}  // namespace tx
