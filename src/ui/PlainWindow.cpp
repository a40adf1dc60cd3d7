#include "ui/PlainWindow.h"

#include <langinfo.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <mutex>
#include <string>

#include "common/VisibleText.h"
#include "platform/Clock.h"
#include "platform/Process.h"

namespace ui {
using namespace platform;
namespace {

// Letters pass as UTF-8 unless the locale names another character set: in
// the bare C locale of schedulers and CI the output usually ends in a UTF-8
// file or mail, while an 8-bit terminal would take UTF-8's second bytes for
// C1 controls. The process's own locale is left as it was.
bool OutputTakesUtf8() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = current ? current : "C";
    std::setlocale(LC_CTYPE, "");
    std::string codeset = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, saved.c_str());
    return codeset == "UTF-8" || codeset == "ANSI_X3.4-1968";
}

class PlainWindow : public Window {
public:
    void AppendLine(std::string_view text) override { WriteStdout(Visible(text) + "\n"); }
    void SetStatusLine(int, std::string_view text) override {
        if (!text.empty()) WriteStdout(Visible(text) + "\n");
    }
    void SetProgressVisible(bool) override {}
    void SetProgressPosition(int) override {}
    void SetReceivedVisible(bool) override {}
    void SetReceivedText(std::string_view) override {}
    void ShowErrorBox(std::string_view text) override { WriteStderr("Error: " + Visible(text) + "\n"); }
    void SetTitle(std::string_view) override {}
    void ClearMessages() override {}
    void SetHangUpChecked(bool checked) override { checked_ = checked; }
    bool HangUpChecked() const override { return checked_; }

    bool Run(const Handlers& h) override {
        if (h.onFirstActive) h.onFirstActive();
        auto nextTick = MonotonicNow() + std::chrono::seconds(1);
        std::unique_lock<std::mutex> lock(m_);
        while (!closed_) {
            if (woken_) {
                woken_ = false;
                lock.unlock();
                if (h.onWake) h.onWake();
                lock.lock();
            } else if (MonotonicNow() >= nextTick) {
                nextTick += std::chrono::seconds(1);
                lock.unlock();
                if (h.onTimer) h.onTimer();
                lock.lock();
            } else {
                changed_.wait_until(lock, nextTick, [this] { return woken_ || closed_; });
            }
        }
        return true;
    }
    // Nobody looks at plain output: the loop ends at once.
    void Close() override {
        std::lock_guard<std::mutex> lock(m_);
        closed_ = true;
        changed_.notify_all();
    }
    void Wake() override {
        std::lock_guard<std::mutex> lock(m_);
        woken_ = true;
        changed_.notify_all();
    }

private:
    std::string Visible(std::string_view text) const { return tx::VisibleText(text, utf8_); }

    const bool utf8_ = OutputTakesUtf8();
    std::atomic<bool> checked_{false};
    std::mutex m_;
    std::condition_variable changed_;
    bool closed_ = false, woken_ = false;  // guarded by m_
};

}  // namespace

std::unique_ptr<Window> MakePlainWindow() { return std::make_unique<PlainWindow>(); }

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace ui
