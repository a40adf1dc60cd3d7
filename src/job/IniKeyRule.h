#pragma once
// How the entries of one INI section become the typed fields of a record:
// a table of key rules, looked up by key name, each taking a value into
// its field. The value conversions below are the ones every rule uses.
//
// A key takes its first `lines` occurrences in a section, in file order;
// later lines of that key, and lines of unknown keys, are ignored without
// their values being looked at.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/Strings.h"
#include "job/IniReader.h"

namespace tx {

template <class Record>
struct IniKeyRule {
    std::string_view key;  // upper case
    size_t lines;          // how many lines of this key a section takes
    // Takes the entry (its `occurrence`-th line of this key, from 0) into the
    // record; false when the value is not one the field accepts.
    bool (*take)(Record& record, const IniEntry& entry, size_t occurrence);
};

// What the rules made of one entry of a section.
enum class EntryUse : uint8_t {
    Taken,    // its rule took the value into the record
    Refused,  // its rule refused the value
    Surplus,  // its key had taken all the lines it takes: ignored
    Unknown,  // no rule has its key: ignored
};

// Hands each entry of the section, in file order, to its rule and tells
// visit(entry, use) what became of it; stops early when visit returns false.
template <class Record, class Visit>
void WalkSection(const IniSectionBody& body, std::span<const IniKeyRule<Record>> rules, Record& record, Visit visit) {
    std::vector<size_t> taken(rules.size(), 0);
    for (const IniEntry& entry : body.entries) {
        EntryUse use = EntryUse::Unknown;
        for (size_t i = 0; i < rules.size(); ++i) {
            if (rules[i].key != entry.key) continue;
            if (taken[i] >= rules[i].lines)
                use = EntryUse::Surplus;
            else
                use = rules[i].take(record, entry, taken[i]++) ? EntryUse::Taken : EntryUse::Refused;
            break;
        }
        if (!visit(entry, use)) return;
    }
}

// Takes the section's entries into record. 0 when all were taken and
// "[END]" closed the section; otherwise the faulty line: the first entry
// whose value was refused, else the line where the section ran out. The
// record keeps what was taken before the faulty line.
template <class Record>
uint32_t TakeSection(const IniSectionBody& body, std::span<const IniKeyRule<Record>> rules, Record& record) {
    uint32_t faulty = 0;
    WalkSection(body, rules, record, [&](const IniEntry& entry, EntryUse use) {
        if (use == EntryUse::Refused) faulty = entry.line;
        return faulty == 0;
    });
    return faulty != 0 ? faulty : body.unclosedAt;
}

// A whole number of 0 to `largest` in the job file's integer syntax (see
// ParseInt). False, field untouched, for anything else: a value beyond the
// range is refused, never wrapped into the field's low bytes (300 in an
// 8-bit field would be 44, 70000 in a 16-bit one 4464, -1 the largest).
template <class Unsigned>
[[nodiscard]] bool TakeNumber(std::string_view value, Unsigned& field,
                              uint32_t largest = std::numeric_limits<Unsigned>::max()) {
    static_assert(std::is_unsigned_v<Unsigned> && sizeof(Unsigned) <= 4);
    int32_t v = 0;
    if (!ParseInt(value, v) || v < 0) return false;
    const uint32_t n = static_cast<uint32_t>(v);
    if (n > largest || n > std::numeric_limits<Unsigned>::max()) return false;
    field = static_cast<Unsigned>(n);
    return true;
}

// "YES" or "NO" in any letter case; false, field untouched, for anything
// else (an empty value too).
[[nodiscard]] bool TakeBoolean(std::string_view value, bool& field);

// Text cut to the field's width.
inline void TakeText(std::string_view value, size_t width, std::string& field) { field = CutTo(value, width); }

// Text taken whole, never cut: false, field untouched, when the whole
// value is longer than capacity.
[[nodiscard]] bool TakeWholeText(const IniEntry& entry, size_t capacity, std::string& field);

}  // namespace tx
