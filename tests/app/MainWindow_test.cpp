#include "app/MainWindow.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "support/RecordingWindow.h"
#include "support/TempDir.h"

using namespace tx;
using txtest::RecordingWindow;
using txtest::TempDir;

namespace {

// An option store folder and a run folder with one PPP link of our own.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ppp = fork();
        if (ppp == 0) {
            execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(ppp, 0);
        run.Write("ppp0.pid", std::to_string(ppp));
    }
    void TearDown() override {
        if (ppp > 0) {  // never kill(-1): that signals every process we may
            kill(ppp, SIGKILL);
            waitpid(ppp, nullptr, 0);
        }
    }
    static bool WaitForJob(const MainWindow& form) {
        for (int i = 0; i < 500 && !form.JobEnded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return form.JobEnded();
    }
    bool LinkHungUp() {
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (waitpid(ppp, &status, WNOHANG) == ppp) {
                ppp = -1;
                return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::string Store() { return store.Path() + "/registry"; }
    size_t Count(const std::string& call) {
        auto calls = window.Calls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }

    TempDir store, run;
    RecordingWindow window;
    pid_t ppp = -1;
};

}  // namespace

TEST_F(MainWindowTest, FirstRunReadsTheOptionWithoutStoringItAndDoesNotHangUp) {
    std::atomic<int> runs{0};
    MainWindow form(window, Store(), run.Path(), [&] {
        window.AppendLine("job ran");
        ++runs;
        return 3;
    });
    form.CloseIfJobEnded();  // before Startup the job has not run: nothing happens
    EXPECT_TRUE(window.Calls().empty());
    form.Startup();
    form.Startup();  // becoming active again starts nothing new
    ASSERT_TRUE(WaitForJob(form));
    EXPECT_EQ(form.ExitCode(), 3);
    EXPECT_FALSE(window.checked);
    EXPECT_FALSE(store.Exists("registry"));  // only ticking the box writes the store
    form.CloseIfJobEnded();
    form.CloseIfJobEnded();  // closes once
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(Count("title TOVALEX 1.15.005"), 1u);
    EXPECT_EQ(Count("show job ran"), 1u);
    EXPECT_EQ(Count("close"), 1u);
    EXPECT_EQ(window.Calls().back(), "close");
    EXPECT_EQ(kill(ppp, 0), 0);
}

TEST_F(MainWindowTest, APresetOptionTicksTheBoxAndHangsUpAtTheEnd) {
    store.Write("registry", "[Software\\Tovalex]\nhangup=1\n");
    MainWindow form(window, Store(), run.Path(), [] { return 0; });
    form.Startup();
    EXPECT_TRUE(window.checked);
    ASSERT_TRUE(WaitForJob(form));
    form.CloseIfJobEnded();
    EXPECT_TRUE(LinkHungUp());
}

TEST_F(MainWindowTest, TickingTheBoxStoresItAtOnce) {
    MainWindow form(window, Store(), run.Path(), [] { return 0; });
    form.Startup();
    window.checked = true;
    form.OnHangUpClick();
    EXPECT_EQ(store.Read("registry"), "[Software\\Tovalex]\nhangup=1\n");
    ASSERT_TRUE(WaitForJob(form));
    form.CloseIfJobEnded();
    EXPECT_TRUE(LinkHungUp());
}

TEST_F(MainWindowTest, TheWorkerWakesTheWindowWhenTheJobEnds) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    MainWindow form(window, Store(), run.Path(), [released] {
        released.wait();
        return 0;
    });
    form.Startup();
    form.CloseIfJobEnded();  // the job still runs
    EXPECT_EQ(Count("close"), 0u);
    EXPECT_EQ(Count("wake"), 0u);
    release.set_value();
    ASSERT_TRUE(WaitForJob(form));
    for (int i = 0; i < 500 && Count("wake") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Count("wake"), 1u);
    form.CloseIfJobEnded();
    EXPECT_EQ(Count("close"), 1u);
}

TEST_F(MainWindowTest, TheWindowWaitsForTheWorkerBeforeItGoes) {
    std::atomic<bool> jobFinished{false};
    {
        MainWindow form(window, Store(), run.Path(), [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            window.AppendLine("late line");
            jobFinished = true;
            return 0;
        });
        form.Startup();
    }  // joins the worker: a detached one would still be asleep here
    EXPECT_TRUE(jobFinished.load());
    EXPECT_EQ(Count("show late line"), 1u);
}

namespace {

// A window the user closes by hand as soon as it is shown.
class ClosedByHandWindow : public RecordingWindow {
public:
    bool Run(const Handlers& h) override {
        if (h.onFirstActive) h.onFirstActive();
        return false;
    }
};

}  // namespace

// Closed by hand while the job runs: the job's record is finished once,
// before Run returns (the process ends right after it); not when the job
// had already ended.
TEST_F(MainWindowTest, ClosingByHandFinishesTheRecordOfAJobStillRunning) {
    for (bool jobEnds : {false, true}) {
        SCOPED_TRACE(jobEnds ? "the job has ended" : "the job still runs");
        ClosedByHandWindow byHand;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> finished{0}, signalled{0};
        {
            MainWindow form(
                byHand, Store(), run.Path(),
                [released, jobEnds] {
                    if (!jobEnds) released.wait();
                    return 0;
                },
                [&](int) { ++signalled; }, [&] { ++finished; });
            if (jobEnds) {
                form.Startup();  // Run's onFirstActive then starts nothing more
                ASSERT_TRUE(WaitForJob(form));
            }
            EXPECT_FALSE(form.Run());
            EXPECT_EQ(finished.load(), jobEnds ? 0 : 1);
            release.set_value();
        }
        EXPECT_EQ(signalled.load(), 0);
        EXPECT_EQ(finished.load(), jobEnds ? 0 : 1);
    }
}
