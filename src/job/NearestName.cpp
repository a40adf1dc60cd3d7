/*
 * Measures how far two words lie apart in single-letter edits, ignoring ASCII case, and picks from
 * a list of known names the one near enough to be a slip. EditDistance fills the edit table one
 * row at a time; NearestName calls it once for each candidate and keeps the closest.
 */
#include "job/NearestName.h"

#include <algorithm>
#include <vector>

namespace tx {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

size_t EditDistance(std::string_view a, std::string_view b) {
    // Three rows of the table suffice: a swap looks two rows back.
    const size_t width = b.size() + 1;
    std::vector<size_t> before(width), previous(width), current(width);
    for (size_t j = 0; j < width; ++j) previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j < width; ++j) {
            const bool same = Upper(a[i - 1]) == Upper(b[j - 1]);
            // The cheapest of dropping a[i-1], inserting b[j-1], or replacing one letter by the
            // other, which costs nothing when they match regardless of case.
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
            // Two crossed neighbours count as one edit taken from two rows back: "ab" against "ba"
            // gives 1, not 2.
            if (i > 1 && j > 1 && Upper(a[i - 1]) == Upper(b[j - 2]) && Upper(a[i - 2]) == Upper(b[j - 1]))
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        // The rows rotate so that the stale row becomes current and is overwritten in full by the
        // next pass; after the last pass, previous holds the final row, and for an empty a it is
        // still the first row, whose last cell is b.size().
        before.swap(previous);
        previous.swap(current);
    }
    return previous[b.size()];
}

std::string NearestName(std::string_view word, std::span<const std::string_view> names) {
    // Fewer edits than half the letters: d * 2 < size.
    const size_t allowed = std::min<size_t>(2, word.empty() ? 0 : (word.size() - 1) / 2);
    std::string_view best;
    // Starting one past the allowance lets only names within it win; the strict comparison keeps
    // the first of equally near names.
    size_t bestDistance = allowed + 1;
    for (std::string_view name : names) {
        size_t d = EditDistance(word, name);
        if (d < bestDistance) {
            best = name;
            bestDistance = d;
        }
    }
    return bestDistance <= allowed ? std::string(best) : std::string();
}

}  // namespace tx
