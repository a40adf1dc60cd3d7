/*
 * Holds the HTTP assignment runner, which returns false and changes nothing.
 */
#include "http/HttpAssign.h"

namespace tx {

bool RunHttpAssignment(THttpAssignment&, uint8_t, TKeySet&) { return false; }

}  // namespace tx
