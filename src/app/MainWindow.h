#pragma once
// The main window: starts the worker on the job once, watches the
// completion status every second, then optionally hangs up the dial-up
// connection and closes itself. The check box "Hangup when finished" is
// kept in the per-user option store.
#include <string>
#include <thread>

#include "platform/Window.h"

namespace tx {

inline constexpr const char* kAppTitle = "Tovalex";
inline constexpr const char* kRegistryKey = "Software\\Tovalex";
inline constexpr const char* kHangUpValue = "hangup";

class TForm1 {
public:
    TForm1(platform::IWindow& window, std::string registryPath, std::string dialupDir);
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    void Startup();       // the first time the window becomes active; later calls do nothing
    void Poll();          // every second: once the job has ended, hang up (if stored) and close
    void cHangUpClick();  // stores the check box in the option store
    void HangUpConn();    // hangs up the first active dial-up connection

    // Runs the window until it closes; false when the user closed it by hand.
    bool Run();

private:
    platform::IWindow& window_;
    std::string registryPath_, dialupDir_;
    bool started_ = false;
    std::thread worker_;
};

}  // namespace tx
