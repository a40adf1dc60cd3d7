#include "mirror/VisitedSet.h"

#include "common/Crc32.h"

namespace tx {

void VisitedSet::Init(bool addOnMiss) {
    Done();
    addOnMiss_ = addOnMiss;
}

void VisitedSet::Done() {
    for (auto& p : pages_) p.reset();
    count_ = 0;
}

bool VisitedSet::Contains(uint32_t key) {
    for (uint32_t i = 0; i < count_; ++i)
        if (pages_[i / kPageKeys][i % kPageKeys] == key) return true;
    if (addOnMiss_) (void)Add(key);
    return false;
}

bool VisitedSet::Add(uint32_t key) {
    if (count_ >= kCapacity) return false;
    uint32_t page = count_ / kPageKeys;
    if (!pages_[page]) pages_[page] = std::make_unique<uint32_t[]>(kPageKeys);
    pages_[page][count_ % kPageKeys] = key;
    ++count_;
    return true;
}

bool VisitedSet::ContainsString(std::string_view text) {
    return Contains(static_cast<uint32_t>(Crc32OfString(text)));
}

bool VisitedSet::AddString(std::string_view text) { return Add(static_cast<uint32_t>(Crc32OfString(text))); }

}  // namespace tx
