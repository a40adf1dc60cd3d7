#pragma once
// The URLs a crawl has begun to fetch, by their visit key. Lookups take
// constant time whatever the size, and the keys themselves are kept, so
// two different URLs can never be taken for one.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tx {

class VisitedSet {
public:
    // True when the key was new and is now held; false when it was there.
    bool Add(std::string_view key) { return keys_.emplace(key).second; }
    bool Contains(std::string_view key) const { return keys_.count(std::string(key)) != 0; }
    size_t Count() const { return keys_.size(); }

private:
    std::unordered_set<std::string> keys_;
};

}  // namespace tx
