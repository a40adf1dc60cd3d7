#pragma once
// Reading what the program wrote: lines, and log lines without their stamps.
#include <string>
#include <vector>

namespace txtest {

// The lines of a text (LF ends a line; a last line without one counts).
std::vector<std::string> Lines(const std::string& text);

// The texts of the time-stamped lines of a log ("dd-mm-yy hh:mm:ss  text"),
// in order; the empty line before each section is left out.
std::vector<std::string> LogTexts(const std::string& log);

}  // namespace txtest
