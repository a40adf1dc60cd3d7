#include "http/ResponseHeaderParser.h"

#include <vector>

#include "common/Strings.h"
#include "http/HttpDate.h"

namespace tx {
namespace {

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool IsDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The items of a comma-separated field value, trimmed; empty items dropped.
std::vector<std::string_view> Items(std::string_view value) {
    std::vector<std::string_view> items;
    while (!value.empty()) {
        size_t comma = value.find(',');
        std::string_view item = TrimBlanks(value.substr(0, comma));
        if (!item.empty()) items.push_back(item);
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    }
    return items;
}

// A value quoted in a problem text: cut short, so a hostile server cannot fill the log.
std::string Quoted(std::string_view text) { return "\"" + CutTo(text, 40) + "\""; }

// The longest validator kept to be sent back: a date is about 30
// characters, an entity tag a hash or two.
constexpr size_t kMaxDateBytes = 64;
constexpr size_t kMaxEntityTagBytes = 256;

// True when the value may stand in a request header as it is: visible
// ASCII and blanks only (a CR alone would end the line for some servers),
// not empty, at most maxBytes long.
bool SafeToSendBack(std::string_view value, size_t maxBytes) {
    if (value.empty() || value.size() > maxBytes) return false;
    for (char c : value)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// An entity tag as RFC 9110 writes it: an optional "W/", then a quoted
// string of visible characters other than the double quote.
bool IsEntityTag(std::string_view value) {
    if (value.size() > kMaxEntityTagBytes) return false;
    if (value.substr(0, 2) == "W/") value.remove_prefix(2);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
    for (char c : value.substr(1, value.size() - 2))
        if (c < 0x21 || c > 0x7E || c == '"') return false;
    return true;
}

}  // namespace

void ResponseHeaderParser::Fail(std::string problem) {
    state_ = HeaderState::Malformed;
    problem_ = std::move(problem);
}

size_t ResponseHeaderParser::Feed(std::string_view bytes) {
    size_t taken = 0;
    while (taken < bytes.size() && state_ == HeaderState::Reading) {
        std::string_view rest = bytes.substr(taken);
        size_t lf = rest.find('\n');
        size_t piece = lf == std::string_view::npos ? rest.size() : lf;
        if (line_.size() + piece > kMaxLineBytes) {
            Fail("a header line longer than " + IntToText(kMaxLineBytes / 1024) + " KiB");
            break;
        }
        if (headerBytes_ + piece + 1 > kMaxHeaderBytes) {
            Fail("a header longer than " + IntToText(kMaxHeaderBytes / 1024) + " KiB");
            break;
        }
        line_.append(rest.substr(0, piece));
        headerBytes_ += piece;
        taken += piece;
        if (lf == std::string_view::npos) break;
        ++taken;  // the LF
        ++headerBytes_;
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        if (++lines_ > kMaxLines) {
            Fail("a header of more than " + IntToText(kMaxLines) + " lines");
            break;
        }
        std::string line = std::move(line_);
        line_.clear();
        if (OnLine) OnLine(line);
        LineDone(line);
    }
    return taken;
}

void ResponseHeaderParser::LineDone(std::string_view line) {
    if (inStatusLine_) {
        if (!line.empty()) StatusLineDone(line);  // empty lines before a status line are skipped
        return;
    }
    if (line.empty()) HeaderDone();
    else FieldDone(line);
}

void ResponseHeaderParser::StatusLineDone(std::string_view line) {
    // "HTTP/1.1 200 OK": the version, a blank, a code of 100 to 999, then a blank and the reason (or nothing).
    size_t blank = line.find(' ');
    std::string_view code = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1, 3);
    bool codeEnds = code.size() == 3 && (line.size() == blank + 4 || line[blank + 4] == ' ');
    if (!StartsWith(line, "HTTP/") || code.size() != 3 || !IsDigits(code) || code[0] == '0' || !codeEnds) {
        Fail("no HTTP status line but " + Quoted(line));
        return;
    }
    header_ = HttpHeader{};
    header_.StatusLine = std::string(line);
    header_.Status = static_cast<uint16_t>((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
    inStatusLine_ = false;
}

void ResponseHeaderParser::FieldDone(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return;  // not a field (or a folded line): nothing we read
    std::string name = UpperCase(line.substr(0, colon));
    if (name.find_first_of(" \t") != std::string::npos) return;  // "Name :" is no field name
    std::string_view value = TrimBlanks(line.substr(colon + 1));
    std::string upper = UpperCase(value);
    if (name == "CONTENT-LENGTH") {
        std::vector<std::string_view> items = Items(value);
        if (items.empty()) {
            Fail("an empty Content-Length");
            return;
        }
        for (std::string_view item : items) {
            if (!IsDigits(item) || item.size() > 18) {
                Fail("a Content-Length that is not a length: " + Quoted(value));
                return;
            }
            int64_t length = 0;
            for (char c : item) length = length * 10 + (c - '0');
            if (header_.HasContentLength && header_.ContentLength != length) {
                Fail("two different Content-Length values");
                return;
            }
            header_.ContentLength = length;
            header_.HasContentLength = true;
        }
    } else if (name == "TRANSFER-ENCODING") {
        for (std::string_view item : Items(upper)) {
            std::string_view coding = TrimBlanks(item.substr(0, item.find(';')));
            if (coding == "CHUNKED" && !header_.Chunked) {
                header_.Chunked = true;
            } else if (coding != "IDENTITY") {
                Fail("a transfer coding the robot cannot read: " + Quoted(item));
                return;
            }
        }
    } else if (name == "CONTENT-ENCODING") {
        if (!upper.empty()) header_.ContentEncoding += (header_.ContentEncoding.empty() ? "" : ", ") + upper;
    } else if (name == "CONTENT-TYPE") {
        header_.ContentType = upper;
    } else if (name == "LAST-MODIFIED") {
        header_.LastModified = ParseHttpDate(value);
        header_.LastModifiedText = SafeToSendBack(value, kMaxDateBytes) ? std::string(value) : std::string();
    } else if (name == "ETAG") {
        header_.EntityTag = IsEntityTag(value) ? std::string(value) : std::string();
    } else if (name == "CONNECTION") {
        for (std::string_view item : Items(upper))
            if (item == "CLOSE") header_.ConnectionClose = true;
    } else if (name == "LOCATION") {
        header_.Location = std::string(value);
    }
}

void ResponseHeaderParser::HeaderDone() {
    if (header_.Status >= 100 && header_.Status < 200 && header_.Status != 101) {
        inStatusLine_ = true;  // an interim response: the final one follows
        return;
    }
    if (header_.Chunked) {  // the chunks say how long the body is, not the header
        header_.ContentLength = 0;
        header_.HasContentLength = false;
    }
    state_ = HeaderState::Complete;
}

ParsedHeader ParseResponseHeader(std::string_view bytes) {
    ResponseHeaderParser parser;
    ParsedHeader parsed;
    parsed.consumed = parser.Feed(bytes);
    parsed.state = parser.State();
    parsed.header = parser.Header();
    parsed.problem = parser.Problem();
    return parsed;
}

}  // namespace tx
