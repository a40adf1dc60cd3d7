#pragma once
// A growing set of 32-bit keys (the CRCs of visited URLs), kept in pages of
// 1024 keys that are allocated as they fill. Up to 65535 keys.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace tx {

class VisitedSet {
public:
    static constexpr uint32_t kPageKeys = 1024;
    static constexpr uint32_t kCapacity = 65535;

    void Init(bool addOnMiss);
    void Done();
    // True when the key is stored; a miss stores it when AddOnMiss is set
    // (and still answers false).
    bool Contains(uint32_t key);
    // Stores the key at the end, duplicates too; false when the set is full.
    bool Add(uint32_t key);
    bool ContainsString(std::string_view text);
    bool AddString(std::string_view text);
    uint32_t Count() const { return count_; }
    bool PageAllocated(uint32_t page) const { return page < pages_.size() && pages_[page] != nullptr; }

private:
    std::array<std::unique_ptr<uint32_t[]>, 64> pages_;
    uint32_t count_ = 0;
    bool addOnMiss_ = false;
};

}  // namespace tx
