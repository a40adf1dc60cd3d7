/*
 * Builds body placements for the HTTP client tests. Each one opens its DestinationFolder once and
 * captures it by shared pointer, so the folder handle lives as long as any copy of the returned
 * callable.
 */
#include "support/BodyPlacements.h"

#include <memory>

#include "platform/DestinationFolder.h"

namespace txtest {

tx::BodyPlacement PlaceBelow(const std::string& folder, const std::string& name) {
    auto below = std::make_shared<platform::DestinationFolder>(folder, true);
    return [below, name](const tx::Url&, const tx::HttpHeader&) {
        return std::optional<tx::BodyTarget>(tx::BodyTarget{below.get(), name, {}});
    };
}

tx::BodyPlacement PlaceAtPath(const std::string& path) {
    // Splits at the last slash: "a/b/c.txt" gives folder "a/b" and name "c.txt".
    const size_t slash = path.rfind('/');
    return PlaceBelow(path.substr(0, slash), path.substr(slash + 1));
}

tx::BodyPlacement PlaceNamedBelow(const std::string& folder) {
    auto below = std::make_shared<platform::DestinationFolder>(folder, true);
    return [below](const tx::Url& finalUrl, const tx::HttpHeader&) {
        return std::optional<tx::BodyTarget>(tx::BodyTarget{below.get(), tx::HttpClient::LocalNameFor(finalUrl), {}});
    };
}

}  // namespace txtest
