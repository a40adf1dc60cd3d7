#pragma once
// Plain output for schedulers and pipes: every message-list line and every
// non-empty status line goes to standard output; the error box goes to
// standard error as "Error: " and its text and does not wait, and so does
// every failure line (Window::ShowFailureLine) when nobody watches standard
// output, so a scheduler that keeps only standard error hears of each
// failure once. Texts are written in their visible form
// (common/VisibleText.h): control bytes from servers and file names never
// reach the reader's terminal raw.
//
// When standard output is not a terminal, the lines are gathered and
// written several at a time: a line waits at most a tenth of a second
// (also while the job waits on a silent server), and what is gathered is
// written at once when the window closes, before an error box's text, and
// before the process ends by a stop signal (SIGINT, SIGTERM, SIGHUP: these
// are taken by the window's loop while it runs, which then writes what it
// holds, lets its onStopSignal handler finish the job's record, writes what
// that added, and lets the signal end the process as it would have). A
// signal the process ignores (nohup) stays ignored.
#include <functional>
#include <memory>
#include <string_view>

#include "platform/Window.h"

namespace ui {

// Where the plain window's texts go.
struct PlainOutput {
    std::function<void(std::string_view)> writeOut;  // message and status lines, one or more whole lines
    std::function<void(std::string_view)> writeErr;  // the error box's line, failure lines
    bool batched = false;                            // lines gathered as told above; else each line at once
    bool failuresToErr = false;                      // failure lines also go to writeErr
};

// Standard output and standard error; batched, and failure lines on
// standard error, unless standard output is a terminal.
std::unique_ptr<platform::Window> MakePlainWindow();
// Nothing on standard output; the error box and failure lines on standard error.
std::unique_ptr<platform::Window> MakeQuietWindow();
std::unique_ptr<platform::Window> MakePlainWindow(PlainOutput output);
// True when standard output is a terminal (the terminal window can be used).
bool StdoutIsTerminal();

}  // namespace ui
