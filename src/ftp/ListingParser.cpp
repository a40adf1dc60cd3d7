#include "ftp/ListingParser.h"

#include <array>
#include <charconv>

namespace tx {

namespace {

struct Word {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last character
};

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

bool IsMonth(std::string_view word) {
    static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    if (word.size() != 3) return false;
    for (std::string_view month : kMonths)
        if (Lower(word[0]) == month[0] && Lower(word[1]) == month[1] && Lower(word[2]) == month[2]) return true;
    return false;
}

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
    if (rest.size() == 10 && (rest.back() == '+' || rest.back() == '.' || rest.back() == '@')) rest.remove_suffix(1);
    if (rest.size() != 9) return false;
    for (char c : rest)
        if (std::string_view("-rwxsStTlL").find(c) == std::string_view::npos) return false;
    return true;
}

bool IsUnsafeName(std::string_view name) {
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) return true;
    }
    return false;
}

}  // namespace

ParsedListingLine ParseListingLine(std::string_view line) {
    ParsedListingLine result;
    if (line.size() > kMaxListingLine) {
        result.kind = ListingLineKind::TooLong;
        return result;
    }
    std::vector<Word> words = SplitAtBlanks(line);
    auto text = [&](std::size_t i) { return line.substr(words[i].begin, words[i].end - words[i].begin); };
    // mode, size, month, day, year or time, name: at least six words (the
    // links, owner and group usually stand between mode and size).
    if (words.size() < 6) return result;
    std::string_view mode = text(0);
    if (mode.empty() || !IsPermissions(mode.substr(1))) return result;
    char kind = mode[0];
    bool special = std::string_view("bcpsD").find(kind) != std::string_view::npos;
    if (kind != '-' && kind != 'd' && kind != 'l' && !special) return result;

    // The first month name with a size before it and a day and a year or an
    // hour after it: the name may hold such words as well, the owner only
    // rarely all four.
    for (std::size_t i = 2; i + 2 < words.size(); ++i) {
        if (!IsMonth(text(i)) || !AllDigits(text(i - 1)) || !IsDay(text(i + 1)) || !IsYearOrTime(text(i + 2)))
            continue;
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
            std::size_t arrow = name.find(" -> ");
            if (arrow != std::string_view::npos) name = name.substr(0, arrow);
        }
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
        result.entry.isDirectory = kind == 'd';
        result.entry.isLink = kind == 'l';
        return result;
    }
    return result;
}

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
        ParsedListingLine parsed = ParseListingLine(*line);
        if (parsed.kind == ListingLineKind::Entry)
            entries_.push_back(std::move(parsed.entry));
        else
            ++skipped_;
    }
}

}  // namespace tx
