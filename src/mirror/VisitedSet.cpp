/*
 * Interns visit keys in an open-addressed hash table. Insert grows the table when needed and finds
 * the key's slot with SlotOf. For a new key it stores the text in texts_, appends the view to
 * keys_, and packs the hash's high half and id + 1 into the slot.
 */
#include "mirror/VisitedSet.h"

#include <functional>

namespace tx {

namespace {
// Slots hold id + 1 so that 0 can mark an empty slot.
constexpr uint64_t kIdMask = 0xFFFFFFFFu;
uint64_t HashPart(uint64_t hash) { return hash & ~kIdMask; }
}  // namespace

uint64_t VisitedSet::HashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

size_t VisitedSet::SlotOf(std::string_view key, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        uint64_t slot = slots_[i];
        if (slot == 0) return i;
        // Comparing the stored hash halves first skips most string comparisons.
        if (HashPart(slot) == HashPart(hash) && keys_[(slot & kIdMask) - 1] == key) return i;
    }
}

void VisitedSet::Grow() {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    const size_t mask = slots_.size() - 1;
    for (uint64_t slot : old) {
        if (slot == 0) continue;
        // A slot keeps only the hash's high half, while the index uses the low bits, so each key
        // is hashed again.
        size_t i = HashOf(keys_[(slot & kIdMask) - 1]) & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

std::pair<VisitedSet::Id, bool> VisitedSet::Insert(std::string_view key) {
    // Keeps the table at most half full, so probing always finds an empty slot: with 1024 slots,
    // the 513th key gives (513)*2 = 1026 > 1024 and doubles the table to 2048.
    if ((keys_.size() + 1) * 2 > slots_.size()) Grow();
    uint64_t hash = HashOf(key);
    size_t i = SlotOf(key, hash);
    if (slots_[i] != 0) return {static_cast<Id>((slots_[i] & kIdMask) - 1), false};
    Id id = static_cast<Id>(keys_.size());
    keys_.push_back(texts_.Add(key));
    slots_[i] = HashPart(hash) | (static_cast<uint64_t>(id) + 1);
    return {id, true};
}

std::optional<VisitedSet::Id> VisitedSet::Find(std::string_view key) const {
    // An empty table has no mask to probe with.
    if (slots_.empty()) return std::nullopt;
    size_t i = SlotOf(key, HashOf(key));
    if (slots_[i] == 0) return std::nullopt;
    return static_cast<Id>((slots_[i] & kIdMask) - 1);
}

}  // namespace tx
