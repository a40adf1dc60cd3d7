#pragma once
// Texts that come from servers or from names on disk, made safe to show and
// to log: every C0 control byte becomes "^" and a letter (CR "^M", ESC
// "^["), DEL becomes "^?". Other bytes pass unchanged, so no server can
// start a line of its own in the job log or send escape sequences to a
// terminal that shows it.
#include <string>
#include <string_view>

namespace tx {

std::string VisibleText(std::string_view text);

}  // namespace tx
