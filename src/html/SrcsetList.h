#pragma once
// The image candidates of a srcset attribute value ("a.png 1x, b.png
// 480w"): where each candidate's URL stands in the value, so it can be
// fetched and replaced while the descriptors stay as written. The value
// is read as browsers read it: candidates are separated by commas, a URL
// is a run of non-blank characters (commas at its end belong to the
// separator), its descriptors run to the next comma outside parentheses.
// An empty value, or one of blanks and commas, has no candidates.
#include <cstddef>
#include <string_view>
#include <vector>

namespace tx {

struct SrcsetCandidate {
    size_t urlBegin = 0, urlLength = 0;  // the URL within the value
};

std::vector<SrcsetCandidate> SrcsetCandidates(std::string_view value);

}  // namespace tx
