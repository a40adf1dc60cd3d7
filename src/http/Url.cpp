/*
 * Parses, resolves and prints the absolute http and https URLs the program works with. Parse and
 * ParseAsTyped read a whole URL strictly; Resolve and ResolveLink read a reference against a base,
 * ResolveLink after CleanLink and dropping user information instead of refusing it. Parsed text
 * goes through ParseAuthority, SetPathQueryFragment and NormalisePath, giving a lowercase host,
 * port 0 when none is named, and a path starting with "/" without dot segments.
 */
#include "http/Url.h"

#include <vector>

#include "common/Strings.h"

namespace tx {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Lower(c);
    return out;
}

// Bytes are read unsigned, so 0x80 and above, as in UTF-8, never count; only 0x00 to 0x1F and 0x7F
// do.
bool HasControlByte(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSchemeChar(char c) { return IsAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }
bool IsWebScheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// How a text is read: as the robot is given URLs, or as pages write links.
enum class Reading : uint8_t {
    Strict,   // user information refused
    Lenient,  // user information dropped
};

// Fills host and port from "host[:port]"; false when it is not usable.
bool ParseAuthority(std::string_view authority, Url& url, Reading reading) {
    // The last "@" ends user information, so "a@b@host" leaves "host"; Strict refuses it, Lenient
    // drops it.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
        if (reading == Reading::Strict) return false;
        authority = authority.substr(at + 1);
    }
    std::string_view host = authority, port;
    // An IPv6 literal keeps its brackets, and only ":port" may follow the "]".
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
        }
    } else if (size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);  // a second ":" leaves no number there
    }
    if (host.empty() || HasControlByte(host) || host.find(' ') != std::string_view::npos) return false;
    url.host = LowerCase(host);
    url.port = 0;
    // An empty port, as in "host:", leaves port 0; at most five digits are read, so value cannot
    // overflow before the range check.
    if (!port.empty()) {
        if (port.size() > 5) return false;
        uint32_t value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<uint32_t>(c - '0');
        }
        if (value == 0 || value > 65535) return false;
        url.port = static_cast<uint16_t>(value);
    }
    return true;
}

// Splits "path?query#fragment" into the URL's fields.
void SetPathQueryFragment(std::string_view rest, Url& url) {
    url.hasFragment = false;
    url.fragment.clear();
    // The fragment is cut first: "/a#b?c" gives path "/a", no query and fragment "b?c".
    if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.hasFragment = true;
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    url.hasQuery = false;
    url.query.clear();
    if (size_t q = rest.find('?'); q != std::string_view::npos) {
        url.hasQuery = true;
        url.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    url.path = std::string(rest);
}

// The path as every URL holds it: "/" separators, no dot segments, never empty.
void NormalisePath(Url& url) {
    // Backslashes become slashes before dot segments are removed, so "/a\..\b" ends as "/b".
    for (char& c : url.path)
        if (c == '\\') c = '/';
    url.path = RemoveDotSegments(url.path);
    if (url.path.empty() || url.path.front() != '/') url.path.insert(0, "/");
}

// "//" already taken: the authority, path, query and fragment of an absolute URL.
std::optional<Url> ParseAfterSlashes(std::string_view scheme, std::string_view rest, Reading reading) {
    // With none of "/", "\", "?" or "#", all of rest is the authority and the path becomes "/".
    size_t end = rest.find_first_of("/\\?#");
    Url url;
    url.scheme = std::string(scheme);
    if (!ParseAuthority(rest.substr(0, end), url, reading)) return std::nullopt;
    SetPathQueryFragment(end == std::string_view::npos ? std::string_view() : rest.substr(end), url);
    NormalisePath(url);
    return url;
}

// What browsers drop from an http link: blanks and line breaks at both
// ends, tabs and line breaks inside; "\" stands for "/" before the query;
// other control bytes are percent-encoded.
std::string CleanLink(std::string_view link) {
    size_t b = 0, e = link.size();
    // Space and form feed are dropped only at the ends; tab, LF and CR are dropped anywhere.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (b < e && blank(link[b])) ++b;
    while (e > b && blank(link[e - 1])) --e;
    std::string out;
    out.reserve(e - b);
    bool inPath = true;
    for (size_t i = b; i < e; ++i) {
        char c = link[i];
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '?' || c == '#') inPath = false;
        // Other control bytes and DEL, such as an inner form feed, are percent-encoded, not
        // dropped.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) out += "%" + HexByte(static_cast<uint8_t>(c));
        else out += (inPath && c == '\\') ? '/' : c;
    }
    return out;
}

// A segment that is "." (1) or ".." (2), each dot also written "%2e"; else 0.
int DotCount(std::string_view segment) {
    // "." gives 1; "..", ".%2e" and "%2E%2E" give 2; "...", "a." and an empty segment give 0.
    int dots = 0;
    for (size_t i = 0; i < segment.size();) {
        if (segment[i] == '.') i += 1;
        else if (segment.size() - i >= 3 && segment[i] == '%' && segment[i + 1] == '2' && Lower(segment[i + 2]) == 'e')
            i += 3;
        else return 0;
        if (++dots > 2) return 0;  // "...": a name
    }
    return dots;
}

std::optional<Url> ResolveAgainst(const Url& base, std::string_view reference, Reading reading) {
    std::string scheme = SchemeOf(reference);
    if (!scheme.empty()) {
        // Any other scheme is refused, and so is "c:\x", which reads as scheme "c".
        if (!IsWebScheme(scheme)) return std::nullopt;
        std::string_view rest = reference.substr(scheme.size() + 1);
        if (StartsWith(rest, "//")) return ParseAfterSlashes(scheme, rest.substr(2), reading);
        // "http:x" names no server; pages mean the same document's scheme by it.
        if (reading == Reading::Strict || scheme != base.scheme) return std::nullopt;
        reference = rest;
    }
    if (StartsWith(reference, "//")) return ParseAfterSlashes(base.scheme, reference.substr(2), reading);
    Url target = base;
    // Keeps the base's path and query, replacing only the fragment, with no normalising.
    if (StartsWith(reference, "#")) {
        target.hasFragment = true;
        target.fragment = std::string(reference.substr(1));
        return target;
    }
    SetPathQueryFragment(reference, target);
    if (target.path.empty()) {
        target.path = base.path;  // "?q" or "": the same document
        if (!target.hasQuery) {
            target.hasQuery = base.hasQuery;
            target.query = base.query;
        }
    } else if (target.path.front() != '/' && target.path.front() != '\\') {
        // Merging keeps the base path through its last "/": base "/a/b" and "c" give "/a/c".
        target.path = base.path.substr(0, base.path.rfind('/') + 1) + target.path;
    }
    NormalisePath(target);
    return target;
}

}  // namespace

// Starts with a letter and stops at a ":" before any "/", "?" or "#", lowercased: "Mailto:x" gives
// "mailto", while "a/b:c" and "1x:y" give nothing.
std::string SchemeOf(std::string_view reference) {
    std::string_view head = reference.substr(0, reference.find_first_of("/?#"));
    if (head.empty() || !IsAlpha(head[0])) return {};
    for (size_t i = 1; i < head.size(); ++i) {
        if (head[i] == ':') return LowerCase(head.substr(0, i));
        if (!IsSchemeChar(head[i])) return {};
    }
    return {};
}

std::string RemoveDotSegments(std::string_view path) {
    if (path.empty()) return {};
    const bool absolute = path.front() == '/';
    std::vector<std::string_view> kept;
    bool endsInFolder = false;
    size_t pos = absolute ? 1 : 0;
    while (true) {
        size_t slash = path.find('/', pos);
        std::string_view segment = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        const bool last = slash == std::string_view::npos;
        // Example: "/a/b/../c/./d" gives "/a/c/d"; empty segments from "//" are kept as names; a
        // final "." or ".." leaves a folder, so "/a/b/.." gives "/a/".
        switch (DotCount(segment)) {
            case 1: endsInFolder = last; break;
            case 2:
                if (!kept.empty()) kept.pop_back();  // ".." at the root stays there
                endsInFolder = last;
                break;
            default:
                kept.push_back(segment);
                endsInFolder = false;
                break;
        }
        if (last) break;
        pos = slash + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    // The slash is never doubled: "/.." gives "/", and a relative ".." gives an empty string.
    if (endsInFolder && !out.empty() && out.back() != '/') out += '/';
    return out;
}

std::optional<Url> Url::Parse(std::string_view text) {
    // The "//" is required, so "http:x" is refused here though ResolveLink may accept it.
    if (HasControlByte(text)) return std::nullopt;
    std::string scheme = SchemeOf(text);
    if (!IsWebScheme(scheme)) return std::nullopt;
    std::string_view rest = text.substr(scheme.size() + 1);
    if (!StartsWith(rest, "//")) return std::nullopt;
    return ParseAfterSlashes(scheme, rest.substr(2), Reading::Strict);
}

std::optional<Url> Url::ParseAsTyped(std::string_view text) {
    if (text.find("://") == std::string_view::npos) return Parse("http://" + std::string(text));
    return Parse(text);
}

std::string Url::WithoutFragment() const {
    // Port 0 prints no port; a present but empty query still prints its "?".
    std::string out = scheme + "://" + host;
    if (port != 0) out += ":" + IntToText(port);
    out += path;
    if (hasQuery) out += "?" + query;
    return out;
}

std::string Url::ToString() const { return hasFragment ? WithoutFragment() + "#" + fragment : WithoutFragment(); }

Url Url::WithoutQuery() const {
    Url out = *this;
    out.query.clear();
    out.fragment.clear();
    out.hasQuery = out.hasFragment = false;
    return out;
}

// Never holds the fragment; blanks, control bytes and bytes from 0x7F up become %XX, and an
// existing "%" stays as written.
std::string Url::RequestTarget() const {
    std::string raw = hasQuery ? path + "?" + query : path;
    std::string out;
    out.reserve(raw.size());
    for (unsigned char c : raw) {
        if (c <= 0x20 || c >= 0x7F) out += "%" + HexByte(c);
        else out += static_cast<char>(c);
    }
    return out;
}

// The URL's own port wins, then a nonzero defaultPort, then SchemePort.
uint16_t Url::EffectivePort(uint16_t defaultPort) const {
    if (port != 0) return port;
    return defaultPort != 0 ? defaultPort : SchemePort();
}

std::string Url::FileName() const { return path.substr(path.rfind('/') + 1); }

std::optional<Url> Url::Resolve(std::string_view reference) const {
    // Control bytes are refused outright here; ResolveLink instead removes or encodes them through
    // CleanLink.
    if (HasControlByte(reference)) return std::nullopt;
    return ResolveAgainst(*this, reference, Reading::Strict);
}

std::optional<Url> Url::ResolveLink(std::string_view link) const {
    return ResolveAgainst(*this, CleanLink(link), Reading::Lenient);
}

}  // namespace tx
