/*
 * Holds the two value conversions that are not templates: YES/NO words into a bool, and a value
 * taken whole or refused, never cut.
 */
#include "job/IniKeyRule.h"

namespace tx {

bool TakeBoolean(std::string_view value, bool& field) {
    std::string word = UpperCase(value);
    if (word != "YES" && word != "NO") return false;
    field = word == "YES";
    return true;
}

bool TakeWholeText(const IniEntry& entry, size_t capacity, std::string& field) {
    if (entry.wholeValueCut || entry.wholeValue.size() > capacity) return false;
    field = entry.wholeValue;
    return true;
}

}  // namespace tx
