#pragma once
// The URLs a crawl has begun to fetch, by their visit key, each key held
// once: its text sits in a TextStore and the key is known afterwards by a
// small number, its id (0, 1, 2 ... in the order keys were added), so the
// crawl's other records of a URL cost a few bytes each. Look-ups take
// constant time whatever the size, and the keys themselves are compared, so
// two different URLs can never be taken for one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/TextStore.h"

namespace tx {

class VisitedSet {
public:
    using Id = uint32_t;

    // The key's id, and true when the key was new and is now held.
    std::pair<Id, bool> Insert(std::string_view key);
    // True when the key was new and is now held; false when it was there.
    bool Add(std::string_view key) { return Insert(key).second; }
    std::optional<Id> Find(std::string_view key) const;
    bool Contains(std::string_view key) const { return Find(key).has_value(); }
    // The key of an id Insert gave.
    std::string_view Key(Id id) const { return keys_[id]; }
    size_t Count() const { return keys_.size(); }

private:
    static uint64_t HashOf(std::string_view key);
    // The slot holding key, or the empty slot where it would go.
    size_t SlotOf(std::string_view key, uint64_t hash) const;
    void Grow();

    TextStore texts_;
    std::vector<std::string_view> keys_;  // by id
    // Open addressing, a power of two long, at most half full: each slot
    // holds 0 (empty) or the high half of the key's hash and its id + 1.
    std::vector<uint64_t> slots_;
};

}  // namespace tx
