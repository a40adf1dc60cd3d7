/*
 * Parses a Last-Modified value into a packed DOS time: the value is upper-cased and split into
 * words, the second word picks one of three forms, and the day, month, year and time found are
 * range-checked before packing; any failure gives 0.
 */
#include "http/HttpDate.h"

#include <string>
#include <vector>

#include "common/DosTime.h"
#include "common/Strings.h"

namespace tx {
namespace {

bool ParseNumber(std::string_view text, int& value) {
    // One to four ASCII digits only; a sign or a fifth digit fails and value is left as it was.
    if (text.empty() || text.size() > 4) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

// The words of the value, split at blanks and commas.
std::vector<std::string> Words(std::string_view value) {
    std::vector<std::string> words;
    std::string word;
    for (char c : value) {
        if (c == ' ' || c == ',' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

}  // namespace

uint32_t ParseHttpDate(std::string_view value) {
    std::vector<std::string> w = Words(UpperCase(value));
    std::string dayText, monthText, yearText, timeText;
    // A month name as the second word marks the C library form; a dash there marks the
    // two-digit-year form.
    if (w.size() >= 5 && !Contains(w[1], "-") && MonthFromName(w[1]) != 0) {
        // "SUN NOV 6 08:49:37 1994"
        monthText = w[1], dayText = w[2], timeText = w[3], yearText = w[4];
    } else if (w.size() >= 3 && Contains(w[1], "-")) {
        // "SUNDAY 06-NOV-94 08:49:37 GMT"
        std::string date = w[1];
        dayText = SplitAt(date, '-');
        monthText = SplitAt(date, '-');
        yearText = date;
        timeText = w[2];
    } else if (w.size() >= 5) {
        // "SUN 06 NOV 1994 08:49:37 GMT"
        dayText = w[1], monthText = w[2], yearText = w[3], timeText = w[4];
    } else {
        return 0;
    }
    // From "08:49:37" hour and minute are taken, leaving "37" in timeText for the seconds.
    std::string hourText = SplitAt(timeText, ':');
    std::string minuteText = SplitAt(timeText, ':');
    int day, year, hour, minute, second;
    int month = MonthFromName(monthText);
    if (month == 0 || !ParseNumber(dayText, day) || !ParseNumber(yearText, year) || !ParseNumber(hourText, hour) ||
        !ParseNumber(minuteText, minute) || !ParseNumber(timeText, second))
        return 0;
    // Two digits or fewer: "94" gives 1994, "05" gives 2005.
    if (yearText.size() <= 2) year += year > 80 ? 1900 : 2000;
    // A second of 60 (a leap second) passes here and is packed as 59; the day is not checked
    // against its month.
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return 0;
    return PackDosTime({static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day),
                        static_cast<uint16_t>(hour), static_cast<uint16_t>(minute),
                        static_cast<uint16_t>(second > 59 ? 59 : second)});
}

}  // namespace tx
