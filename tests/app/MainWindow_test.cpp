#include "app/MainWindow.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/JobRunner.h"
#include "report/Reporter.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"

using namespace tx;
using txtest::RecordingWindow;
using txtest::TempDir;

namespace {

// A work folder without a job file (the job ends at once with its error
// box), an option store and a run folder with one PPP link of our own.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        cd = std::make_unique<txtest::CurrentDirScope>(work.Path());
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
        cd.reset();
    }
    void WaitForJob(const MainWindow& form) {
        for (int i = 0; i < 500 && !form.JobEnded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(form.JobEnded());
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

    TempDir work, store, run;
    std::unique_ptr<txtest::CurrentDirScope> cd;
    RecordingWindow window;
    pid_t ppp = -1;
};

}  // namespace

TEST_F(MainWindowTest, FirstRunCreatesTheKeyAndDoesNotHangUp) {
    MainWindow form(window, Store(), run.Path());
    form.Poll();  // before Startup the job has not run: nothing happens
    EXPECT_TRUE(window.Calls().empty());
    form.Startup();
    form.Startup();  // becoming active again starts nothing new
    WaitForJob(form);
    EXPECT_FALSE(window.checked);
    EXPECT_EQ(store.Read("registry"), "[Software\\Tovalex]\n");
    form.Poll();
    auto calls = window.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "title TOVALEX 1.15.005"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "error unable to open INI file"), 1);
    EXPECT_EQ(calls.back(), "close");
    EXPECT_EQ(kill(ppp, 0), 0);
}

TEST_F(MainWindowTest, APresetOptionTicksTheBoxAndHangsUpAtTheEnd) {
    store.Write("registry", "[Software\\Tovalex]\nhangup=1\n");
    MainWindow form(window, Store(), run.Path());
    form.Startup();
    EXPECT_TRUE(window.checked);
    WaitForJob(form);
    form.Poll();
    EXPECT_TRUE(LinkHungUp());
}

TEST_F(MainWindowTest, TickingTheBoxStoresItAtOnce) {
    MainWindow form(window, Store(), run.Path());
    form.Startup();
    window.checked = true;
    form.OnHangUpClick();
    EXPECT_EQ(store.Read("registry"), "[Software\\Tovalex]\nhangup=1\n");
    WaitForJob(form);
    form.Poll();
    EXPECT_TRUE(LinkHungUp());
}
