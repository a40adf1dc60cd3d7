/*
 * Keeps a mirror's validator records as text lines keyed by visit key, and reads them from and
 * writes them back to the state file. Parse splits the file into lines and passes each key and
 * rest to Take, which keeps only rests that RecordOf accepts. The key and rest texts live in
 * texts_, and lines_ maps views of them. Find parses a kept rest again when asked, and Set builds
 * a rest from a record and sends it through the same Take check. Text writes the heading and then
 * the lines sorted by key; only Set and Clear set changed_, never Parse.
 */
#include "mirror/ValidatorStore.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tx {
namespace {

constexpr std::string_view kHeading = "# Tovalex: what the servers said of the files of this mirror, for the next run\n";

// Each name's position is the StoredKind value it stands for (0 file, 1 page, 2 stylesheet);
// KindNamed and Set both depend on this order.
constexpr std::array<std::string_view, 3> kKindNames = {"file", "page", "stylesheet"};

// Gives nullopt for any name not in kKindNames, so an unknown kind makes RecordOf drop the line.
std::optional<StoredKind> KindNamed(std::string_view name) {
    for (size_t i = 0; i < kKindNames.size(); ++i)
        if (kKindNames[i] == name) return static_cast<StoredKind>(i);
    return std::nullopt;
}

// True when the text can stand as a field: no control byte (a tab or a line
// end would break the line).
bool FitsAField(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// True for a name below the location: relative, no "." or ".." component,
// no empty component, no backslash.
bool StaysBelow(std::string_view name) {
    // "docs/a.html" passes; "/a" (empty first part), "a//b", "a/../b" and "a/" all fail.
    if (name.empty() || name.find('\\') != std::string_view::npos) return false;
    while (!name.empty()) {
        size_t slash = name.find('/');
        std::string_view part = name.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
        if (name.empty()) return false;  // a final "/" names a folder
    }
    return true;
}

// Splits at every tab and keeps empty fields: "a\t\tb" gives three fields, "" gives one empty
// field, and a trailing tab adds an empty last field.
std::vector<std::string_view> Fields(std::string_view rest) {
    std::vector<std::string_view> fields;
    for (;;) {
        size_t tab = rest.find('\t');
        fields.push_back(rest.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        rest.remove_prefix(tab + 1);
    }
}

std::optional<ValidatorRecord> RecordOf(std::string_view rest) {
    std::vector<std::string_view> f = Fields(rest);
    if (f.size() != 5) return std::nullopt;
    std::optional<StoredKind> kind = KindNamed(f[0]);
    // The five fields are kind, local file, URL, Last-Modified and ETag; the URL is required, and
    // so is at least one of the two validators.
    if (!kind || !StaysBelow(f[1]) || f[2].empty() || (f[3].empty() && f[4].empty())) return std::nullopt;
    for (std::string_view field : f)
        if (!FitsAField(field)) return std::nullopt;
    return ValidatorRecord{*kind, std::string(f[1]), std::string(f[2]), std::string(f[3]), std::string(f[4])};
}

}  // namespace

bool ValidatorStore::Take(std::string_view key, std::string_view rest) {
    // A tab inside a field of rest splits it into more than five fields and fails RecordOf, which
    // is how Set refuses texts that hold a tab.
    if (key.empty() || !FitsAField(key) || key.find('\t') != std::string_view::npos || !RecordOf(rest)) return false;
    auto found = lines_.find(key);
    if (found != lines_.end()) {
        // An identical rest is left alone, so texts_ gets no new copy.
        if (found->second == rest) return true;
        found->second = texts_.Add(rest);
    } else {
        lines_.emplace(texts_.Add(key), texts_.Add(rest));
    }
    return true;
}

ValidatorStore ValidatorStore::Parse(std::string_view text) {
    ValidatorStore store;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        size_t tab = line.find('\t');
        // Lines without a tab and lines Take refuses are dropped without a word; when a key
        // repeats, the later line wins.
        if (tab != std::string_view::npos) (void)store.Take(line.substr(0, tab), line.substr(tab + 1));
    }
    return store;
}

std::string ValidatorStore::Text() const {
    std::vector<std::pair<std::string_view, std::string_view>> sorted(lines_.begin(), lines_.end());
    // Keys are unique, so the pairs sort by key alone, and the same records always give the same
    // file text whatever order the map holds them in.
    std::sort(sorted.begin(), sorted.end());
    std::string text(kHeading);
    for (const auto& [key, rest] : sorted) {
        text.append(key);
        text += '\t';
        text.append(rest);
        text += '\n';
    }
    return text;
}

std::optional<ValidatorRecord> ValidatorStore::Find(std::string_view key) const {
    auto found = lines_.find(key);
    if (found == lines_.end()) return std::nullopt;
    // The rest was checked when it was taken, so this parse only turns it back into a record.
    return RecordOf(found->second);
}

void ValidatorStore::Set(std::string_view key, const ValidatorRecord& record) {
    std::string rest = std::string(kKindNames[static_cast<size_t>(record.kind)]) + '\t' + record.localFile + '\t' +
                       record.url + '\t' + record.lastModified + '\t' + record.entityTag;
    auto found = lines_.find(key);
    // An unchanged record leaves changed_ as it was.
    if (found != lines_.end() && found->second == rest) return;
    if (Take(key, rest)) {
        changed_ = true;
    } else if (found != lines_.end()) {
        lines_.erase(found);
        changed_ = true;
    }
}

void ValidatorStore::Clear() {
    if (lines_.empty()) return;
    lines_.clear();
    changed_ = true;
}

}  // namespace tx
