/*
 * Splits the bytes of the control connection into FTP replies and reads the numbers that certain
 * replies carry. Feed gathers bytes into lines under the line cap and hands each finished line to
 * TakeLine. TakeLine starts a reply on a code line and either completes it at once or holds it in
 * current_ until a closing line with the same code and a blank. Finished replies queue in ready_
 * until Next takes them. Fail records the failure, drops partial state and stops Feed from reading
 * more. The free functions parse a single 227, 229, 125 or 150 line and leave the reader alone.
 */
#include "ftp/FtpReply.h"

namespace tx {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Three digits of a code from 100 to 999.
bool StartsWithCode(std::string_view line) {
    // The test on the first digit excludes codes below 100, so "012 x" is not a reply.
    return line.size() >= 3 && IsDigit(line[0]) && line[0] != '0' && IsDigit(line[1]) && IsDigit(line[2]);
}

}  // namespace

void FtpReplyReader::Feed(std::string_view bytes) {
    // After Fail the loop never runs, so bytes fed later are dropped.
    while (failure_ == ReplyFailure::None && !bytes.empty()) {
        std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            partial_.append(bytes);
            // One more byte than the cap may be the CR of a line end still to come.
            if (partial_.size() > kMaxReplyLine + 1) Fail(ReplyFailure::LineTooLong);
            return;
        }
        std::string_view piece = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
        // Checked before joining, so an oversize line is never built; the CR allowance is checked
        // again once the line is whole.
        if (partial_.size() + piece.size() > kMaxReplyLine + 1) {
            Fail(ReplyFailure::LineTooLong);
            return;
        }
        // Moving avoids a copy; clear() then leaves the moved-from string empty for the next line.
        std::string line = std::move(partial_);
        partial_.clear();
        line.append(piece);
        // Only a CR right before the LF is removed; a CR elsewhere stays in the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kMaxReplyLine) {
            Fail(ReplyFailure::LineTooLong);
            return;
        }
        TakeLine(line);
    }
}

void FtpReplyReader::TakeLine(std::string_view line) {
    if (current_.lines.empty()) {
        // The first line of a reply: "ddd text", "ddd-text" or "ddd".
        if (!StartsWithCode(line) || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
            Fail(ReplyFailure::NotAReply);
            return;
        }
        FtpReply reply;
        // "530" gives 5*100 + 3*10 + 0 = 530.
        reply.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        reply.lines.emplace_back(line);
        if (line.size() > 3 && line[3] == '-') {
            current_ = std::move(reply);
            // The first line counts toward kMaxReplyBytes.
            currentBytes_ = line.size();
        } else {
            // A line with a blank or nothing after the code is a complete single-line reply.
            ready_.push_back(std::move(reply));
        }
        return;
    }
    // Counted before the line is stored, so a reply that never ends fails once it passes 64 KiB.
    currentBytes_ += line.size();
    if (currentBytes_ > kMaxReplyBytes) {
        Fail(ReplyFailure::ReplyTooLong);
        return;
    }
    current_.lines.emplace_back(line);
    // Only the same code followed by a blank ends the reply; "230-..." or
    // "220 " under a 230 reply are text.
    std::string_view first = current_.lines.front();
    // At least four characters are needed, so a bare "230" inside a 230 reply does not end it.
    if (line.size() >= 4 && line.substr(0, 3) == first.substr(0, 3) && line[3] == ' ') {
        ready_.push_back(std::move(current_));
        // Reset so that InsideReply and the next TakeLine see no reply in progress.
        current_ = FtpReply{};
        currentBytes_ = 0;
    }
}

// Replies already in ready_ are kept, so Next still hands them out; shrink_to_fit releases the
// partial line's memory.
void FtpReplyReader::Fail(ReplyFailure failure) {
    failure_ = failure;
    partial_.clear();
    partial_.shrink_to_fit();
    current_ = FtpReply{};
    currentBytes_ = 0;
}

std::optional<FtpReply> FtpReplyReader::Next() {
    // Replies come out in the order their final lines arrived.
    if (ready_.empty()) return std::nullopt;
    FtpReply reply = std::move(ready_.front());
    ready_.pop_front();
    return reply;
}

std::string PassiveAddress::HostText() const {
    return std::to_string(host[0]) + "." + std::to_string(host[1]) + "." + std::to_string(host[2]) + "." +
           std::to_string(host[3]);
}

namespace {

// Reads "n,n,n,n,n,n" at the front of text (blanks allowed after a comma).
// Values are capped at 1000 while reading, so long digit runs cannot overflow.
std::optional<std::array<int, 6>> ReadSixNumbers(std::string_view text) {
    std::array<int, 6> numbers{};
    std::size_t pos = 0;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != ',') return std::nullopt;
            ++pos;
            while (pos < text.size() && text[pos] == ' ') ++pos;
        }
        if (pos >= text.size() || !IsDigit(text[pos])) return std::nullopt;
        int value = 0;
        while (pos < text.size() && IsDigit(text[pos])) {
            value = value * 10 + (text[pos] - '0');
            // A capped value stays above 255, so the caller still rejects it, and the int cannot
            // overflow.
            if (value > 1000) value = 1000;
            ++pos;
        }
        numbers[static_cast<std::size_t>(i)] = value;
    }
    return numbers;
}

}  // namespace

std::optional<PassiveAddress> ParsePassiveReply(std::string_view line) {
    // On a line shorter than three characters, substr yields fewer characters, which cannot equal
    // "227".
    if (line.substr(0, 3) != "227" || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) return std::nullopt;
    for (std::size_t start = 3; start < line.size(); ++start) {
        // Try every run of digits: the text before the list may hold other numbers.
        if (!IsDigit(line[start]) || IsDigit(line[start - 1])) continue;
        auto numbers = ReadSixNumbers(line.substr(start));
        if (!numbers) continue;
        PassiveAddress address;
        for (int value : *numbers)
            if (value > 255) return std::nullopt;
        for (std::size_t i = 0; i < 4; ++i) address.host[i] = static_cast<std::uint8_t>((*numbers)[i]);
        // p1 = 19 and p2 = 137 give 19*256 + 137 = 5001.
        address.port = static_cast<std::uint16_t>((*numbers)[4] * 256 + (*numbers)[5]);
        if (address.port == 0) return std::nullopt;
        return address;
    }
    return std::nullopt;
}

}  // namespace tx

namespace tx {

std::optional<std::uint16_t> ParseExtendedPassiveReply(std::string_view line) {
    if (line.substr(0, 3) != "229" || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) return std::nullopt;
    std::size_t open = line.find('(', 3);
    // "(" needs at least four characters after it: three delimiters and one digit.
    if (open == std::string_view::npos || open + 5 > line.size()) return std::nullopt;
    // "(|||6446|)": three delimiters, the port, the delimiter again, ")".
    char d = line[open + 1];
    // The delimiter must be printable ASCII and not a digit, which would run into the port.
    if (d < 33 || d > 126 || IsDigit(d)) return std::nullopt;
    if (line[open + 2] != d || line[open + 3] != d) return std::nullopt;
    std::size_t pos = open + 4;
    std::uint32_t port = 0;
    std::size_t digits = 0;
    // At most six digits are read, which still fits in uint32_t; anything above 65535 is rejected
    // below.
    while (pos < line.size() && IsDigit(line[pos]) && digits < 6) {
        port = port * 10 + static_cast<std::uint32_t>(line[pos] - '0');
        ++pos;
        ++digits;
    }
    if (digits == 0 || port == 0 || port > 65535) return std::nullopt;
    // The same delimiter and ")" must follow the port.
    if (pos + 1 >= line.size() || line[pos] != d || line[pos + 1] != ')') return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::optional<std::int64_t> ParseAnnouncedSize(std::string_view line) {
    std::string_view code = line.substr(0, 3);
    if ((code != "125" && code != "150") || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) return std::nullopt;
    // Groups are tried from the last "(" backwards, so "150 a(1).txt (3111 bytes)" gives 3111; a
    // "(" at index 3 or earlier is not tried.
    for (std::size_t open = line.rfind('('); open != std::string_view::npos && open > 3;
         open = line.rfind('(', open - 1)) {
        std::size_t pos = open + 1;
        std::int64_t size = 0;
        std::size_t digits = 0;
        // 18 digits fit in int64_t; a 19th digit rejects the group through the check below.
        while (pos < line.size() && IsDigit(line[pos]) && digits < 18) {
            size = size * 10 + (line[pos] - '0');
            ++pos;
            ++digits;
        }
        // More than 18 digits is no size the robot believes (and would overflow).
        if (digits == 0 || (pos < line.size() && IsDigit(line[pos]))) continue;
        std::string_view rest = line.substr(pos);
        auto startsNoCase = [&rest](std::string_view word) {
            if (rest.size() < word.size()) return false;
            for (std::size_t i = 0; i < word.size(); ++i) {
                char c = rest[i];
                // Only the reply is lowered; the words passed in are already lower case.
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                if (c != word[i]) return false;
            }
            return true;
        };
        // The blank is required: "(3111bytes)" is not taken as a size.
        if (startsNoCase(" bytes)") || startsNoCase(" byte)")) return size;
    }
    return std::nullopt;
}

}  // namespace tx
