#include "app/MainWindow.h"

#include "app/JobRunner.h"
#include "report/Reporter.h"
#include "platform/Dialup.h"
#include "platform/OptionStore.h"
#include "platform/Process.h"

namespace tx {

MainWindow::MainWindow(platform::Window& window, std::string optionStorePath, std::string dialupDir)
    : window_(window), optionStorePath_(std::move(optionStorePath)), dialupDir_(std::move(dialupDir)) {}

MainWindow::~MainWindow() {
    // The window never waits for the worker: the process ends with the window.
    if (worker_.joinable()) worker_.detach();
}

void MainWindow::Startup() {
    if (started_) return;
    started_ = true;
    window_.ClearMessages();
    window_.SetReceivedVisible(false);
    window_.SetTitle(BannerText());
    bool hangUp = false;
    if (platform::ReadOptionBool(optionStorePath_, kOptionKey, kHangUpValue, true, hangUp) == 0)
        window_.SetHangUpChecked(hangUp);
    worker_ = std::thread([this] {
        JobOutcome outcome = RunJob(&window_, platform::Arguments());
        exitCode_.store(outcome.exitCode);
        completionStatus_.store(outcome.completionStatus);
    });
}

void MainWindow::Poll() {
    if (completionStatus_.load() == -1) return;
    bool hangUp = false;
    if (platform::ReadOptionBool(optionStorePath_, kOptionKey, kHangUpValue, true, hangUp) == 0 && hangUp)
        HangUpFirstDialup();
    window_.Close();
}

void MainWindow::OnHangUpClick() {
    (void)platform::WriteOptionBool(optionStorePath_, kOptionKey, kHangUpValue, true, window_.HangUpChecked());
}

void MainWindow::HangUpFirstDialup() {
    auto conns = platform::ListDialupConnections(dialupDir_);
    if (!conns.empty()) (void)platform::HangUpDialup(conns.front());
}

bool MainWindow::Run() {
    platform::Window::Handlers h;
    h.onFirstActive = [this] { Startup(); };
    h.onTimer = [this] { Poll(); };
    h.onHangUpClick = [this] { OnHangUpClick(); };
    return window_.Run(h);
}

}  // namespace tx
