/*
 * Keeps up to kCapacity patterns, each cut to the short-string limit, and reports whether a name
 * matches any of them case-insensitively through WildMatch.
 */
#include "common/exclude.h"

#include "common/FileUtil.h"
#include "common/ShortStr.h"

namespace tx {

bool TExcludeList::Add(std::string_view pattern) {
    if (patterns_.size() >= kCapacity) return false;
    patterns_.push_back(CutTo(pattern));
    return true;
}

bool TExcludeList::Matches(std::string_view name) const {
    for (const std::string& p : patterns_)
        if (WildMatch(p, name, false)) return true;
    return false;
}

}  // namespace tx
