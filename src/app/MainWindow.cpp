#include "app/MainWindow.h"

#include "app/JobRunner.h"
#include "app/MessageOutput.h"
#include "platform/Dialup.h"
#include "platform/Registry.h"

namespace tx {

TForm1::TForm1(platform::IWindow& window, std::string registryPath, std::string dialupDir)
    : window_(window), registryPath_(std::move(registryPath)), dialupDir_(std::move(dialupDir)) {}

TForm1::~TForm1() {
    // The window never waits for the worker: the process ends with the window.
    if (worker_.joinable()) worker_.detach();
}

void TForm1::Startup() {
    if (started_) return;
    started_ = true;
    window_.ClearMessages();
    window_.SetReceivedVisible(false);
    window_.SetTitle(BannerText());
    ConnectWindow(&window_);
    bool hangUp = false;
    if (platform::ReadRegistryBool(registryPath_, kRegistryKey, kHangUpValue, true, hangUp) == 0)
        window_.SetHangUpChecked(hangUp);
    worker_ = std::thread([] { RunJob(); });
}

void TForm1::Poll() {
    if (CompletionStatus.load() == -1) return;
    bool hangUp = false;
    if (platform::ReadRegistryBool(registryPath_, kRegistryKey, kHangUpValue, true, hangUp) == 0 && hangUp)
        HangUpConn();
    window_.Close();
}

void TForm1::cHangUpClick() {
    (void)platform::WriteRegistryBool(registryPath_, kRegistryKey, kHangUpValue, true, window_.HangUpChecked());
}

void TForm1::HangUpConn() {
    auto conns = platform::ListDialupConnections(dialupDir_);
    if (!conns.empty()) (void)platform::HangUpDialup(conns.front());
}

bool TForm1::Run() {
    platform::IWindow::Handlers h;
    h.onFirstActive = [this] { Startup(); };
    h.onTimer = [this] { Poll(); };
    h.onHangUpClick = [this] { cHangUpClick(); };
    return window_.Run(h);
}

}  // namespace tx
