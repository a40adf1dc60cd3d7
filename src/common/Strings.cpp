/*
 * Implements the short-string helpers: cutting, case, trimming, integer parsing, padding, field
 * splitting and hex formatting. The functions stand alone, except that TextToInt wraps ParseInt,
 * ParseInt and HexByteValue read digits through HexDigitValue, HexByteValue pads with PadLeft, and
 * AfterLast and UpToLast find their separator with NthFromEnd. Results are new strings; SplitAt
 * and SplitAtLast also shorten the text they are given.
 */
#include "common/Strings.h"

namespace tx {

std::string CutMiddle(std::string_view text, size_t capacity) {
    if (text.size() <= capacity) return std::string(text);
    if (capacity < 5) return CutTo(text, capacity);
    auto continues = [&](size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
    // Three characters are kept for "...", and the head gets the larger half. Example: capacity 10
    // and 20 characters give keep 7, head 4 and tail 17, so 4 + 3 + 3 = 10 characters.
    const size_t keep = capacity - 3;
    size_t head = keep - keep / 2;
    size_t tail = text.size() - keep / 2;  // where the kept end begins
    // A UTF-8 character cut at either end goes whole.
    while (head > 0 && continues(head)) --head;
    while (tail < text.size() && continues(tail)) ++tail;
    return std::string(text.substr(0, head)) + "..." + std::string(text.substr(tail));
}

std::string UpperCase(std::string_view text) {
    std::string r(text);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

void Trim(std::string& text) {
    // Tabs and other controls count as text and stay.
    auto blank = [](char c) { return c == ' ' || c == '\0'; };
    size_t b = 0, e = text.size();
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    text = text.substr(b, e - b);
}

std::string IntToText(int64_t value) { return std::to_string(value); }

bool ParseInt(std::string_view text, int32_t& value) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::string_view t = text.substr(i);
    if (t.empty()) return false;
    size_t digits = 0;
    if (t[0] == '$' || t[0] == 'x' || t[0] == 'X' || t.substr(0, 2) == "0x" || t.substr(0, 2) == "0X") {
        // "0x" and "0X" take two characters; "$", "x" and "X" take one.
        t.remove_prefix(t[0] == '0' ? 2 : 1);
        // Eight hex digits at most keep v within 32 bits, so the loop cannot overflow.
        if (t.empty() || t.size() > 8) return false;
        uint32_t v = 0;
        for (char c : t) {
            int d = HexDigitValue(c);
            if (d < 0) return false;
            v = v * 16 + static_cast<uint32_t>(d);
            ++digits;
        }
        // Values above 7FFFFFFF come out negative, so "$FFFFFFFF" gives -1.
        value = static_cast<int32_t>(v);
        return true;
    }
    bool neg = false;
    if (t[0] == '+' || t[0] == '-') {
        neg = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return false;
    int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // The limit is 2147483648, so that "-2147483648" still parses; the positive form is
        // refused after the sign is applied.
        if (v > 2147483648LL) return false;
        ++digits;
    }
    if (neg) v = -v;
    if (v > 2147483647LL) return false;
    // value is written only on success and stays untouched on every false return.
    value = static_cast<int32_t>(v);
    return digits > 0;
}

int32_t TextToInt(std::string_view text) {
    int32_t v = 0;
    return ParseInt(text, v) ? v : 0;
}

std::string TwoDigits(uint32_t value) {
    std::string s = std::to_string(value);
    return s.size() < 2 ? "0" + s : s;
}

std::string PadLeft(std::string_view text, size_t width, char fill) {
    // A text longer than width is cut to its first width characters.
    if (text.size() >= width) return std::string(text.substr(0, width));
    return std::string(width - text.size(), fill) + std::string(text);
}

std::string Replicate(char c, size_t count) { return std::string(count, c); }

size_t LastPos(std::string_view text, char c) {
    size_t p = text.find_last_of(c);
    // The position is 1-based, so "a\b" with '\' gives 2, and an absent character gives size + 1.
    return p == std::string_view::npos ? text.size() + 1 : p + 1;
}

namespace {
// Index of the n-th occurrence of c counted from the end, or npos.
size_t NthFromEnd(std::string_view text, char c, int n) {
    if (n <= 0) return std::string_view::npos;
    int seen = 0;
    for (size_t i = text.size(); i-- > 0;)
        if (text[i] == c && ++seen == n) return i;
    return std::string_view::npos;
}
}  // namespace

std::string AfterLast(std::string_view text, char c, int n) {
    // With n below 0, or fewer than n separators, the whole text comes back. Example: ("a/b/c",
    // '/', 2) gives "b/c".
    if (n == 0) return "";
    size_t p = NthFromEnd(text, c, n);
    return p == std::string_view::npos ? std::string(text) : std::string(text.substr(p + 1));
}

std::string UpToLast(std::string_view text, char c, int n) {
    size_t p = NthFromEnd(text, c, n);
    // The separator is kept, so ("a/b/c", '/', 1) gives "a/b/".
    return p == std::string_view::npos ? std::string(text) : std::string(text.substr(0, p + 1));
}

std::string SplitAt(std::string& text, char c) {
    size_t p = text.find(c);
    std::string head;
    if (p == std::string::npos) {
        // Without a separator, the whole text is the field and text is left empty.
        head.swap(text);
        return head;
    }
    head = text.substr(0, p);
    // The separator goes as well, so "a,b" leaves "b" and returns "a".
    text.erase(0, p + 1);
    return head;
}

std::string SplitAtLast(std::string& text, char c) {
    size_t p = text.find_last_of(c);
    std::string tail;
    if (p == std::string::npos) {
        tail.swap(text);
        return tail;
    }
    tail = text.substr(p + 1);
    // The separator is dropped from both parts.
    text.erase(p);
    return tail;
}

void ReplaceChars(std::string& text, std::string_view set, char replacement) {
    for (char& c : text)
        if (set.find(c) != std::string_view::npos) c = replacement;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}
bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string HexByte(uint8_t value) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[value >> 4], digits[value & 15]};
}
std::string HexWord(uint16_t value) {
    return HexByte(static_cast<uint8_t>(value >> 8)) + HexByte(static_cast<uint8_t>(value));
}
std::string HexLong(uint32_t value) {
    return HexWord(static_cast<uint16_t>(value >> 16)) + HexWord(static_cast<uint16_t>(value));
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int HexByteValue(std::string_view text) {
    // A one-character text is read as "0x" with that character, and an empty one as "00", which
    // gives 0. Only the first two characters of a longer text count, so "1FZ" gives 31.
    std::string t = PadLeft(text, 2, '0');
    int hi = HexDigitValue(t[0]), lo = HexDigitValue(t[1]);
    return (hi < 0 || lo < 0) ? -1 : hi * 16 + lo;
}

}  // namespace tx
