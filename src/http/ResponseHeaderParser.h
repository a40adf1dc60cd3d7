#pragma once
// Reads the header of an HTTP/1.x response from the bytes as they arrive,
// in pieces of any size, without a socket. Lines end with CR LF or with LF
// alone and are read whole: a line longer than 16 KiB, a header of more
// than 64 KiB or of more than 1,000 lines fails the response, no line is
// ever split. Interim responses (100 Continue, 103 Early Hints, any 1xx
// but 101) are read past; the header of the final response is kept. A
// field's name runs up to its colon (blanks around the value optional);
// names are compared without regard to case. A status line must read
// "HTTP/", a version, a blank and a code of 100 to 999. Conflicting or malformed
// framing fails the response: two different Content-Length values, a
// length that is negative or not a number, a transfer coding other than
// chunked. Feed stops right after the empty line that ends the final
// header: the bytes after it are the body.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "http/HttpHeader.h"

namespace tx {

enum class HeaderState {
    Reading,    // the header goes on: feed more bytes
    Complete,   // the final header has ended; Header() holds it
    Malformed,  // the response cannot be used; Problem() says why
};

class ResponseHeaderParser {
public:
    static constexpr size_t kMaxLineBytes = 16 * 1024;
    static constexpr size_t kMaxHeaderBytes = 64 * 1024;
    static constexpr size_t kMaxLines = 1000;

    // Takes bytes until the header ends or fails; returns how many it took
    // (the rest belongs to the body, or is left unread after a failure).
    size_t Feed(std::string_view bytes);
    HeaderState State() const { return state_; }
    const HttpHeader& Header() const { return header_; }
    // Why the response is malformed, in plain words; empty while it is not.
    const std::string& Problem() const { return problem_; }

    // Called with every whole line read (interim responses' too, the empty
    // line that ends a header too), without its line end, as it is read:
    // for a log of what the server sent. None when empty.
    std::function<void(std::string_view line)> OnLine;

private:
    void LineDone(std::string_view line);
    void StatusLineDone(std::string_view line);
    void FieldDone(std::string_view line);
    void HeaderDone();
    void Fail(std::string problem);

    HeaderState state_ = HeaderState::Reading;
    HttpHeader header_;
    std::string problem_;
    std::string line_;
    bool inStatusLine_ = true;
    size_t headerBytes_ = 0;
    size_t lines_ = 0;
};

// The whole header in one piece, for callers that already hold it.
struct ParsedHeader {
    HeaderState state = HeaderState::Reading;
    HttpHeader header;
    std::string problem;
    size_t consumed = 0;  // bytes up to and including the final header's empty line
};
ParsedHeader ParseResponseHeader(std::string_view bytes);

}  // namespace tx
