/*
 * Reads one TRANSFER value into a TransferLine: TakeField cuts off source, destination and option
 * field, the option field is upper-cased and cut at "|", and ReadWord applies each word, recording
 * fault texts instead of stopping. The direction then comes from the SYNCH flag or the separators
 * in the destination, which receives its trailing separator. LeadingNumber reads MAXSIZE= values,
 * and UnknownOption builds messages whose hint comes from kOptionNames, the same table
 * TransferOptionWords hands out.
 */
#include "job/TransferLine.h"

#include <array>

#include "common/Strings.h"
#include "job/NearestName.h"

namespace tx {

namespace {

// The names with "=" keep it, because UnknownOption compares a mistyped word up to and including
// its "=" ("MAXSIZ=" lies one edit from MAXSIZE=).
constexpr std::array<std::string_view, 8> kOptionNames = {"IFMOD", "OVERWRITE", "DELETE",   "SYNCH",
                                                          "TREE",  "MAXSIZE=",  "EXCLUDE=", "SEM="};

// The field before the next comma; value keeps what follows that comma.
std::string_view TakeField(std::string_view& value) {
    std::size_t comma = value.find(',');
    std::string_view field = value.substr(0, comma);
    // With no comma left, the rest becomes empty, so every later field comes out empty.
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    return field;
}

// Blanks, a sign, then decimal digits or "$" and hexadecimal digits, up to
// the first character that does not fit; 0 when there are no digits.
// Capped at the range of 32 bits, which is more KB than any disk holds;
// beyond is set when the digits went past it.
// digitsEnd receives the position after the last digit (0 when none).
std::int64_t LeadingNumber(std::string_view text, std::size_t& digitsEnd, bool& beyond) {
    constexpr std::int64_t kCap = kMaxSizeKb;
    std::size_t pos = 0;
    digitsEnd = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    bool negative = false;
    // The sign is consumed whether or not digits follow: "-" alone gives 0 with digitsEnd 0.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    bool hex = false;
    if (pos < text.size() && text[pos] == '$') {
        hex = true;
        ++pos;
    }
    std::int64_t value = 0;
    beyond = false;
    for (; pos < text.size(); ++pos) {
        // Any character that is no digit of the chosen base ends the number, so in "100K" the K
        // stops it after three digits.
        int digit = hex ? HexDigitValue(text[pos]) : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);
        if (digit < 0) break;
        value = value * (hex ? 16 : 10) + digit;
        // Capping after every digit keeps value at most kCap * 16 + 15 before the check, far
        // inside int64_t, and any later digits stay capped.
        if (value > kCap) {
            value = kCap;
            beyond = true;
        }
        // Counted from the start of text, so blanks and the sign before the digits are included: "
        // 12K" gives 3.
        digitsEnd = pos + 1;
    }
    return negative ? -value : value;
}

std::string UnknownOption(std::string_view word) {
    std::string text = "unknown option \"" + std::string(word) + "\"";
    // A word without "=" is compared whole.
    std::string_view name = word.substr(0, word.find('=') == std::string_view::npos ? word.size() : word.find('=') + 1);
    std::size_t blanks = name.find_first_not_of(' ');
    // A word starting with blanks (0 would mean none, npos all blanks) gets the hint to drop them:
    // " TREE" suggests TREE.
    if (blanks != 0 && blanks != std::string_view::npos) {
        std::string trimmed(word.substr(blanks));
        return text + " (a blank after \"|\" belongs to the word: write " + trimmed + ")";
    }
    std::string nearest = NearestName(name, kOptionNames);
    return nearest.empty() ? text : text + " (did you mean " + nearest + "?)";
}

void ReadWord(std::string_view word, TransferLine& line) {
    if (word.empty()) return;
    const std::string_view whole = word;
    std::string fault;
    // Flags need the whole word: "TREES" or "TREE " falls to the unknown-option branch.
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
        std::size_t digitsEnd = 0;
        bool beyond = false;
        // The limit is stored even when a fault follows, so the caller carries forward what the
        // text reads.
        line.maxSizeKb = LeadingNumber(word, digitsEnd, beyond);
        std::string_view rest = word.substr(digitsEnd);
        // "100" and "100K" pass; "100M" leaves "M" and "K" alone has no digits, both faults.
        if (!StartsWith(whole, "MAXSIZE="))
            fault = UnknownOption(whole);
        else if (digitsEnd == 0 || !(rest.empty() || rest == "K"))
            fault = "\"" + std::string(whole) + "\": a size in KB is expected (MAXSIZE=100 or MAXSIZE=100K)";
        else if (beyond)  // capped, it would be another limit than the one written
            fault = "\"" + std::string(whole) + "\" is out of range: a size in KB of -" + IntToText(kMaxSizeKb) +
                    " to " + IntToText(kMaxSizeKb) + " is expected";
    } else if (word.find("EXCLUDE=") == std::string_view::npos && word.find("SEM=") == std::string_view::npos) {
        // Words holding EXCLUDE= or SEM= are left to the checks below.
        fault = UnknownOption(whole);
    }
    // What is left of a MAXSIZE= word is looked at again, as any other word.
    const bool wordIsWhole = word.size() == whole.size();
    if (word.find("EXCLUDE=") != std::string_view::npos) {
        // Only the first fault of a word is kept.
        if (fault.empty() && !(wordIsWhole && StartsWith(word, "EXCLUDE="))) fault = UnknownOption(whole);
        word.remove_prefix(8);
        while (!word.empty()) {
            std::size_t semicolon = word.find(';');
            // "a;;b" adds "a", "" and "b"; a last ";" adds nothing, since the loop stops on an
            // empty remainder.
            line.excludes.emplace_back(word.substr(0, semicolon));
            word = semicolon == std::string_view::npos ? std::string_view() : word.substr(semicolon + 1);
        }
    } else if (word.find("SEM=") != std::string_view::npos) {
        if (fault.empty() && !(wordIsWhole && StartsWith(word, "SEM="))) fault = UnknownOption(whole);
        word.remove_prefix(4);
        // A later SEM= in the same value replaces an earlier one.
        line.semaphore = std::string(word);
    }
    if (!fault.empty()) line.faults.push_back(std::move(fault));
}

bool Holds(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

}  // namespace

std::span<const std::string_view> TransferOptionWords() { return kOptionNames; }

std::optional<TransferLine> ParseTransferLine(std::string_view value, std::int64_t previousMaxSizeKb) {
    if (value.empty()) return std::nullopt;
    TransferLine line;
    // Carried over so that a line without MAXSIZE= keeps the limit before it.
    line.maxSizeKb = previousMaxSizeKb;
    line.source = std::string(TakeField(value));
    line.destination = std::string(TakeField(value));
    // Only the options are upper-cased; source and destination keep their case.
    line.options = UpperCase(TakeField(value));

    // The words are views into line.options, which ReadWord never changes, so they stay valid
    // through the loop.
    std::string_view words = line.options;
    while (!words.empty()) {
        std::size_t bar = words.find('|');
        ReadWord(words.substr(0, bar), line);
        words = bar == std::string_view::npos ? std::string_view() : words.substr(bar + 1);
    }

    // Read before a trailing separator is added below.
    const bool remote = Holds(line.destination, '/');
    const bool local = Holds(line.destination, '\\');
    // SYNCH decides the direction whatever separators the destination holds.
    if (line.flags.synchronise) {
        line.direction = TransferDirection::Synchronise;
        if (line.source.empty() || line.destination.empty())
            line.faults.push_back("SYNCH needs a local side (the source) and a remote side (the destination)");
    } else if (remote) {
        line.direction = TransferDirection::Upload;
        // back() is safe here: remote means the destination holds a "/".
        if (line.destination.back() != '/') line.destination += '/';
        line.ambiguous = Holds(line.source, '/') && !Holds(line.source, '\\') && !local;
    } else if (local) {
        line.direction = TransferDirection::Download;
        if (line.destination.back() != '\\') line.destination += '\\';
        line.ambiguous = Holds(line.source, '\\') && !Holds(line.source, '/');
    } else {
        line.faults.push_back(
            "no direction: the destination holds neither \"/\" (a folder on the server: an upload) nor \"\\\" "
            "(a local folder: a download), and SYNCH is not given");
    }
    // For SYNCH an empty source was already reported above.
    if (line.source.empty() && line.direction != TransferDirection::Synchronise)
        line.faults.push_back("no source: the line names nothing to transfer");
    // Returned with its faults, so the caller sees every value as read.
    return line;
}

}  // namespace tx
