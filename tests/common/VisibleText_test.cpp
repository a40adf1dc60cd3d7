#include "common/VisibleText.h"

#include <gtest/gtest.h>

using namespace tx;

TEST(VisibleText, Table) {
    using namespace std::string_literals;
    struct Case {
        std::string in;
        const char* utf8;     // shown on UTF-8 output
        const char* eightBit;  // shown where the output is not UTF-8
    } cases[] = {
        {"plain ASCII ~!", "plain ASCII ~!", "plain ASCII ~!"},
        {"", "", ""},
        {"\x1b[31mred", "^[[31mred", "^[[31mred"},
        {"a\0b"s, "a^@b", "a^@b"},
        {"tab\tcr\rlf\n", "tab^Icr^Mlf^J", "tab^Icr^Mlf^J"},
        {"\x1f\x7f", "^_^?", "^_^?"},
        {"caf\xc3\xa9", "caf\xc3\xa9", "caf??"},                        // a UTF-8 letter
        {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80", "??? ????"},  // 3 and 4 bytes
        {"\xc2\x9b" "2J", "?" "?2J", "??2J"},                 // C1 control CSI as UTF-8
        {"\x9b" "2J", "?2J", "?2J"},                          // C1 control as a single byte
        {"\xc3", "?", "?"},                                   // cut sequence
        {"\xc3(", "?(", "?("},                                // broken continuation
        {"\xc0\xaf", "??", "??"},                             // overlong "/"
        {"\xe0\x80\xaf", "???", "???"},                       // overlong, 3 bytes
        {"\xed\xa0\x80", "???", "???"},                       // surrogate
        {"\xf4\x90\x80\x80", "????", "????"},                 // above U+10FFFF
        {"\xf8\x88\x80\x80\x80", "?????", "?????"},           // no UTF-8 lead byte
        {"\xff\xfe", "??", "??"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(VisibleText(cases[i].in, true), cases[i].utf8) << "row " << i << " (UTF-8)";
        EXPECT_EQ(VisibleText(cases[i].in, false), cases[i].eightBit) << "row " << i << " (8-bit)";
    }
}
