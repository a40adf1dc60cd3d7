/*
 * Records each window call it gets as one text line, under a mutex, so a test can read back the
 * order in which the reporter drove the window while other threads may still be calling.
 */
#pragma once
// A window face that records every element call as a line, for tests.
#include <mutex>
#include <string>
#include <vector>

#include "platform/Window.h"

namespace txtest {

class RecordingWindow : public platform::Window {
public:
    void AppendLine(std::string_view t) override { Add("show " + std::string(t)); }
    void SetStatusLine(int n, std::string_view t) override { Add("status" + std::to_string(n) + " " + std::string(t)); }
    void SetProgressVisible(bool v) override { Add(v ? "bar show" : "bar hide"); }
    void SetProgressPosition(int p) override { Add("bar " + std::to_string(p)); }
    void SetReceivedVisible(bool v) override { Add(v ? "label show" : "label hide"); }
    void SetReceivedText(std::string_view t) override { Add("label " + std::string(t)); }
    void ShowErrorBox(std::string_view t) override { Add("error " + std::string(t)); }
    void ShowFailureLine(std::string_view t) override { Add("failure " + std::string(t)); }
    void SetTitle(std::string_view t) override { Add("title " + std::string(t)); }
    // Records nothing, as Run does too, which returns true at once without waiting for any
    // handler.
    void ClearMessages() override {}
    void SetHangUpChecked(bool c) override { checked = c; }
    bool HangUpChecked() const override { return checked; }
    bool Run(const Handlers&) override { return true; }
    void Close() override { Add("close"); }
    void Wake() override { Add("wake"); }

    // Returns a copy taken under the lock, so the caller can walk it while calls go on being
    // added.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> l(m);
        return calls;
    }
    void Clear() {
        std::lock_guard<std::mutex> l(m);
        calls.clear();
    }
    // The hang-up box's state, kept outside the lock and outside the recorded calls.
    bool checked = false;

private:
    void Add(std::string s) {
        std::lock_guard<std::mutex> l(m);
        calls.push_back(std::move(s));
    }
    std::mutex m;
    std::vector<std::string> calls;
};

}  // namespace txtest
