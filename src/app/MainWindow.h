#pragma once
// The main window: starts the job on its own worker thread once, learns
// from the worker when the job has ended, then hangs up the first dial-up
// connection (when the option says so) and closes itself. The check box
// "Hangup when finished" is kept in the per-user option store, which only
// ticking the box writes.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/Window.h"

namespace tx {

inline constexpr const char* kAppTitle = "Tovalex";
inline constexpr const char* kOptionKey = "Software\\Tovalex";
inline constexpr const char* kHangUpValue = "hangup";

class MainWindow {
public:
    // The job runs on the worker thread; its result is the process's exit code.
    using Job = std::function<int()>;
    // Called on the window's thread when a stop signal ends the process
    // while the job still runs (with the signal), to finish the job's record.
    using Interrupt = std::function<void(int signal)>;
    // Called on the window's thread when the user closed the window by hand
    // while the job still runs, before the process ends, to finish the
    // job's record as a stop signal does.
    using ClosedByHand = std::function<void()>;

    // The window must outlive this object; the job may write through it.
    MainWindow(platform::Window& window, std::string optionStorePath, std::string dialupDir, Job job,
               Interrupt interrupt = {}, ClosedByHand closedByHand = {});
    // Waits for the worker to end, so the job never uses the window after
    // it is gone. A caller that must end while the job still runs (the user
    // closed the window by hand) ends the process instead (platform::ExitProcess).
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The first time the window becomes active: shows the stored option and
    // starts the worker. Later calls do nothing.
    void Startup();
    // Once the job has ended: hangs up (when the option is stored as on) and
    // closes the window, the first time only. Before that it does nothing.
    void CloseIfJobEnded();
    void OnHangUpClick();      // stores the check box in the option store
    void HangUpFirstDialup();  // hangs up the first active dial-up connection

    // Runs the window until it closes; false when the user closed it by
    // hand (the job's record finished then, when the job still ran).
    bool Run();

    bool JobEnded() const { return jobEnded_.load(); }
    // The job's result; 0 until the job has ended.
    int ExitCode() const { return exitCode_.load(); }

private:
    platform::Window& window_;
    std::string optionStorePath_, dialupDir_;
    Job job_;
    Interrupt interrupt_;
    ClosedByHand closedByHand_;
    bool started_ = false, closed_ = false;  // used on the window's thread only
    std::atomic<bool> jobEnded_{false};
    std::atomic<int> exitCode_{0};
    std::thread worker_;
};

}  // namespace tx
