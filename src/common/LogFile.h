#pragma once
// Logs that append one time-stamped line per call. The file is opened for
// appending when the log is opened (made, with its folders, when missing)
// and stays open between lines; each line is flushed at once in one write,
// so the log is whole on disk at any moment, and lines of other processes
// appending to the same file are never overwritten. A log rotated away
// while it is open gets the rest of this opening's lines; the next opening
// follows the name.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"

namespace tx {

// "dd-mm-yy hh:mm:ss" of now; the seconds are always even.
std::string LogTimestamp();

class LogFile {
public:
    void Init() { Done(); }
    // Binds the name, creates the file and its folders when missing, and
    // writes a new section: an empty line, the header, 60 dashes. False
    // (and inactive) when the file cannot be opened.
    bool Open(std::string_view fileName, std::string_view header);
    // Appends stamp, two blanks and the text, its control bytes shown as
    // "^X" (see VisibleText) and a text of more than 255 characters cut in
    // its middle (see CutMiddle); a line that cannot be written is dropped
    // (the file is closed) and the next one opens it again. Nothing while
    // inactive.
    void WriteLine(std::string_view text);
    // Inactive; the file is closed.
    void Done();
    bool Active = false;
    // Why the last opening, or the writing of its first lines, failed
    // (success when none failed).
    platform::FileError OpenError() const { return openError_; }

private:
    bool Append(std::string_view lines);
    std::string name_;
    platform::File file_;
    platform::FileError openError_;
};

}  // namespace tx
