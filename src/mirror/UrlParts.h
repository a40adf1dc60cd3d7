#pragma once
// URLs taken apart and references resolved the way browsers resolve the
// links of a page (RFC 3986 section 5, with the leniencies browsers have
// for http: "\" taken as "/", "%2e" as a dot segment, blanks and line
// breaks around a link dropped). Only http and https URLs are resolved;
// every other scheme is left to the caller as it stands.
#include <optional>
#include <string>
#include <string_view>

namespace tx {

struct UrlParts {
    std::string scheme;  // lower case; empty for a relative reference
    bool hasAuthority = false;
    std::string host;  // as written
    std::string port;  // digits as written; empty when the URL names none
    std::string path;  // as written ("%xx" kept); absolute for a resolved http URL
    std::optional<std::string> query;     // without its "?"
    std::optional<std::string> fragment;  // without its "#"

    // "scheme://host[:port]path[?query][#fragment]" (or the reference as parsed).
    std::string ToString() const;
};

// Splits a URL or a relative reference. Never fails: any text is some reference.
UrlParts SplitUrl(std::string_view text);

// The scheme a link names ("mailto", "https", ...), lower case; empty for a
// relative reference.
std::string SchemeOf(std::string_view link);

// Removes "." and ".." segments (also written "%2e") from an absolute
// path, as browsers do for the links of a page; a ".." at the root
// stays at the root.
std::string NormalizeLinkPath(std::string_view path);

// Resolves a link against an absolute http or https base URL. Nothing when
// the link names another scheme than http and https (or such a URL without
// a host). A link without a scheme ("//host/x", "x") takes the base's.
bool IsWebScheme(std::string_view scheme);  // "http" or "https"
std::optional<UrlParts> ResolveHttpLink(const UrlParts& base, std::string_view link);

}  // namespace tx
