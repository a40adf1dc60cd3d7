#pragma once
// The HTTP assignment runner: fetches an assignment's URL into its location
// and, for HTML pages, follows the SRC and HREF links within the level
// bound, breadth-first, each URL once, each stored at the one place
// LinkPlan gives it; with TRANSLATE the pages are rewritten at the end so
// that every link to a file of the mirror opens it. A page to be rewritten
// is kept as the server sent it beside the page (KeptOriginalName), so a
// repeat run parses what the server sent and rewrites it the same way.
#include "job/JobFile.h"
#include "mirror/LocationGuard.h"
#include "mirror/VisitedSet.h"
#include "report/Reporter.h"

namespace tx {

// Runs one [HTTP] assignment. True when its URL was stored (or found
// current under IFMOD). visited is shared by the job's assignments: a URL
// is fetched once per job and location. Without IFMOD the location is
// emptied only once the start URL has answered 200, just before its body is
// stored, and never when the guard finds a file of keep inside it (the job
// log then says why).
bool RunHttpAssignment(const HttpAssignment& assignment, const JobSettings& settings, Reporter& reporter,
                       VisitedSet& visited, const ProtectedPaths& keep);

}  // namespace tx
