#pragma once
// Plain output for schedulers and pipes: every message-list line and every
// non-empty status line goes to standard output as it arrives; the error box
// goes to standard error as "Error: " and its text and does not wait. Texts
// are written in their visible form (common/VisibleText.h): control bytes
// from servers and file names never reach the reader's terminal raw.
#include <memory>

#include "platform/Window.h"

namespace ui {

std::unique_ptr<platform::Window> MakePlainWindow();
// True when standard output is a terminal (the terminal window can be used).
bool StdoutIsTerminal();

}  // namespace ui
