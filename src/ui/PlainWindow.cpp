#include "ui/PlainWindow.h"

#include <langinfo.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/VisibleText.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/WakeableSleep.h"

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
    explicit PlainWindow(PlainOutput output) : output_(std::move(output)) {}
    ~PlainWindow() override { Flush(); }

    void AppendLine(std::string_view text) override { Put(Visible(text) + "\n"); }
    void SetStatusLine(int, std::string_view text) override {
        if (!text.empty()) Put(Visible(text) + "\n");
    }
    void SetProgressVisible(bool) override {}
    void SetProgressPosition(int) override {}
    void SetReceivedVisible(bool) override {}
    void SetReceivedText(std::string_view) override {}
    void ShowErrorBox(std::string_view text) override {
        Flush();  // the lines before the error come before it, also where both streams end in one file
        output_.writeErr("Error: " + Visible(text) + "\n");
    }
    void ShowFailureLine(std::string_view text) override {
        if (!output_.failuresToErr) return;
        Flush();
        output_.writeErr("Error: " + Visible(text) + "\n");
    }
    void SetTitle(std::string_view) override {}
    void ClearMessages() override {}
    void SetHangUpChecked(bool checked) override { checked_ = checked; }
    bool HangUpChecked() const override { return checked_; }

    bool Run(const Handlers& h) override {
        WakeableSleep sleep;  // the stop signals are the loop's while it runs
        {
            std::lock_guard<std::mutex> lock(m_);
            sleep_ = &sleep;
        }
        if (h.onFirstActive) h.onFirstActive();
        auto nextTick = MonotonicNow() + std::chrono::seconds(1);
        for (;;) {
            bool closed = false, woken = false;
            std::optional<MonotonicClock::time_point> flushAt;
            {
                std::lock_guard<std::mutex> lock(m_);
                closed = closed_;
                woken = std::exchange(woken_, false);
                if (!pending_.empty()) flushAt = pendingSince_ + kLineDelay;
            }
            if (closed) break;
            const auto now = MonotonicNow();
            if (woken) {
                if (h.onWake) h.onWake();
            } else if (flushAt && now >= *flushAt) {
                Flush();
            } else if (now >= nextTick) {
                nextTick += std::chrono::seconds(1);
                if (h.onTimer) h.onTimer();
            } else if (sleep.SleepUntil(flushAt ? std::min(*flushAt, nextTick) : nextTick) == SleepEnd::Stop) {
                Flush();
                if (h.onStopSignal) h.onStopSignal(sleep.StopSignal());
                Flush();  // what the handler added
                sleep.EndProcessByStopSignal();
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            sleep_ = nullptr;
        }
        Flush();  // the job has ended: nothing waits
        return true;
    }
    // Nobody looks at plain output: the loop ends at once.
    void Close() override {
        std::lock_guard<std::mutex> lock(m_);
        closed_ = true;
        if (sleep_) sleep_->Wake();
    }
    void Wake() override {
        std::lock_guard<std::mutex> lock(m_);
        woken_ = true;
        if (sleep_) sleep_->Wake();
    }

private:
    static constexpr auto kLineDelay = std::chrono::milliseconds(100);  // the longest a gathered line waits
    static constexpr size_t kBatchBytes = 64 * 1024;                    // written at once when this much is gathered

    std::string Visible(std::string_view text) const { return tx::VisibleText(text, utf8_); }

    // Gathers the lines while the loop runs, to write them in time; writes
    // them at once otherwise (before Run, after it, on a terminal).
    void Put(std::string lines) {
        if (output_.batched) {
            std::lock_guard<std::mutex> lock(m_);
            if (sleep_) {
                if (pending_.empty()) {
                    pendingSince_ = MonotonicNow();
                    sleep_->Wake();  // the loop's sleep ends by this line's deadline now
                }
                pending_ += lines;
                if (pending_.size() < kBatchBytes) return;
                lines.clear();
            }
        }
        Flush(lines);
    }
    // Writes what is gathered, then `more`, in one write. Whoever writes
    // holds writing_, so the lines leave in the order they came.
    void Flush(std::string_view more = {}) {
        std::lock_guard<std::mutex> write(writing_);
        std::string out;
        {
            std::lock_guard<std::mutex> lock(m_);
            out.swap(pending_);
        }
        out += more;
        if (!out.empty()) output_.writeOut(out);
    }

    PlainOutput output_;
    const bool utf8_ = OutputTakesUtf8();
    std::atomic<bool> checked_{false};
    std::mutex writing_;  // taken before m_ when both are held
    std::mutex m_;
    // Guarded by m_:
    bool closed_ = false, woken_ = false;
    WakeableSleep* sleep_ = nullptr;  // the running loop's sleep
    std::string pending_;             // gathered lines
    MonotonicClock::time_point pendingSince_;
};

}  // namespace

std::unique_ptr<Window> MakePlainWindow(PlainOutput output) { return std::make_unique<PlainWindow>(std::move(output)); }

std::unique_ptr<Window> MakePlainWindow() {
    const bool watched = StdoutIsTerminal();
    return MakePlainWindow({[](std::string_view text) { WriteStdout(text); },
                            [](std::string_view text) { WriteStderr(text); }, !watched, !watched});
}

std::unique_ptr<Window> MakeQuietWindow() {
    return MakePlainWindow({[](std::string_view) {}, [](std::string_view text) { WriteStderr(text); }, false, true});
}

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace ui
