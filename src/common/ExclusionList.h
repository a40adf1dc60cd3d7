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
    // Stores the pattern as given; false when 100 are held. An empty
    // pattern (the piece between ";;" of an EXCLUDE list, or after a final
    // ";") is ignored, not stored: it would match every name.
    [[nodiscard]] bool Add(std::string_view pattern);
    // True when a pattern matches the name (no regard to case); an empty list matches nothing.
    bool Matches(std::string_view name) const;
    size_t Count() const { return patterns_.size(); }

private:
    std::vector<std::string> patterns_;
};

}  // namespace tx
