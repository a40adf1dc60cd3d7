#pragma once
// The form in which texts from servers and file names reach the user's
// screen or standard output: no page, reply or file name can send escape
// sequences to the user's terminal.
#include <string>
#include <string_view>

namespace tx {

// The text with every C0 control shown as "^" and its letter ("^[" for
// ESC, "^@" for NUL), DEL as "^?", and each byte above 127 that is not part
// of a printable UTF-8 character as "?". With utf8, printable UTF-8
// characters pass unchanged; C1 controls (U+0080..U+009F), surrogates,
// overlong forms, code points above U+10FFFF and cut sequences do not.
// Without utf8 (the output's character set is not UTF-8) every byte above
// 127 becomes "?".
std::string VisibleText(std::string_view text, bool utf8);

}  // namespace tx
