#pragma once
// The full-screen terminal window, drawn with ncurses, for a person at a
// terminal. Null when the terminal cannot carry it (unknown or "dumb").
#include <memory>

#include "platform/Window.h"

namespace ui {

std::unique_ptr<platform::Window> MakeTerminalWindow();

}  // namespace ui
