#pragma once
// The window toolkit stand-in: the elements that the message output and the
// main window use (message list, three status lines, progress bar, Received
// label, the check box "Hangup when finished", the modal error box, the
// one-second timer, closing). Element calls may come from the worker thread;
// Run belongs to the main thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class Window {
public:
    virtual ~Window() = default;

    // Element updates; they take effect in the order of the calls.
    virtual void AppendLine(std::string_view text) = 0;
    virtual void SetStatusLine(int line, std::string_view text) = 0;  // line 1..3
    virtual void SetProgressVisible(bool visible) = 0;
    virtual void SetProgressPosition(int percent) = 0;  // 0..100
    virtual void SetReceivedVisible(bool visible) = 0;
    virtual void SetReceivedText(std::string_view text) = 0;
    // The modal error box; returns once the user has closed it (at once
    // where nobody can see it).
    virtual void ShowErrorBox(std::string_view text) = 0;

    // A line that tells why the job will end with a failure (a file not
    // transferred, a login refused), already given to the message list. A
    // face whose message list nobody watches (a scheduler's plain output)
    // also writes it where failures are looked for; the others need
    // nothing more.
    virtual void ShowFailureLine(std::string_view /*text*/) {}

    virtual void SetTitle(std::string_view title) = 0;
    virtual void ClearMessages() = 0;
    virtual void SetHangUpChecked(bool checked) = 0;
    virtual bool HangUpChecked() const = 0;

    // The event loop: calls onFirstActive once, then onTimer about every
    // second, onWake soon after each Wake, and onHangUpClick when the user
    // toggles the check box, all on the loop's own thread, until Close is
    // called (from a handler) or the user closes the window. Returns false
    // when the user closed the window by hand. When a stop signal (SIGINT,
    // SIGTERM, SIGHUP) ends the loop, onStopSignal is called with it on the
    // loop's thread before the process ends, while the job may still run.
    struct Handlers {
        std::function<void()> onFirstActive;
        std::function<void()> onTimer;
        std::function<void()> onWake;
        std::function<void()> onHangUpClick;
        std::function<void(int signal)> onStopSignal;
    };
    virtual bool Run(const Handlers& handlers) = 0;
    // Ends the loop: plain output at once; a window that someone looks at
    // stays about a second more, so its last screen can be read.
    virtual void Close() = 0;
    // Safe from any thread (the worker, when its job has ended): the loop
    // calls onWake at once instead of at its next timer tick. A Wake before
    // Run starts is kept for it; several Wakes may give one onWake.
    virtual void Wake() = 0;
};

}  // namespace platform
