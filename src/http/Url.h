#pragma once
// An absolute http or https URL taken apart once: scheme, host, port, path,
// query and fragment, normalised. Every URL the robot fetches, places or
// writes back is one of these values.
//
// Reading a URL the robot is given (the job file, a redirect's Location):
// Parse accepts "http://" and "https://" in any letter case, a host (a
// name, a dotted quad or "[...]"), an optional ":port", and a path, query
// and fragment as written; it refuses (nullopt) any other scheme, user
// information ("user@"), a port that is not a number of 1 to 65535, an empty
// host, a host with a ":" outside "[...]" or a blank, and any control byte.
// Resolve turns a reference found in an answer (a redirect's Location) into
// an absolute URL (RFC 3986, section 5), across the two schemes, with the
// same checks.
//
// Reading a link as pages write it: ResolveLink is as lenient as browsers
// are with the links of a page: blanks and line breaks around it are
// dropped, tabs and line breaks inside it too, "\" before the query is "/",
// user information is dropped, and "http:page.html" is relative to a page
// of the same scheme.
//
// Normalisation, whichever way a URL came: the scheme and host in lower
// case; in the path "\" is "/" and the dot segments are removed, "%2e" (any
// case) counting as a dot as browsers count it; a path that climbs above
// the root stays at the root; an empty path is "/". Blanks and bytes above
// 127 in the path are kept and percent-encoded only in the request target.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tx {

struct Url {
    std::string scheme = "http";  // "http" or "https"
    std::string host;             // lower case
    uint16_t port = 0;            // 0: the URL names no port
    std::string path = "/";       // begins with "/", no dot segments
    std::string query;            // without its "?"
    std::string fragment;         // without its "#"
    bool hasQuery = false;        // "?" was written (perhaps with nothing after it)
    bool hasFragment = false;     // "#" was written

    // nullopt for anything that is not an absolute http or https URL (see above).
    static std::optional<Url> Parse(std::string_view text);
    // As Parse, but a text without "://" is taken as http ("h/x.html" is
    // "http://h/x.html"), as users write URLs in a job file.
    static std::optional<Url> ParseAsTyped(std::string_view text);

    // "scheme://host[:port]/path[?query][#fragment]".
    std::string ToString() const;
    // The same without the fragment: what a request may name.
    std::string WithoutFragment() const;
    // The URL without query and fragment.
    Url WithoutQuery() const;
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

    // A reference from an answer resolved against this URL; nullopt when
    // the result is not an http or https URL (another scheme, "http:x", a
    // malformed authority, a control byte).
    std::optional<Url> Resolve(std::string_view reference) const;
    // A link as a page (or stylesheet) at this URL writes it, resolved the
    // lenient way browsers resolve links; nullopt for links to other
    // schemes (mail, ftp, data, javascript ...) and for a host or port that
    // is no host or port.
    std::optional<Url> ResolveLink(std::string_view link) const;

    bool operator==(const Url&) const = default;
};

// The scheme a reference names ("mailto", "https", ...), lower case; empty
// for a relative reference.
std::string SchemeOf(std::string_view reference);

// "a/./b/../c" → "a/c", keeping a leading and a final "/"; "%2e" counts as
// a dot; ".." at the root stays at the root.
std::string RemoveDotSegments(std::string_view path);

}  // namespace tx
