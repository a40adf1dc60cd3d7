/*
 * Tests the HTTP response header parser in two ways: whole, through ParseResponseHeader, and piece
 * by piece, through ResponseHeaderParser fed one byte at a time. A table of cases runs through
 * both ways. Each result is checked for the header state, the status, the Content-Length and
 * chunked flags, and the count of bytes consumed, which must stop exactly where the body starts.
 * Further tests check the fields the client reads, the validators kept for later requests, and the
 * exact wording of problems.
 */
#include "http/ResponseHeaderParser.h"

#include <gtest/gtest.h>

using namespace tx;

namespace {

// Feeds the bytes whole, or one byte at a time: the pieces must not matter.
ParsedHeader Parse(std::string_view bytes, bool byteByByte) {
    // The whole path; the byte-by-byte path below must reach the same state, header, problem and
    // consumed count.
    if (!byteByByte) return ParseResponseHeader(bytes);
    ResponseHeaderParser parser;
    ParsedHeader parsed;
    // Feeding stops once the state leaves Reading, so bytes after the blank line are never
    // offered. consumed adds what Feed reports taking from each one-byte piece, so for a complete
    // header it equals the offset of the body.
    for (size_t i = 0; i < bytes.size() && parser.State() == HeaderState::Reading; ++i)
        parsed.consumed += parser.Feed(bytes.substr(i, 1));
    parsed.state = parser.State();
    parsed.header = parser.Header();
    parsed.problem = parser.Problem();
    return parsed;
}

// The prefix "X-Long: " is 8 characters, so these lines are exactly 255 and 5000 characters long.
// kLineOverCap has kMaxLineBytes characters after the prefix, 8 more than the cap.
const std::string kLine255 = "X-Long: " + std::string(255 - 8, 'a');
const std::string kLine5000 = "X-Long: " + std::string(5000 - 8, 'b');
const std::string kLineOverCap = "X-Long: " + std::string(ResponseHeaderParser::kMaxLineBytes, 'c');

// Builds count lines of "X-<i>: " followed by length 'd's; e.g. ManyLines(2, 1) is "X-0: d\r\nX-1:
// d\r\n". ManyLines(10, 8000) keeps each line under the 16 KiB line cap but makes the whole header
// large, and ManyLines(1500, 1) makes many tiny lines.
std::string ManyLines(size_t count, size_t length) {
    std::string lines;
    for (size_t i = 0; i < count; ++i) lines += "X-" + std::to_string(i) + ": " + std::string(length, 'd') + "\r\n";
    return lines;
}

}  // namespace

// Rows that end Malformed or Reading are checked only for their state and for whether a problem is
// set, so their status, length and chunked values are not tested.
TEST(ResponseHeaderParser, HeadersTable) {
    struct Case {
        const char* name;
        std::string bytes;  // "BODY" follows the header where it ends
        HeaderState state;
        uint16_t status;
        int64_t length;  // -1: no Content-Length
        bool chunked;
    } cases[] = {
        {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nBODY", HeaderState::Complete, 200, 4, false},
        {"no blank after the colon", "HTTP/1.1 200 OK\r\nContent-Length:4\r\nTransfer-Encoding:chunked\r\n\r\nBODY",
         HeaderState::Complete, 200, -1, true},
        {"blanks and tabs around values", "HTTP/1.1 200 OK\r\ncontent-length: \t4 \t\r\n\r\nBODY", HeaderState::Complete,
         200, 4, false},
        {"bare LF", "HTTP/1.1 200 OK\nContent-Length: 4\n\nBODY", HeaderState::Complete, 200, 4, false},
        {"mixed line ends", "HTTP/1.1 200 OK\r\nContent-Length: 4\n\r\nBODY", HeaderState::Complete, 200, 4, false},
        {"103 then 200", "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nBODY",
         HeaderState::Complete, 200, 4, false},
        {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nBODY",
         HeaderState::Complete, 200, 4, false},
        {"100 then 404", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\n\r\nBODY", HeaderState::Complete, 404,
         -1, false},
        {"duplicate equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 4\r\n\r\nBODY",
         HeaderState::Complete, 200, 4, false},
        {"equal lengths in a list", "HTTP/1.1 200 OK\r\nContent-Length: 4, 4\r\n\r\nBODY", HeaderState::Complete, 200,
         4, false},
        {"different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\nBODY",
         HeaderState::Malformed, 200, 4, false},
        {"different lengths in a list", "HTTP/1.1 200 OK\r\nContent-Length: 4, 5\r\n\r\nBODY", HeaderState::Malformed,
         200, 4, false},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\nBODY", HeaderState::Malformed, 200, -1, false},
        {"non-numeric length", "HTTP/1.1 200 OK\r\nContent-Length: four\r\n\r\nBODY", HeaderState::Malformed, 200, -1,
         false},
        {"length with a sign", "HTTP/1.1 200 OK\r\nContent-Length: +4\r\n\r\nBODY", HeaderState::Malformed, 200, -1,
         false},
        {"length beyond 64 bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nBODY",
         HeaderState::Malformed, 200, -1, false},
        {"chunked wins over a length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 999\r\n\r\nBODY",
         HeaderState::Complete, 200, -1, true},
        {"an unknown transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\nBODY",
         HeaderState::Malformed, 200, -1, true},
        {"a header line of 255 characters", "HTTP/1.1 200 OK\r\n" + kLine255 + "\r\nContent-Length: 4\r\n\r\nBODY",
         HeaderState::Complete, 200, 4, false},
        {"a header line of 5,000 characters", "HTTP/1.1 200 OK\r\n" + kLine5000 + "\r\nContent-Length: 4\r\n\r\nBODY",
         HeaderState::Complete, 200, 4, false},
        {"a header line over the cap", "HTTP/1.1 200 OK\r\n" + kLineOverCap + "\r\nContent-Length: 4\r\n\r\nBODY",
         HeaderState::Malformed, 200, -1, false},
        {"a header over the cap", "HTTP/1.1 200 OK\r\n" + ManyLines(10, 8000) + "\r\nBODY", HeaderState::Malformed, 200,
         -1, false},
        {"too many lines", "HTTP/1.1 200 OK\r\n" + ManyLines(1500, 1) + "\r\nBODY", HeaderState::Malformed, 200, -1,
         false},
        {"not HTTP", "<html>hello</html>\r\n\r\nBODY", HeaderState::Malformed, 0, -1, false},
        {"a status of two digits", "HTTP/1.1 20 OK\r\n\r\nBODY", HeaderState::Malformed, 0, -1, false},
        {"a status without a reason", "HTTP/1.0 200\r\n\r\nBODY", HeaderState::Complete, 200, -1, false},
        // Status lines that end before their three digits do (the last one
        // long, so its bytes lie on the heap where a read past them is seen).
        {"a status line ending in its code", "HTTP/ 20\r\n\r\nBODY", HeaderState::Malformed, 0, -1, false},
        {"a status line ending after its blank", "HTTP/1.1 \r\n\r\nBODY", HeaderState::Malformed, 0, -1, false},
        {"a long status line ending in its code", "HTTP/1.1" + std::string(40, 'x') + " 2\r\n\r\nBODY",
         HeaderState::Malformed, 0, -1, false},
        {"a status of four digits", "HTTP/1.1 2000 OK\r\n\r\nBODY", HeaderState::Malformed, 0, -1, false},
        {"a status below 100", "HTTP/1.1 051 Early\r\n\r\nBODY", HeaderState::Malformed, 0, -1, false},
        {"a status below 100 after a 100", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 000 x\r\n\r\nBODY",
         HeaderState::Malformed, 0, -1, false},
        {"empty lines before the status", "\r\n\r\nHTTP/1.1 200 OK\r\n\r\nBODY", HeaderState::Complete, 200, -1, false},
        {"unfinished", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n", HeaderState::Reading, 200, 4, false},
    };
    // Every row runs both whole and byte by byte, with a label that names the path in a failure.
    for (const Case& c : cases) {
        for (bool byteByByte : {false, true}) {
            std::string label = std::string(c.name) + (byteByByte ? " (byte by byte)" : "");
            ParsedHeader p = Parse(c.bytes, byteByByte);
            // ASSERT ends the test on the first wrong state, since the checks after it assume that
            // state.
            ASSERT_EQ(p.state, c.state) << label << ": " << p.problem;
            // A problem text appears exactly for Malformed, never for Complete or Reading.
            EXPECT_EQ(p.problem.empty(), c.state != HeaderState::Malformed) << label;
            if (c.state != HeaderState::Complete) continue;
            EXPECT_EQ(p.header.Status, c.status) << label;
            EXPECT_EQ(p.header.HasContentLength, c.length >= 0) << label;
            if (c.length >= 0) {
                EXPECT_EQ(p.header.ContentLength, c.length) << label;
            }
            EXPECT_EQ(p.header.Chunked, c.chunked) << label;
            // For "103 then 200", consumed spans both heads, and the reported status is that of
            // the second.
            EXPECT_EQ(std::string_view(c.bytes).substr(p.consumed), "BODY") << label;  // the body is never eaten
        }
    }
}

TEST(ResponseHeaderParser, FieldsTheClientReads) {
    // The folded line, the line without a colon and "Content-Length : 99" do not make the header
    // malformed.
    ParsedHeader p = ParseResponseHeader(
        "HTTP/1.1 301 Moved Permanently\r\n"
        "content-type: text/HTML; charset=utf-8\r\n"
        "Content-Encoding: gzip\r\n"
        "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
        "Connection: keep-alive, Close\r\n"
        "Location: /New/Place.html?A=1\r\n"
        "Set-Cookie: a:b\r\n"
        " folded continuation\r\n"
        "No colon here\r\n"
        "Content-Length : 99\r\n"
        "\r\n");
    ASSERT_EQ(p.state, HeaderState::Complete) << p.problem;
    EXPECT_EQ(p.header.StatusLine, "HTTP/1.1 301 Moved Permanently");
    EXPECT_EQ(p.header.Status, 301);
    // Content type and encoding come back upper-cased, while Location keeps its case.
    EXPECT_EQ(p.header.ContentType, "TEXT/HTML; CHARSET=UTF-8");
    EXPECT_EQ(p.header.ContentEncoding, "GZIP");
    EXPECT_TRUE(p.header.IsEncoded());
    EXPECT_FALSE(p.header.IsHtml());  // a gzip page is not read as HTML
    // Last-Modified is also turned into a number; only that it is non-zero is checked here.
    EXPECT_NE(p.header.LastModified, 0u);
    // The token "Close" in a list together with keep-alive is enough to set the flag.
    EXPECT_TRUE(p.header.ConnectionClose);
    EXPECT_EQ(p.header.Location, "/New/Place.html?A=1");  // kept as received
    EXPECT_FALSE(p.header.HasContentLength);  // "Name :" is no field name

    // With identity as the encoding, the body counts as not encoded, so text/html is read as HTML.
    ParsedHeader plain = ParseResponseHeader("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: identity\r\n\r\n");
    EXPECT_TRUE(plain.header.IsHtml());
    EXPECT_FALSE(plain.header.IsEncoded());
}

// The validators are kept as written, to be sent back in a later request,
// unless they hold what a request header may not carry.
TEST(ResponseHeaderParser, ValidatorsKeptToBeSentBack) {
    // Each row gives one field line and the validator text expected back; an empty expectation
    // means the value was refused.
    struct Case { std::string field, lastModified, entityTag; } cases[] = {
        {"Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT", ""},
        {"last-modified:Sun, 06 Nov 1994 08:49:37 GMT  ", "Sun, 06 Nov 1994 08:49:37 GMT", ""},
        {"Last-Modified: Sun, 06 Nov\r1994 08:49:37 GMT", "", ""},  // a lone CR
        {"Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\x01", "", ""},
        {"Last-Modified: " + std::string(65, 'x'), "", ""},
        {"ETag: \"5f3a-1c\"", "", "\"5f3a-1c\""},
        {"etag:W/\"abc\"", "", "W/\"abc\""},
        {"ETag: \"\"", "", "\"\""},
        {"ETag: abc", "", ""},                // not quoted
        {"ETag: \"a b\"", "", ""},            // a blank inside
        {"ETag: \"a\"b\"", "", ""},           // a quote inside
        {"ETag: \"a\tb\"", "", ""},
        {"ETag: \"caf\xc3\xa9\"", "", ""},    // not ASCII
        {"ETag: \"" + std::string(300, 'e') + "\"", "", ""},
    };
    for (const Case& c : cases) {
        ParsedHeader p = ParseResponseHeader("HTTP/1.1 200 OK\r\n" + c.field + "\r\n\r\n");
        // A refused validator never makes the header malformed: the header still completes and
        // only that field stays empty.
        ASSERT_EQ(p.state, HeaderState::Complete) << c.field;
        EXPECT_EQ(p.header.LastModifiedText, c.lastModified) << c.field;
        EXPECT_EQ(p.header.EntityTag, c.entityTag) << c.field;
    }
}

TEST(ResponseHeaderParser, ProblemsInPlainWords) {
    // The last row shows that the start of a non-HTTP reply is quoted in the problem.
    struct Case { std::string bytes; const char* problem; } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\n", "two different Content-Length values"},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "a Content-Length that is not a length: \"-1\""},
        {"HTTP/1.1 200 OK\r\n" + kLineOverCap + "\r\n", "a header line longer than 16 KiB"},
        {"SSH-2.0-OpenSSH\r\n", "no HTTP status line but \"SSH-2.0-OpenSSH\""},
    };
    // Only the problem text is compared, not the state.
    for (const Case& c : cases) EXPECT_EQ(ParseResponseHeader(c.bytes).problem, c.problem) << c.problem;
}
