#include "ui/PlainWindow.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildRun.h"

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

namespace {

// What the plain window wrote, write by write, with a bounded wait for a text.
class Capture {
public:
    ui::PlainOutput Output(bool batched) {
        return {[this](std::string_view text) { Add("out", text); }, [this](std::string_view text) { Add("err", text); },
                batched};
    }
    // True once the written texts hold `text`; waits at most 10 s for it.
    bool WaitFor(const std::string& text) {
        std::unique_lock<std::mutex> lock(m_);
        return arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return All().find(text) != std::string::npos; });
    }
    std::vector<std::string> Writes() {
        std::lock_guard<std::mutex> lock(m_);
        return writes_;
    }

private:
    void Add(const char* stream, std::string_view text) {
        std::lock_guard<std::mutex> lock(m_);
        writes_.push_back(std::string(stream) + ": " + std::string(text));
        arrived_.notify_all();
    }
    std::string All() const {
        std::string all;
        for (const std::string& w : writes_) all += w;
        return all;
    }
    std::mutex m_;
    std::condition_variable arrived_;
    std::vector<std::string> writes_;
};

}  // namespace

// The job writes a line and then waits, as on a silent server: the line
// reaches the output while the job still waits, without the job's help.
TEST(PlainWindow, ALineReachesTheOutputWhileTheJobWaits) {
    Capture capture;
    auto window = ui::MakePlainWindow(capture.Output(true));
    std::thread job;
    std::atomic<bool> arrivedWhileWaiting{false};
    Window::Handlers h;
    h.onFirstActive = [&] {
        job = std::thread([&] {
            window->AppendLine("Retrieving file header information");
            arrivedWhileWaiting = capture.WaitFor("Retrieving file header information\n");
            window->Wake();
        });
    };
    h.onWake = [&] { window->Close(); };
    EXPECT_TRUE(window->Run(h));
    job.join();
    EXPECT_TRUE(arrivedWhileWaiting);
}

// Lines that come while the loop is busy leave together in one write, in
// their order, when the window closes; on a terminal each goes at once.
TEST(PlainWindow, LinesComeTogetherUnlessOnATerminal) {
    for (bool batched : {true, false}) {
        Capture capture;
        auto window = ui::MakePlainWindow(capture.Output(batched));
        Window::Handlers h;
        h.onFirstActive = [&] {
            for (int i = 0; i < 50; ++i) window->AppendLine("line " + std::to_string(i));
            window->SetStatusLine(1, "");  // an empty status line writes nothing
            window->SetStatusLine(2, "status");
            window->Close();
        };
        EXPECT_TRUE(window->Run(h));
        std::vector<std::string> writes = capture.Writes();
        std::string all;
        for (const std::string& w : writes) all += w.substr(w.find(": ") + 2);
        std::string expected;
        for (int i = 0; i < 50; ++i) expected += "line " + std::to_string(i) + "\n";
        EXPECT_EQ(all, expected + "status\n") << batched;
        EXPECT_EQ(writes.size(), batched ? 1u : 51u) << batched;
    }
}

// The error box's line comes after every line written before it, also when
// both streams end in one file; lines outside the loop go at once.
TEST(PlainWindow, AnErrorComesAfterTheLinesBeforeIt) {
    Capture capture;
    auto window = ui::MakePlainWindow(capture.Output(true));
    window->AppendLine("before the loop");
    Window::Handlers h;
    h.onFirstActive = [&] {
        window->AppendLine("a");
        window->AppendLine("b");
        window->ShowErrorBox("no room");
        window->AppendLine("c");
        window->Close();
    };
    EXPECT_TRUE(window->Run(h));
    window->AppendLine("after the loop");
    EXPECT_EQ(capture.Writes(), (std::vector<std::string>{"out: before the loop\n", "out: a\nb\n", "err: Error: no room\n",
                                                          "out: c\n", "out: after the loop\n"}));
}

// A stop signal while the job waits: what was gathered is written, then
// the signal ends the process as it would have; one the process ignores
// (nohup's SIGHUP) stays ignored and the job ends as usual.
TEST(PlainWindow, AStopSignalWritesWhatWasGatheredFirst) {
    struct Case {
        int signal;
        bool ignored;
        int endedBy;  // the signal that ends the child; 0: it exits
        const char* out;
    } cases[] = {
        {SIGTERM, false, SIGTERM, "before the stop\n"},
        {SIGINT, false, SIGINT, "before the stop\n"},
        {SIGHUP, false, SIGHUP, "before the stop\n"},
        {SIGHUP, true, 0, "before the stop\nafter the stop\n"},
    };
    for (const Case& c : cases) {
        txtest::ChildOutcome child = txtest::RunInChild([&c] {
            if (c.ignored) signal(c.signal, SIG_IGN);
            auto window = ui::MakePlainWindow();  // standard output is a pipe: lines are gathered
            std::thread job;
            Window::Handlers h;
            h.onFirstActive = [&] {
                job = std::thread([&] {
                    window->AppendLine("before the stop");
                    kill(getpid(), c.signal);
                    // A silent server: the job waits (at most 10 s) and only then goes on.
                    for (int i = 0; i < 100 && !c.ignored; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    window->AppendLine("after the stop");
                    window->Wake();
                });
            };
            h.onWake = [&] { window->Close(); };
            window->Run(h);
            job.join();
            return std::string("ran to its end");
        });
        EXPECT_TRUE(child.ended) << c.signal;
        EXPECT_EQ(child.signal, c.endedBy) << c.signal;
        EXPECT_EQ(child.out, c.out) << c.signal;
        EXPECT_EQ(child.result, c.endedBy ? "" : "ran to its end") << c.signal;
    }
}
