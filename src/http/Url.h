#pragma once
// An absolute http or https URL taken apart: scheme, host, port, path,
// query and fragment. Parse accepts "http://" and "https://" in any letter
// case, a host (a name, a
// dotted quad or "[...]"), an optional ":port", and a path, query and
// fragment as written; it refuses (nullopt) any other scheme, user
// information ("user@"), a port that is not a number of 1 to 65535, an
// empty host, and any control byte or blank in the host. Blanks and bytes
// above 127 in the path are kept and percent-encoded only in the request
// target. Resolve turns a reference found in an answer (a redirect's
// Location) into an absolute URL as browsers do, across the two schemes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tx {

struct Url {
    std::string scheme = "http";  // "http" or "https"
    std::string host;             // lower case
    uint16_t port = 0;            // 0: the URL names no port
    std::string path = "/";       // begins with "/"
    std::string query;            // without its "?"
    std::string fragment;         // without its "#"
    bool hasQuery = false;        // "?" was written (perhaps with nothing after it)
    bool hasFragment = false;     // "#" was written

    // nullopt for anything that is not an absolute http or https URL (see above).
    static std::optional<Url> Parse(std::string_view text);

    // "scheme://host[:port]/path[?query][#fragment]".
    std::string ToString() const;
    // The same without the fragment: what a request may name.
    std::string WithoutFragment() const;
    // Path and query as sent on the request line: never a fragment; blanks,
    // control bytes and bytes above 127 percent-encoded.
    std::string RequestTarget() const;
    // The port a connection uses: the URL's own, else defaultPort, else
    // the scheme's (80 for http, 443 for https).
    uint16_t EffectivePort(uint16_t defaultPort) const;
    // 80 for http, 443 for https.
    uint16_t SchemePort() const { return Secure() ? 443 : 80; }
    bool Secure() const { return scheme == "https"; }
    // The last segment of the path ("" for a path ending in "/").
    std::string FileName() const;

    // The reference resolved against this URL (dot segments removed, a path
    // that climbs above the root stays at the root); nullopt when the result
    // is not an http or https URL (another scheme, or a malformed authority).
    std::optional<Url> Resolve(std::string_view reference) const;
};

// "a/./b/../c" → "a/c", keeping a leading and a final "/".
std::string RemoveDotSegments(std::string_view path);

}  // namespace tx
