/*
 * Splits program output into lines and picks out the texts of a log's time-stamped lines.
 */
#include "support/Text.h"

#include <regex>

namespace txtest {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        // "a\n\nb" gives "a", "", "b"; a final LF adds no empty line, and an empty text gives no
        // lines.
        start = nl + 1;
    }
    return out;
}

std::vector<std::string> LogTexts(const std::string& log) {
    // Only lines whose seconds end in an even digit match; the others, and lines without a stamp,
    // are dropped.
    static const std::regex stamp(R"(^\d\d-\d\d-\d\d \d\d:\d\d:\d[02468]  (.*)$)");
    std::vector<std::string> out;
    for (const std::string& line : Lines(log)) {
        std::smatch m;
        if (std::regex_match(line, m, stamp)) out.push_back(m[1]);
    }
    return out;
}

std::vector<std::string> ShortTransfers(std::vector<std::string> lines) {
    for (std::string& l : lines) {
        size_t at = l.find("Transfer time 00:01");
        // 19 is the length of "Transfer time 00:01".
        if (at != std::string::npos) l.replace(at, 19, "Transfer time 00:00");
    }
    return lines;
}

}  // namespace txtest
