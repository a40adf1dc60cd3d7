// Where the terminal window's parts stand, for screens of every height: no
// two parts share a row (a rule beside the bar left pieces of it on a low
// screen), nothing below the screen or on the title's row.
#include <gtest/gtest.h>

#include <set>

#include "ui/TerminalWindow.h"

using ui::LayOutTerminal;
using ui::TerminalLayout;

TEST(TerminalLayout, EachPartHasItsOwnRows) {
    struct Case {
        int rows;
        bool rules;
        int statusTop, statusRows, listRows, progressRow, checkRow, helpRow;
    } cases[] = {
        {30, true, 2, 3, 21, 27, 28, 29},  // the usual screen
        {10, true, 2, 3, 1, 7, 8, 9},
        {9, true, 2, 3, 0, 6, 7, 8},   // the whole panel, no list
        {8, false, 1, 3, 0, 5, 6, 7},  // too low for the rules: the status lines alone
        {7, false, 1, 3, 0, 4, 5, 6},
        {6, false, 1, 2, 0, 3, 4, 5},
        {5, false, 1, 1, 0, 2, 3, 4},
        {4, false, 1, 0, 0, 1, 2, 3},
        {3, false, 1, 0, 0, 1, 2, -1},  // the key help goes first
        {2, false, 1, 0, 0, 1, -1, -1},
        {1, false, 1, 0, 0, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        const TerminalLayout l = LayOutTerminal(c.rows);
        EXPECT_EQ(l.rules, c.rules);
        EXPECT_EQ(l.statusTop, c.statusTop);
        EXPECT_EQ(l.statusRows, c.statusRows);
        EXPECT_EQ(l.listRows, c.listRows);
        EXPECT_EQ(l.progressRow, c.progressRow);
        EXPECT_EQ(l.checkRow, c.checkRow);
        EXPECT_EQ(l.helpRow, c.helpRow);
    }
}

TEST(TerminalLayout, NoRowIsUsedTwice) {
    for (int rows = 1; rows <= 60; ++rows) {
        SCOPED_TRACE(rows);
        const TerminalLayout l = LayOutTerminal(rows);
        std::multiset<int> used = {0};  // the title
        if (l.rules) used.insert({l.statusTop - 1, l.statusTop + 3});
        for (int i = 0; i < l.statusRows; ++i) used.insert(l.statusTop + i);
        for (int i = 0; i < l.listRows; ++i) used.insert(l.listTop + i);
        for (int row : {l.progressRow, l.checkRow, l.helpRow})
            if (row >= 0) used.insert(row);
        for (int row : used) {
            EXPECT_EQ(used.count(row), 1u) << "row " << row;
            EXPECT_LT(row, rows);
        }
        // Every row of a screen that holds the whole panel is used.
        if (rows >= 9) {
            EXPECT_EQ(used.size(), static_cast<size_t>(rows));
        }
    }
}
