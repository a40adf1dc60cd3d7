#pragma once
// Cuts a byte stream that arrives in pieces (a listing on a data channel)
// into lines. LF ends a line, with or without a CR before it; line ends are
// not kept. A line is handed out whole or not at all: a line longer than
// the cap is dropped from its first byte to its line end and counted, and
// only the cap's worth of bytes is ever held. The number of lines is not
// limited: lines are taken out as they complete.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tx {

class LineSplitter {
public:
    explicit LineSplitter(std::size_t maxLine) : maxLine_(maxLine) {}

    // Takes the next bytes of the stream.
    void Feed(std::string_view bytes);

    // The end of the stream: an unfinished last line counts as a line
    // (unless it is too long). Feed after Finish starts a new line.
    void Finish();

    // The oldest complete line not yet taken; nullopt when none is complete.
    [[nodiscard]] std::optional<std::string> Next();

    // Lines dropped because they were longer than the cap.
    std::size_t DroppedLines() const { return dropped_; }

private:
    void EndLine();

    std::size_t maxLine_;
    std::string partial_;
    bool overlong_ = false;  // the line being gathered went past the cap
    std::deque<std::string> ready_;
    std::size_t dropped_ = 0;
};

}  // namespace tx
