/*
 * Keeps up to kCapacity patterns in the order added and tests a name against each one with
 * case-blind WildMatch, stopping at the first match.
 */
#include "common/ExclusionList.h"

#include "common/FileHelpers.h"
#include "common/Strings.h"

namespace tx {

bool ExclusionList::Add(std::string_view pattern) {
    if (pattern.empty()) return true;
    if (patterns_.size() >= kCapacity) return false;
    patterns_.push_back(CutTo(pattern));
    return true;
}

bool ExclusionList::Matches(std::string_view name) const {
    for (const std::string& p : patterns_)
        if (WildMatch(p, name, false)) return true;
    return false;
}

}  // namespace tx
