#pragma once
// The known name a mistyped one was most likely meant to be: "LOCATON" for
// LOCATION, "HTPP" for HTTP, "TRE" for TREE. Used to point at the fix in
// the messages about a job file.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tx {

// The number of single-letter edits (insert, delete, replace, or swap two
// neighbours) that turn a into b, without regard to ASCII case.
size_t EditDistance(std::string_view a, std::string_view b);

// The name of `names` fewest edits away from word, when it is close enough
// to be a slip of the fingers (at most 2 edits, and fewer than half the
// word's letters); the first such name wins a tie. "" when none is.
std::string NearestName(std::string_view word, std::span<const std::string_view> names);

}  // namespace tx
