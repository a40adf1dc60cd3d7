/*
 * Reads a transfer line's value, "source,destination,options". The first three comma fields are
 * cut off and the options are upper-cased. They are then split at "|" into words that ReadWord
 * turns into flags, a size limit, exclusion patterns or a semaphore name. The destination's
 * separators then choose the direction. The size limit handed in from the previous line is kept
 * unless a MAXSIZE word replaces it. Text after a third comma is not read.
 */
#include "ftp/TransferLine.h"

#include <limits>

namespace tx {

namespace {

// The field before the next comma; value keeps what follows that comma.
std::string_view TakeField(std::string_view& value) {
    std::size_t comma = value.find(',');
    std::string_view field = value.substr(0, comma);
    // Without a comma the whole rest is the field and value becomes empty, so the missing later
    // fields of a short line read as empty strings.
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    return field;
}

std::string UpperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Blanks, a sign, then decimal digits or "$" and hexadecimal digits, up to
// the first character that does not fit; 0 when there are no digits.
// Capped at the range of 32 bits, which is more KB than any disk holds.
std::int64_t LeadingNumber(std::string_view text) {
    constexpr std::int64_t kCap = std::numeric_limits<std::int32_t>::max();
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    int base = 10;
    if (pos < text.size() && text[pos] == '$') {
        base = 16;
        ++pos;
    }
    std::int64_t value = 0;
    for (; pos < text.size(); ++pos) {
        int digit = base == 16 ? HexValue(text[pos]) : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);
        if (digit < 0) break;
        // Capping after every digit keeps value * base well inside 64 bits however many digits
        // follow. "99999999999" yields 2147483647, "$FF" yields 255 and "-12KB" yields -12.
        value = value * base + digit;
        if (value > kCap) value = kCap;
    }
    return negative ? -value : value;
}

void ReadWord(std::string_view word, TransferLine& line) {
    if (word == "IFMOD") {
        line.flags.ifModified = true;
    } else if (word == "OVERWRITE") {
        line.flags.overwrite = true;
    } else if (word == "DELETE") {
        line.flags.deleteSource = true;
    } else if (word == "SYNCH") {
        line.flags.synchronise = true;
    } else if (word == "TREE") {
        line.flags.tree = true;
    } else if (word.find("MAXSIZE=") != std::string_view::npos) {
        word.remove_prefix(8);
        line.maxSizeKb = LeadingNumber(word);
    }
    // What is left of a MAXSIZE= word is looked at again, as any other word.
    if (word.find("EXCLUDE=") != std::string_view::npos) {
        word.remove_prefix(8);
        // Patterns are split at ";" and kept in order, in the upper case of the options.
        // "EXCLUDE=*.tmp;*.bak" adds "*.TMP" and "*.BAK". "a;;b" adds an empty pattern between
        // them, while a trailing ";" adds none.
        while (!word.empty()) {
            std::size_t semicolon = word.find(';');
            line.excludes.emplace_back(word.substr(0, semicolon));
            word = semicolon == std::string_view::npos ? std::string_view() : word.substr(semicolon + 1);
        }
    } else if (word.find("SEM=") != std::string_view::npos) {
        word.remove_prefix(4);
        // The name keeps the upper case the options were turned into.
        line.semaphore = std::string(word);
    }
}

}  // namespace

std::optional<TransferLine> ParseTransferLine(std::string_view value, std::int64_t previousMaxSizeKb) {
    if (value.empty()) return std::nullopt;
    TransferLine line;
    line.maxSizeKb = previousMaxSizeKb;
    line.source = std::string(TakeField(value));
    line.destination = std::string(TakeField(value));
    line.options = UpperCase(TakeField(value));

    // The view is over line.options, which ReadWord never changes, so it stays valid while the
    // words are read.
    std::string_view words = line.options;
    while (!words.empty()) {
        std::size_t bar = words.find('|');
        ReadWord(words.substr(0, bar), line);
        words = bar == std::string_view::npos ? std::string_view() : words.substr(bar + 1);
    }

    // SYNCH decides first. Otherwise a "/" anywhere in the destination makes an upload, and
    // otherwise a "\" makes a download; with neither, the direction stays at its default. For
    // "C:\a.txt,/in,IFMOD" the result is an upload to "/in/".
    bool remote = line.destination.find('/') != std::string::npos;
    bool local = line.destination.find('\\') != std::string::npos;
    if (line.flags.synchronise) {
        line.direction = TransferDirection::Synchronise;
    } else if (remote) {
        line.direction = TransferDirection::Upload;
        if (line.destination.back() != '/') line.destination += '/';
    } else if (local) {
        line.direction = TransferDirection::Download;
        if (line.destination.back() != '\\') line.destination += '\\';
    }
    return line;
}

}  // namespace tx
