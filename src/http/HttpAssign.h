#pragma once
// The HTTP assignment runner: fetches an assignment's URL into its
// location and, for HTML pages, follows and rewrites the links.
#include <cstdint>

#include "common/List.h"
#include "config/IniUnit.h"

namespace tx {

// True when the record's URL was fetched (or found current under IFMOD).
// Writes the stored URL and location back into the record.
bool RunHttpAssignment(THttpAssignment& record, uint8_t level, TKeySet& visited);

}  // namespace tx
