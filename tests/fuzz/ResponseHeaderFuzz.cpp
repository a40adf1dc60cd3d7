// The response header parser fed a response whole and in pieces: the two
// must agree on everything, and the pieces taken must be exactly the header.
#include "FuzzInput.h"
#include "http/ResponseHeaderParser.h"

using namespace tx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte seeds the piece sizes; the rest is the response.
    std::string_view bytes = txfuzz::AsText(data + 1, size - 1);
    ParsedHeader whole = ParseResponseHeader(bytes);

    ResponseHeaderParser parser;
    size_t consumed = 0, lines = 0;
    parser.OnLine = [&](std::string_view line) {
        FUZZ_CHECK(line.find('\n') == std::string_view::npos);
        ++lines;
    };
    for (std::string_view piece : txfuzz::Pieces(bytes, data[0])) {
        // Once the parser stops reading, the remaining bytes are body and are not fed.
        if (parser.State() != HeaderState::Reading) break;
        size_t taken = parser.Feed(piece);
        FUZZ_CHECK(taken <= piece.size());
        // A piece taken only in part means the header ended or failed inside it.
        FUZZ_CHECK(taken == piece.size() || parser.State() != HeaderState::Reading);
        consumed += taken;
    }
    FUZZ_CHECK(parser.State() == whole.state);
    FUZZ_CHECK(parser.Problem() == whole.problem);
    FUZZ_CHECK(whole.problem.empty() == (whole.state != HeaderState::Malformed));
    FUZZ_CHECK(lines <= ResponseHeaderParser::kMaxLines + 1);
    // A malformed response is compared only by state and problem, not by consumed bytes or fields.
    if (whole.state == HeaderState::Malformed) return 0;
    FUZZ_CHECK(consumed == whole.consumed);
    FUZZ_CHECK(consumed <= bytes.size());
    const HttpHeader& a = parser.Header();
    const HttpHeader& b = whole.header;
    FUZZ_CHECK(a.StatusLine == b.StatusLine && a.Status == b.Status);
    FUZZ_CHECK(a.ContentLength == b.ContentLength && a.HasContentLength == b.HasContentLength);
    FUZZ_CHECK(a.Chunked == b.Chunked && a.ConnectionClose == b.ConnectionClose);
    FUZZ_CHECK(a.ContentType == b.ContentType && a.ContentEncoding == b.ContentEncoding);
    FUZZ_CHECK(a.Location == b.Location && a.LastModified == b.LastModified);
    if (whole.state == HeaderState::Complete) {
        FUZZ_CHECK(b.Status >= 100 && b.Status <= 999);
        FUZZ_CHECK(b.ContentLength >= 0);
        FUZZ_CHECK(!(b.Chunked && b.HasContentLength));  // the chunks say how long the body is
        // A complete header's consumed bytes run through its final line feed.
        FUZZ_CHECK(bytes.substr(0, consumed).ends_with("\n"));
    }
    return 0;
}
