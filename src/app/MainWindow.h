#pragma once
// The main window: starts the worker on the job once, watches the
// completion status every second, then optionally hangs up the dial-up
// connection and closes itself. The check box "Hangup when finished" is
// kept in the per-user option store.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/Window.h"

namespace tx {

inline constexpr const char* kAppTitle = "Tovalex";
inline constexpr const char* kOptionKey = "Software\\Tovalex";
inline constexpr const char* kHangUpValue = "hangup";

class MainWindow {
public:
    MainWindow(platform::Window& window, std::string optionStorePath, std::string dialupDir);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void Startup();       // the first time the window becomes active; later calls do nothing
    void Poll();          // every second: once the job has ended, hang up (if stored) and close
    void OnHangUpClick();  // stores the check box in the option store
    void HangUpFirstDialup();    // hangs up the first active dial-up connection

    // Runs the window until it closes; false when the user closed it by hand.
    bool Run();
    bool JobEnded() const { return completionStatus_.load() != -1; }
    // The job's exit status (JobOutcome::exitCode) once it has ended.
    int ExitCode() const { return exitCode_.load(); }

private:
    platform::Window& window_;
    std::string optionStorePath_, dialupDir_;
    bool started_ = false;
    std::atomic<int32_t> completionStatus_{-1};  // -1 while the job runs
    std::atomic<int> exitCode_{0};               // stored before completionStatus_
    std::thread worker_;
};

}  // namespace tx
