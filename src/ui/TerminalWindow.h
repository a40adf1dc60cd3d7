#pragma once
// The full-screen terminal window, drawn with ncurses, for a person at a
// terminal. Null when the terminal cannot carry it (unknown or "dumb").
#include <memory>

#include "platform/Window.h"

namespace ui {

std::unique_ptr<platform::Window> MakeTerminalWindow();

// Where the window's parts stand on a screen of `rows` rows (row 0 holds the
// title). The bottom rows go first to the progress bar, then the check box,
// then the key help; the panel of three status lines between two rules
// takes the next five rows, the message list what is left. On a screen too
// low for the whole panel the status lines stand without their rules, as
// many as fit, and there is no list. Rows are -1 for a part not shown.
struct TerminalLayout {
    bool rules = false;     // the panel's rules, at rows 1 and 5
    int statusTop = 1;      // the first status line
    int statusRows = 0;     // how many of the three status lines are shown
    int listTop = 0;        // the message list
    int listRows = 0;
    int progressRow = -1, checkRow = -1, helpRow = -1;
};
TerminalLayout LayOutTerminal(int rows);

}  // namespace ui
