#include "app/MainWindow.h"

#include "report/Reporter.h"
#include "platform/Dialup.h"
#include "platform/OptionStore.h"

namespace tx {

MainWindow::MainWindow(platform::Window& window, std::string optionStorePath, std::string dialupDir, Job job,
                       Interrupt interrupt, ClosedByHand closedByHand)
    : window_(window),
      optionStorePath_(std::move(optionStorePath)),
      dialupDir_(std::move(dialupDir)),
      job_(std::move(job)),
      interrupt_(std::move(interrupt)),
      closedByHand_(std::move(closedByHand)) {}

MainWindow::~MainWindow() {
    if (worker_.joinable()) worker_.join();
}

void MainWindow::Startup() {
    if (started_) return;
    started_ = true;
    window_.ClearMessages();
    window_.SetReceivedVisible(false);
    window_.SetTitle(BannerText());
    bool hangUp = false;
    // Reading never creates the store: a run under a scheduler leaves the home untouched.
    if (platform::ReadOptionBool(optionStorePath_, kOptionKey, kHangUpValue, false, hangUp) == 0)
        window_.SetHangUpChecked(hangUp);
    worker_ = std::thread([this] {
        exitCode_ = job_ ? job_() : 0;
        jobEnded_ = true;
        window_.Wake();
    });
}

void MainWindow::CloseIfJobEnded() {
    if (closed_ || !jobEnded_.load()) return;
    closed_ = true;
    bool hangUp = false;
    if (platform::ReadOptionBool(optionStorePath_, kOptionKey, kHangUpValue, false, hangUp) == 0 && hangUp)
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
    // The worker wakes the window when the job ends; the timer is a fallback.
    h.onWake = [this] { CloseIfJobEnded(); };
    h.onTimer = [this] { CloseIfJobEnded(); };
    h.onHangUpClick = [this] { OnHangUpClick(); };
    h.onStopSignal = [this](int signal) {
        if (started_ && !jobEnded_.load() && interrupt_) interrupt_(signal);
    };
    const bool closedByItself = window_.Run(h);
    // Closed by hand while the job runs: the process ends without waiting for
    // the job, so its record is finished and its temporary files go first.
    // (After a stop signal's ending this adds nothing.)
    if (!closedByItself && started_ && !jobEnded_.load() && closedByHand_) closedByHand_();
    return closedByItself;
}

}  // namespace tx
