#pragma once
// The HTTP assignment runner: fetches an assignment's URL into its location
// and, for HTML pages, follows the SRC and HREF links within the level
// bound, storing other servers below a directory named by the CRC-32 of
// their host, and (with TRANSLATE) rewrites the links of the stored pages.
#include <cstdint>

#include "mirror/VisitedSet.h"
#include "job/JobFile.h"

namespace tx {

// True when the record's URL was fetched (or found current under IFMOD).
// Writes the stored URL and location back into the record. Links that
// would be stored above the assignment's location, or whose URL or folder
// does not fit the 80-character fields, are not followed.
bool RunHttpAssignment(HttpAssignment& record, uint8_t level, VisitedSet& visited);

}  // namespace tx
