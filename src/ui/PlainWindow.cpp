#include "ui/PlainWindow.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Process.h"

namespace ui {
using namespace platform;
namespace {

class PlainWindow : public Window {
public:
    void AppendLine(std::string_view text) override { WriteStdout(std::string(text) + "\n"); }
    void SetStatusLine(int, std::string_view text) override {
        if (!text.empty()) WriteStdout(std::string(text) + "\n");
    }
    void SetProgressVisible(bool) override {}
    void SetProgressPosition(int) override {}
    void SetReceivedVisible(bool) override {}
    void SetReceivedText(std::string_view) override {}
    void ShowErrorBox(std::string_view text) override { WriteStderr("Error: " + std::string(text) + "\n"); }
    void SetTitle(std::string_view) override {}
    void ClearMessages() override {}
    void SetHangUpChecked(bool checked) override { checked_ = checked; }
    bool HangUpChecked() const override { return checked_; }

    bool Run(const Handlers& h) override {
        if (h.onFirstActive) h.onFirstActive();
        while (!closed_) {
            SleepMilliseconds(MillisecondsToNextSecond());
            if (h.onTimer) h.onTimer();
        }
        return true;
    }
    void Close() override { closed_ = true; }

private:
    std::atomic<bool> checked_{false};
    std::atomic<bool> closed_{false};
};

}  // namespace

std::unique_ptr<Window> MakePlainWindow() { return std::make_unique<PlainWindow>(); }

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace ui
