#pragma once
// Logs that append one time-stamped line per call, opening and closing the
// file each time.
#include <cstdint>
#include <string>
#include <string_view>

namespace tx {

// "dd-mm-yy hh:mm:ss" of now; the seconds are always even.
std::string LogTimestamp();

class LogFile {
public:
    void Init() { Active = false; }
    // Binds the name, creates the file and its folders when missing, and
    // writes a new section: an empty line, the header, 60 dashes. False
    // (and inactive) when the file cannot be opened.
    bool Open(std::string_view fileName, std::string_view header);
    // Appends stamp, two blanks and the text; a line that cannot be written
    // is dropped and the next one tries again. Nothing while inactive.
    void WriteLine(std::string_view text);
    void Done() { Active = false; }
    bool Active = false;

private:
    bool Append(std::string_view lines);
    std::string name_;
};

}  // namespace tx
