#include "report/Reporter.h"

#include "common/Strings.h"

namespace tx {

std::string BannerText() { return "TOVALEX 1.15." + PadLeft("5", 3, '0'); }

bool Reporter::OpenJobLog(std::string_view fileName) {
    jobLog_.Init();
    if (fileName.empty()) return true;
    return jobLog_.Open(fileName, BannerText());
}

void Reporter::CloseJobLog() { jobLog_.Done(); }

void Reporter::LogLine(std::string_view text) { jobLog_.WriteLine(text); }  // the log cuts a long line

void Reporter::ShowLine(std::string_view text) {
    if (window_) window_->AppendLine(CutMiddle(text));
}

void Reporter::ShowAndLog(std::string_view text) {
    ShowLine(text);
    LogLine(text);
}

void Reporter::SetStatusLine(std::string_view text, uint8_t line) {
    if (line > 3) return;
    if (line >= 1 && window_) window_->SetStatusLine(line, CutMiddle(text));
    if (!text.empty()) LogLine(text);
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
