#include "http/UserAgent.h"

namespace tx {

// TOVALEX_VERSION is the project's version, given by the build.
std::string DefaultUserAgent() { return std::string("Tovalex/") + TOVALEX_VERSION; }

}  // namespace tx
