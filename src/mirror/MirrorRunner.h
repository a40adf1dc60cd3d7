#pragma once
// The HTTP assignment runner: fetches an assignment's URL into its location
// and, for HTML pages, follows the SRC and HREF links within the level
// bound, storing other servers below a directory named by the CRC-32 of
// their host, and (with TRANSLATE) rewrites the links of the stored pages.
#include "job/JobFile.h"
#include "mirror/VisitedSet.h"
#include "report/Reporter.h"

namespace tx {

// Runs one [HTTP] assignment. True when its URL was fetched (or found
// current under IFMOD). visited is shared by the job's assignments, so a
// URL is fetched once per job. Links that would be stored above the
// assignment's location, or whose URL or folder does not fit the
// 80-character fields, are not followed.
bool RunHttpAssignment(const HttpAssignment& assignment, const JobSettings& settings, Reporter& reporter,
                       VisitedSet& visited);

}  // namespace tx
