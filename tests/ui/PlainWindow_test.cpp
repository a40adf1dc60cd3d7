#include "ui/PlainWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platform::Window;

namespace {

// Runs the plain window until onWake closes it; the timer gives up after
// five ticks, so a lost wake ends the run too (and fails the test).
struct WakeRun {
    bool woken = false;
    int ticks = 0;
};

WakeRun RunUntilWoken(Window& window, const std::function<void()>& onFirstActive) {
    WakeRun r;
    Window::Handlers h;
    h.onFirstActive = onFirstActive;
    h.onWake = [&] {
        r.woken = true;
        window.Close();
    };
    h.onTimer = [&] {
        if (++r.ticks >= 5) window.Close();
    };
    EXPECT_TRUE(window.Run(h));
    return r;
}

}  // namespace

TEST(PlainWindow, AWakeFromAnotherThreadReachesTheLoop) {
    auto window = ui::MakePlainWindow();
    std::thread worker;
    WakeRun r = RunUntilWoken(*window, [&] { worker = std::thread([&] { window->Wake(); }); });
    worker.join();
    EXPECT_TRUE(r.woken);
}

TEST(PlainWindow, AWakeBeforeTheLoopRunsIsKept) {
    auto window = ui::MakePlainWindow();
    window->Wake();
    WakeRun r = RunUntilWoken(*window, nullptr);
    EXPECT_TRUE(r.woken);
}

TEST(PlainWindow, TheCheckBoxKeepsItsState) {
    auto window = ui::MakePlainWindow();
    EXPECT_FALSE(window->HangUpChecked());
    window->SetHangUpChecked(true);
    EXPECT_TRUE(window->HangUpChecked());
}
