#pragma once
// Where the HTTP client's tests store bodies: below a folder of the test,
// through a folder handle that the placement opens (and makes) once and
// keeps while it lives.
#include <string>

#include "http/HttpClient.h"

namespace txtest {

// Every body goes to name below folder.
tx::BodyPlacement PlaceBelow(const std::string& folder, const std::string& name);
// Every body goes to the file at path (below its parent folder).
tx::BodyPlacement PlaceAtPath(const std::string& path);
// Each body goes below folder under the name its final URL gives it
// (HttpClient::LocalNameFor).
tx::BodyPlacement PlaceNamedBelow(const std::string& folder);

}  // namespace txtest
