/*
 * Splits URL text into its parts and resolves a page's links against the page's own http or https
 * URL. SplitUrl peels the fragment, then the query, then a scheme and an authority off the text,
 * and never fails. ResolveHttpLink cleans the link as browsers do, splits it, and builds the
 * target from it and the base. NormalizeLinkPath removes the dot segments from each path built
 * from the link, and ToString joins the parts back together.
 */
#include "mirror/UrlParts.h"

#include <vector>

#include "common/Strings.h"

namespace tx {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSchemeChar(char c) { return IsAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// The length of a scheme with its ":" at the start of text; 0 when none.
size_t SchemeLength(std::string_view text) {
    // A scheme starts with a letter and runs to the first ":". Any other character before the
    // colon, or no colon at all, means there is none. Example: "mailto:x" gives 7, "a/b:c" gives
    // 0.
    if (text.empty() || !IsAlpha(text[0])) return 0;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == ':') return i + 1;
        if (!IsSchemeChar(text[i])) return 0;
    }
    return 0;
}

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// A segment that is "." or "..", also written with "%2e".
int DotCount(std::string_view seg) {
    // Lower-casing lets "%2E" count as a dot as well as "%2e".
    std::string s = LowerCase(seg);
    if (s == "." || s == "%2e") return 1;
    if (s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e") return 2;
    return 0;
}

// What browsers drop from an http link: blanks and line breaks at both
// ends, tabs and line breaks inside; "\" stands for "/" before the query.
std::string CleanHttpLink(std::string_view link) {
    size_t b = 0, e = link.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (b < e && blank(link[b])) ++b;
    while (e > b && blank(link[e - 1])) --e;
    std::string out;
    bool inPath = true;
    for (size_t i = b; i < e; ++i) {
        char c = link[i];
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '?' || c == '#') inPath = false;
        out += (inPath && c == '\\') ? '/' : c;
    }
    return out;
}

}  // namespace

std::string UrlParts::ToString() const {
    std::string out;
    if (!scheme.empty()) out += scheme + ":";
    if (hasAuthority) out += "//" + host + (port.empty() ? "" : ":" + port);
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

UrlParts SplitUrl(std::string_view text) {
    UrlParts u;
    std::string_view rest = text;
    // The fragment is split off first, so a "?" after "#" belongs to the fragment. The query comes
    // next, so a ":" or "//" inside it is never read as a scheme or authority.
    size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        u.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        u.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    size_t schemeLength = SchemeLength(rest);
    if (schemeLength > 0) {
        u.scheme = LowerCase(rest.substr(0, schemeLength - 1));
        rest = rest.substr(schemeLength);
    }
    if (StartsWith(rest, "//")) {
        u.hasAuthority = true;
        rest = rest.substr(2);
        size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // Everything up to the last "@" is dropped. A colon starts a port only when no "]" follows
        // it, so an IPv6 literal keeps its colons. Example: "u@[::1]:8080" gives host "[::1]" and
        // port "8080".
        size_t at = authority.rfind('@');
        if (at != std::string_view::npos) authority = authority.substr(at + 1);
        size_t colon = authority.rfind(':');
        if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
            u.port = std::string(authority.substr(colon + 1));
            authority = authority.substr(0, colon);
        }
        u.host = std::string(authority);
    }
    u.path = std::string(rest);
    return u;
}

std::string SchemeOf(std::string_view link) {
    // Only the text before the first "/", "?" or "#" is searched, so "a/b:c" has no scheme.
    size_t n = SchemeLength(link.substr(0, link.find_first_of("/?#")));
    return n ? LowerCase(link.substr(0, n - 1)) : std::string();
}

// Splits on "/" after one leading slash. "." is dropped, ".." removes the last kept segment (none
// at the root), and a dot segment at the end leaves a trailing "/". Example: "/a/b/../c/." gives
// "/a/c/", and "/.." gives "/".
std::string NormalizeLinkPath(std::string_view path) {
    std::vector<std::string> out;
    std::string rest(path);
    bool endsFolder = false;
    if (StartsWith(rest, "/")) rest.erase(0, 1);
    while (true) {
        size_t slash = rest.find('/');
        std::string seg = rest.substr(0, slash);
        bool last = slash == std::string::npos;
        int dots = DotCount(seg);
        if (dots == 1) {
            endsFolder = last;
        } else if (dots == 2) {
            if (!out.empty()) out.pop_back();
            endsFolder = last;
        } else {
            out.push_back(seg);
            endsFolder = false;
        }
        if (last) break;
        rest.erase(0, slash + 1);
    }
    std::string result;
    for (const std::string& seg : out) result += "/" + seg;
    if (endsFolder || result.empty()) result += "/";
    return result;
}

bool IsWebScheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

std::optional<UrlParts> ResolveHttpLink(const UrlParts& base, std::string_view link) {
    std::string clean = CleanHttpLink(link);
    UrlParts ref = SplitUrl(clean);
    if (!ref.scheme.empty()) {
        if (!IsWebScheme(ref.scheme)) return std::nullopt;
        if (!ref.hasAuthority) {  // "http:page.html" is relative to a page of the same scheme
            if (ref.scheme != base.scheme) return std::nullopt;
            ref.scheme.clear();
        }
    }
    UrlParts t;
    t.scheme = ref.scheme.empty() ? base.scheme : ref.scheme;
    t.hasAuthority = true;
    t.fragment = ref.fragment;
    if (ref.hasAuthority) {
        if (ref.host.empty()) return std::nullopt;
        t.host = ref.host;
        t.port = ref.port;
        t.path = NormalizeLinkPath(ref.path.empty() ? "/" : ref.path);
        t.query = ref.query;
        return t;
    }
    t.host = base.host;
    t.port = base.port;
    // A link of only a query or fragment keeps the base's path, and the base's query unless it
    // gives its own. Example: base /a/b?x with "#f" gives /a/b?x#f.
    if (ref.path.empty()) {
        t.path = base.path;
        t.query = ref.query ? ref.query : base.query;
    } else {
        if (StartsWith(ref.path, "/")) {
            t.path = NormalizeLinkPath(ref.path);
        } else {
            // A relative path replaces the base's last segment: base /a/b.html with "c/d.html"
            // gives /a/c/d.html. A base path without any "/" merges from "/".
            std::string merged = base.path.substr(0, base.path.rfind('/') + 1);
            if (merged.empty()) merged = "/";
            t.path = NormalizeLinkPath(merged + ref.path);
        }
        t.query = ref.query;
    }
    return t;
}

}  // namespace tx
