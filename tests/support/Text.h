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

// The lines with "Transfer time 00:01" read as "Transfer time 00:00": a
// short transfer may cross a clock second, which the whole-second
// stopwatch counts.
std::vector<std::string> ShortTransfers(std::vector<std::string> lines);

}  // namespace txtest
