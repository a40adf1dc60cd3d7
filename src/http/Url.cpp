#include "http/Url.h"

#include "common/Strings.h"

namespace tx {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Lower(c);
    return out;
}

bool HasControlByte(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// "scheme:" at the start of a reference (RFC 3986 syntax); empty when there is none.
std::string SchemeOf(std::string_view text) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    for (size_t i = 0; i < colon; ++i) {
        char c = text[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && (i == 0 || !other)) return {};
    }
    return LowerCase(text.substr(0, colon));
}

// Fills host and port from "host[:port]"; false when it is not usable.
bool ParseAuthority(std::string_view authority, Url& url) {
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority, port;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
        }
    } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty() || HasControlByte(host) || host.find(' ') != std::string_view::npos) return false;
    url.host = LowerCase(host);
    url.port = 0;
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

}  // namespace

std::optional<Url> Url::Parse(std::string_view text) {
    if (HasControlByte(text)) return std::nullopt;
    std::string scheme = SchemeOf(text);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    std::string_view rest = text.substr(scheme.size() + 1);
    if (!StartsWith(rest, "//")) return std::nullopt;
    rest = rest.substr(2);
    size_t end = rest.find_first_of("/?#");
    Url url;
    url.scheme = scheme;
    if (!ParseAuthority(rest.substr(0, end), url)) return std::nullopt;
    SetPathQueryFragment(end == std::string_view::npos ? std::string_view() : rest.substr(end), url);
    if (url.path.empty()) url.path = "/";
    return url;
}

std::string Url::WithoutFragment() const {
    std::string out = scheme + "://" + host;
    if (port != 0) out += ":" + IntToText(port);
    out += path;
    if (hasQuery) out += "?" + query;
    return out;
}

std::string Url::ToString() const { return hasFragment ? WithoutFragment() + "#" + fragment : WithoutFragment(); }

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

uint16_t Url::EffectivePort(uint16_t defaultPort) const {
    if (port != 0) return port;
    return defaultPort != 0 ? defaultPort : SchemePort();
}

std::string Url::FileName() const { return path.substr(path.rfind('/') + 1); }

std::string RemoveDotSegments(std::string_view path) {
    // RFC 3986, 5.2.4, on an input buffer that shrinks from the front.
    std::string in(path), out;
    while (!in.empty()) {
        if (StartsWith(in, "../")) in.erase(0, 3);
        else if (StartsWith(in, "./")) in.erase(0, 2);
        else if (StartsWith(in, "/./")) in.erase(0, 2);
        else if (in == "/.") in = "/";
        else if (StartsWith(in, "/../") || in == "/..") {
            in = in == "/.." ? "/" : in.substr(3);
            size_t last = out.rfind('/');
            out.erase(last == std::string::npos ? 0 : last);
        } else if (in == "." || in == "..") in.clear();
        else {
            size_t next = in.find('/', 1);
            if (next == std::string::npos) next = in.size();
            out += in.substr(0, next);
            in.erase(0, next);
        }
    }
    return out;
}

std::optional<Url> Url::Resolve(std::string_view reference) const {
    if (HasControlByte(reference)) return std::nullopt;
    std::string named = SchemeOf(reference);
    if (!named.empty()) {
        if (named != "http" && named != "https") return std::nullopt;
        std::string_view rest = reference.substr(named.size() + 1);
        if (!StartsWith(rest, "//")) return std::nullopt;  // "http:x" names no server
        std::optional<Url> url = Parse(named + ":" + std::string(rest));
        if (url) url->path = RemoveDotSegments(url->path);
        return url;
    }
    Url target = *this;
    if (StartsWith(reference, "//")) return Resolve(scheme + ":" + std::string(reference));
    std::string_view rest = reference;
    bool fragmentOnly = StartsWith(rest, "#");
    if (fragmentOnly) {
        target.hasFragment = true;
        target.fragment = std::string(rest.substr(1));
        return target;
    }
    std::string oldPath = path;
    SetPathQueryFragment(rest, target);
    if (target.path.empty()) {
        target.path = oldPath;  // "?q" or "": the same document
        if (!target.hasQuery) {
            target.hasQuery = hasQuery;
            target.query = query;
        }
    } else if (target.path.front() == '/') {
        target.path = RemoveDotSegments(target.path);
    } else {
        target.path = RemoveDotSegments(oldPath.substr(0, oldPath.rfind('/') + 1) + target.path);
    }
    if (target.path.empty()) target.path = "/";
    return target;
}

}  // namespace tx
