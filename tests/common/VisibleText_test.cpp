#include "common/VisibleText.h"

#include <gtest/gtest.h>

using tx::VisibleText;

TEST(VisibleText, ControlBytesTable) {
    struct Case { std::string in, out; } cases[] = {
        {"plain text", "plain text"},
        {"line\r\n01-01-25 00:00:00  forged", "line^M^J01-01-25 00:00:00  forged"},
        {"\x1b[31mred\x1b[0m", "^[[31mred^[[0m"},
        {std::string("nul\0bel\a", 8), "nul^@bel^G"},
        {"tab\tdel\x7f", "tab^Idel^?"},
        {"caf\xc3\xa9 \x9b", "caf\xc3\xa9 \x9b"},  // bytes above 127 pass: the faces judge them
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(VisibleText(c.in), c.out) << c.in;
}
