#pragma once
// File-name patterns an assignment does not want transferred.
#include <string>
#include <string_view>
#include <vector>

namespace tx {

class ExclusionList {
public:
    static constexpr size_t kCapacity = 100;
    void Init() { patterns_.clear(); }
    void Done() { patterns_.clear(); }
    // Stores the pattern as given (an empty one too); false when 100 are held.
    [[nodiscard]] bool Add(std::string_view pattern);
    // True when a pattern matches the name (no regard to case); an empty list matches nothing.
    bool Matches(std::string_view name) const;
    size_t Count() const { return patterns_.size(); }

private:
    std::vector<std::string> patterns_;
};

}  // namespace tx
