/*
 * Finds each candidate's URL in one pass from left to right: it skips blanks and commas, takes a
 * run of non-blank characters as the URL and trims commas off its end, then skips the descriptors.
 * For "a.png, b.png 2x" the run "a.png," gives the URL at 0 with length 5, and "b.png" gives the
 * URL at 7 with length 5.
 */
#include "html/SrcsetList.h"

namespace tx {
namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
}  // namespace

std::vector<SrcsetCandidate> SrcsetCandidates(std::string_view value) {
    std::vector<SrcsetCandidate> out;
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (IsBlank(value[i]) || value[i] == ',')) ++i;
        if (i >= value.size()) break;
        size_t begin = i;
        while (i < value.size() && !IsBlank(value[i])) ++i;
        size_t end = i;
        bool separated = false;
        while (end > begin && value[end - 1] == ',') {
            --end;
            separated = true;
        }
        if (end > begin) out.push_back({begin, end - begin});
        // A URL that ended in a comma has no descriptors, so the next candidate begins right after
        // it.
        if (separated) continue;
        // Descriptors up to the next comma that is not inside parentheses.
        int depth = 0;
        // depth keeps a comma inside "(...)" within the descriptors, and a stray ")" at depth 0 is
        // ignored; the outer loop skips the comma that stops this loop.
        while (i < value.size() && (value[i] != ',' || depth > 0)) {
            if (value[i] == '(') ++depth;
            else if (value[i] == ')' && depth > 0) --depth;
            ++i;
        }
    }
    return out;
}

}  // namespace tx
