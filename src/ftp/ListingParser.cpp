/*
 * Turns directory listings into entries. ListingParser gathers bytes into lines through its
 * LineSplitter and parses each non-blank line as MLSD facts or, for LIST, as a DOS line when it
 * starts with a digit and as a Unix long line otherwise. Named has the last word on every name.
 * Only Entry lines are kept; other lines count as skipped, and those of no known form also as
 * unread.
 */
#include "ftp/ListingParser.h"

#include <array>
#include <charconv>

namespace tx {

namespace {

struct Word {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last character
};

// Only spaces part words, so a tab stays inside a word; words are kept as offsets so a name can be
// cut from the line itself with its inner blanks intact.
std::vector<Word> SplitAtBlanks(std::string_view line) {
    std::vector<Word> words;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos == line.size()) break;
        Word w{pos, pos};
        while (w.end < line.size() && line[w.end] != ' ') ++w.end;
        words.push_back(w);
        pos = w.end;
    }
    return words;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!IsDigit(c)) return false;
    return true;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares three letters without regard to ASCII case, so "JAN" and "Jan" match but "June" does
// not.
bool IsMonth(std::string_view word) {
    static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    if (word.size() != 3) return false;
    for (std::string_view month : kMonths)
        if (Lower(word[0]) == month[0] && Lower(word[1]) == month[1] && Lower(word[2]) == month[2]) return true;
    return false;
}

// One or two digits in 1 to 31: "5" and "05" pass, "0", "32" and "123" do not.
bool IsDay(std::string_view word) {
    if (word.empty() || word.size() > 2 || !AllDigits(word)) return false;
    int day = word.size() == 1 ? word[0] - '0' : (word[0] - '0') * 10 + (word[1] - '0');
    return day >= 1 && day <= 31;
}

// "2025" or "21:22" / "9:05".
bool IsYearOrTime(std::string_view word) {
    if (word.size() == 4 && AllDigits(word)) return true;
    std::size_t colon = word.find(':');
    if (colon != 1 && colon != 2) return false;
    return AllDigits(word.substr(0, colon)) && word.size() == colon + 3 && AllDigits(word.substr(colon + 1));
}

// The permission letters after the kind ("rwxr-xr-x"), with an optional
// ACL or attribute mark at the end ("+", ".", "@").
bool IsPermissions(std::string_view rest) {
    // Only a tenth character may be such a mark; the nine left are checked for length and letters
    // only, not for the position of each letter.
    if (rest.size() == 10 && (rest.back() == '+' || rest.back() == '.' || rest.back() == '@')) rest.remove_suffix(1);
    if (rest.size() != 9) return false;
    for (char c : rest)
        if (std::string_view("-rwxsStTlL").find(c) == std::string_view::npos) return false;
    return true;
}

// Slashes, backslashes, control bytes and DEL make a name unsafe; bytes from 0x80 up, as in UTF-8
// names, pass.
bool IsUnsafeName(std::string_view name) {
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) return true;
    }
    return false;
}


// The kinds of entry a name may not be: "." and "..", and names that could
// lead a later step out of its folder or into the log's lines.
ParsedListingLine Named(std::string_view name, std::int64_t size, bool isDirectory, bool isLink) {
    ParsedListingLine result;
    if (name.empty()) return result;
    if (name == "." || name == "..") {
        result.kind = ListingLineKind::DotName;
        return result;
    }
    if (IsUnsafeName(name)) {
        result.kind = ListingLineKind::UnsafeName;
        return result;
    }
    result.kind = ListingLineKind::Entry;
    result.entry.name = std::string(name);
    result.entry.size = size;
    result.entry.isDirectory = isDirectory;
    result.entry.isLink = isLink;
    return result;
}

bool ReadNumber(std::string_view text, std::int64_t& value) {
    if (text.empty() || !AllDigits(text)) return false;
    // AllDigits has ruled out signs and blanks; from_chars still refuses a number too large for 64
    // bits.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size();
}

int TwoDigitsAt(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

// "12-13-26", "12-13-2026" (also with "/"): month, day, year.
bool IsDosDate(std::string_view word) {
    // In "12-13-26" the separators stand at 2 and 5, month 12, day 13; the year is only checked to
    // be digits, and the day is not checked against the month.
    if (word.size() != 8 && word.size() != 10) return false;
    char separator = word[2];
    if ((separator != '-' && separator != '/') || word[5] != separator) return false;
    if (!AllDigits(word.substr(0, 2)) || !AllDigits(word.substr(3, 2)) || !AllDigits(word.substr(6))) return false;
    int month = TwoDigitsAt(word, 0), day = TwoDigitsAt(word, 3);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// "03:04PM", "3:04 am" is not one word; "15:04", "15:04:05".
bool IsDosTime(std::string_view word) {
    // Traced: "03:04PM" loses "PM" and then needs an hour of 1 to 12; "15:04:05" loses ":05" after
    // checking it is at most 59, then "15:04" needs an hour of 0 to 23.
    bool twelveHour = false;
    if (word.size() > 2) {
        char a = Lower(word[word.size() - 2]), m = Lower(word.back());
        if ((a == 'a' || a == 'p') && m == 'm') {
            twelveHour = true;
            word.remove_suffix(2);
        }
    }
    if (word.size() == 8 && word[5] == ':') {  // seconds
        if (!AllDigits(word.substr(6)) || TwoDigitsAt(word, 6) > 59) return false;
        word.remove_suffix(3);
    }
    std::size_t colon = word.find(':');
    if ((colon != 1 && colon != 2) || word.size() != colon + 3) return false;
    if (!AllDigits(word.substr(0, colon)) || !AllDigits(word.substr(colon + 1))) return false;
    int hour = colon == 1 ? word[0] - '0' : TwoDigitsAt(word, 0);
    int minute = TwoDigitsAt(word, colon + 1);
    if (minute > 59) return false;
    return twelveHour ? (hour >= 1 && hour <= 12) : hour <= 23;
}

// A line of the long Unix form; NotAnEntry when it is none.
ParsedListingLine ParseUnixLine(std::string_view line) {
    ParsedListingLine result;
    std::vector<Word> words = SplitAtBlanks(line);
    auto text = [&](std::size_t i) { return line.substr(words[i].begin, words[i].end - words[i].begin); };
    // mode, size, month, day, year or time, name: at least six words (the
    // links, owner and group usually stand between mode and size).
    if (words.size() < 6) return result;
    std::string_view mode = text(0);
    if (mode.empty() || !IsPermissions(mode.substr(1))) return result;
    char kind = mode[0];
    // Lines of these kinds are read through so they can be counted apart, but they are never
    // listed.
    bool special = std::string_view("bcpsD").find(kind) != std::string_view::npos;
    if (kind != '-' && kind != 'd' && kind != 'l' && !special) return result;

    // The first month name with a size before it and a day and a year or an
    // hour after it: the name may hold such words as well, the owner only
    // rarely all four.
    for (std::size_t i = 2; i + 2 < words.size(); ++i) {
        if (!IsMonth(text(i)) || !AllDigits(text(i - 1)) || !IsDay(text(i + 1)) || !IsYearOrTime(text(i + 2)))
            continue;
        // The name starts one byte after the year or time, so any blanks beyond that one separator
        // stay part of the name.
        std::size_t nameBegin = words[i + 2].end + 1;
        if (nameBegin >= line.size()) return result;
        std::int64_t size = 0;
        std::string_view sizeText = text(i - 1);
        auto [ptr, ec] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
        if (ec != std::errc() || ptr != sizeText.data() + sizeText.size()) return result;
        if (special) {
            result.kind = ListingLineKind::SpecialFile;
            return result;
        }
        std::string_view name = line.substr(nameBegin);
        if (kind == 'l') {
            // The name ends at the first " -> ", so a link whose own name holds " -> " is cut
            // there.
            std::size_t arrow = name.find(" -> ");
            if (arrow != std::string_view::npos) name = name.substr(0, arrow);
        }
        return Named(name, size, kind == 'd', kind == 'l');
    }
    return result;
}

// A line of the DOS form; NotAnEntry when it is none.
ParsedListingLine ParseDosLine(std::string_view line) {
    ParsedListingLine result;
    std::vector<Word> words = SplitAtBlanks(line);
    if (words.size() < 4) return result;
    auto text = [&](std::size_t i) { return line.substr(words[i].begin, words[i].end - words[i].begin); };
    // The DOS form is date, time, then "<DIR>" or the size, then the name, as in "12-13-26 03:04PM
    // <DIR> docs".
    if (!IsDosDate(text(0)) || !IsDosTime(text(1))) return result;
    std::string_view kind = text(2);
    bool isDirectory = kind == "<DIR>" || kind == "<dir>";
    std::int64_t size = 0;
    if (!isDirectory && !ReadNumber(kind, size)) return result;
    // The name runs from its first character to the end of the line.
    return Named(line.substr(words[3].begin), size, isDirectory, false);
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// month must be 1 to 12; 2024 and 2000 are leap years, 1900 is not.
unsigned DaysInMonth(std::int64_t year, int month) {
    static constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

ParsedListingLine ParseListingLine(std::string_view line) {
    ParsedListingLine result;
    if (line.size() > kMaxListingLine) {
        result.kind = ListingLineKind::TooLong;
        return result;
    }
    std::string_view trimmed = line;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
    // Trailing blanks are ignored for this test only: "total 48" is a summary, while "total" alone
    // or "total 48k" goes on to the Unix parser.
    if (trimmed.size() > 6 && trimmed.substr(0, 6) == "total " && AllDigits(trimmed.substr(6))) {
        result.kind = ListingLineKind::Summary;
        return result;
    }
    // A leading digit chooses the DOS form; anything else, a leading blank too, is tried as a Unix
    // line.
    if (!line.empty() && IsDigit(line[0])) return ParseDosLine(line);
    return ParseUnixLine(line);
}

std::optional<std::int64_t> ParseMlsdTime(std::string_view text) {
    // Fractional seconds are dropped: "20250105123045.123" becomes "20250105123045". A dot with no
    // digits after it fails.
    if (text.size() > 14 && text[14] == '.' && text.size() > 15 && AllDigits(text.substr(15))) text = text.substr(0, 14);
    if (text.size() != 14 || !AllDigits(text)) return std::nullopt;
    std::int64_t year = 0;
    (void)ReadNumber(text.substr(0, 4), year);
    int month = TwoDigitsAt(text, 4), day = TwoDigitsAt(text, 6);
    int hour = TwoDigitsAt(text, 8), minute = TwoDigitsAt(text, 10), second = TwoDigitsAt(text, 12);
    // The day is checked against its month, so February 29 passes only in leap years; a second of
    // 60 is allowed for a leap second.
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 60)
        return std::nullopt;
    std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Seconds since 1970-01-01 UTC: "19700102000000" gives 86400.
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

ParsedListingLine ParseMlsdLine(std::string_view line) {
    ParsedListingLine result;
    if (line.size() > kMaxListingLine) {
        result.kind = ListingLineKind::TooLong;
        return result;
    }
    // The facts end at the first blank; each ends with ";".
    std::size_t blank = line.find(' ');
    // A line with no blank, one that starts with a blank, or facts without a closing ";" is
    // unread. Everything after the first blank is the name, blanks and all.
    if (blank == std::string_view::npos || blank == 0 || line[blank - 1] != ';') return result;
    std::string_view facts = line.substr(0, blank);
    std::string_view name = line.substr(blank + 1);
    std::string_view type;
    std::optional<std::int64_t> size, modified;
    bool sizeFaulty = false;
    // Each fact needs the form "name=value" with a non-empty name; a fact without one, or an empty
    // fact from ";;", rejects the whole line. Unknown facts are passed over.
    while (!facts.empty()) {
        std::size_t end = facts.find(';');
        std::string_view fact = facts.substr(0, end);
        facts.remove_prefix(end + 1);
        std::size_t equals = fact.find('=');
        if (equals == std::string_view::npos || equals == 0) return result;
        std::string_view factName = fact.substr(0, equals), value = fact.substr(equals + 1);
        if (EqualNoCase(factName, "type")) {
            type = value;
        } else if (EqualNoCase(factName, "size")) {
            std::int64_t n = 0;
            if (ReadNumber(value, n)) size = n;
            else sizeFaulty = true;
        } else if (EqualNoCase(factName, "modify")) {
            // A modify time that cannot be read leaves the time unknown but keeps the line.
            modified = ParseMlsdTime(value);
        }
    }
    bool isDirectory = false, isLink = false;
    if (type.empty() || EqualNoCase(type, "file")) {
    } else if (EqualNoCase(type, "dir")) {
        isDirectory = true;
    } else if (EqualNoCase(type, "cdir") || EqualNoCase(type, "pdir")) {
        result.kind = ListingLineKind::DotName;
        return result;
    } else if (StartsNoCase(type, "OS.unix=slink") || StartsNoCase(type, "OS.unix=symlink")) {
        isLink = true;
    } else {
        result.kind = ListingLineKind::SpecialFile;  // devices, pipes and what else a system has
        return result;
    }
    // A file's size must be known: an unknown one would read as empty.
    if (sizeFaulty || (!isDirectory && !size)) return result;
    result = Named(name, size.value_or(0), isDirectory, isLink);
    // The time is set only on kept entries. Empty, dot and unsafe names keep the kind Named gave.
    if (result.kind == ListingLineKind::Entry) result.entry.modifiedUtc = modified;
    return result;
}

// Lines are parsed as soon as they are complete, so entries grow while the data arrives.
void ListingParser::Feed(std::string_view bytes) {
    splitter_.Feed(bytes);
    ParseReadyLines();
}

void ListingParser::Finish() {
    splitter_.Finish();
    ParseReadyLines();
}

void ListingParser::ParseReadyLines() {
    while (auto line = splitter_.Next()) {
        if (line->empty()) continue;
        ParsedListingLine parsed = format_ == ListingFormat::Mlsd ? ParseMlsdLine(*line) : ParseListingLine(*line);
        if (parsed.kind == ListingLineKind::Entry) {
            entries_.push_back(std::move(parsed.entry));
        } else {
            // Summaries, dot names, unsafe names, special files and overlong lines count as
            // skipped only; unread counts the lines of no known form, among which a missing name
            // may stand.
            ++skipped_;
            if (parsed.kind == ListingLineKind::NotAnEntry) ++unread_;
        }
    }
}

}  // namespace tx
