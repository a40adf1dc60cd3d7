#include "mirror/LinkPlan.h"

#include <vector>

#include "common/Crc32.h"
#include "common/Strings.h"
#include "http/HttpClient.h"

namespace tx {
namespace {

// Names ending in this (any case, then any number of "_") are the crawl's own.
constexpr std::string_view kOwnSuffix = "~TOVALEX";

bool EndsInOwnSuffix(std::string_view name) {
    size_t end = name.size();
    while (end > 0 && name[end - 1] == '_') --end;
    return EndsWith(UpperCase(name.substr(0, end)), kOwnSuffix);
}

// The decoded name of one path segment, kept apart from the crawl's own names.
std::string SegmentName(std::string_view segment) {
    std::string name = HttpClient::DecodeName(segment);
    if (EndsInOwnSuffix(name)) name += '_';
    return name;
}

std::vector<std::string> Segments(std::string_view path) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > pos) out.emplace_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    return out;
}

uint16_t EffectivePort(const UrlParts& url, uint16_t defaultPort) {
    int32_t port = 0;
    if (url.port.empty() || !ParseInt(url.port, port) || port <= 0 || port > 65535) return defaultPort;
    return static_cast<uint16_t>(port);
}

// A relative path's segment as a browser must see it to open the file.
std::string EncodeSegment(std::string_view name) {
    std::string out;
    for (unsigned char c : name) {
        if (c <= 0x20 || c == 0x7F || c == '%' || c == '#' || c == '?' || c == '"') out += "%" + HexByte(c);
        else out += static_cast<char>(c);
    }
    return out;
}

// The text as an attribute value: "&" and the double quote as references.
std::string EncodeAttribute(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// The path of `file` relative to the folder of `fromFile`.
std::string RelativePath(const std::string& fromFile, const std::string& file) {
    std::vector<std::string> from = Segments(fromFile), to = Segments(file);
    if (!from.empty()) from.pop_back();  // the page's own name
    size_t common = 0;
    while (common < from.size() && common + 1 < to.size() && UpperCase(from[common]) == UpperCase(to[common]))
        ++common;
    std::string out;
    for (size_t i = common; i < from.size(); ++i) out += "../";
    for (size_t i = common; i < to.size(); ++i) out += EncodeSegment(to[i]) + (i + 1 < to.size() ? "/" : "");
    // A first segment with ":" would read as a scheme.
    if (out.find(':') != std::string::npos && out.find(':') < out.find('/')) out = "./" + out;
    return out;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

CrawlScope CrawlScope::Of(const HttpAssignment& assignment) {
    CrawlScope scope;
    std::string url = assignment.Url;
    if (SchemeOf(url) != "http") url = "http://" + url;
    scope.start = SplitUrl(url);
    scope.start.path = NormalizeLinkPath(scope.start.path.empty() ? "/" : scope.start.path);
    scope.location = assignment.Location;
    ReplaceChars(scope.location, "\\", '/');
    if (!scope.location.empty() && scope.location.back() != '/') scope.location += '/';
    scope.port = assignment.Port;
    return scope;
}

std::optional<UrlPlace> PlaceUrl(std::string_view absoluteUrl, const CrawlScope& scope, const CrawlRecord& record) {
    UrlParts url = SplitUrl(absoluteUrl);
    if (url.scheme != "http" || !url.hasAuthority || url.host.empty()) return std::nullopt;
    url.path = NormalizeLinkPath(url.path.empty() ? "/" : url.path);
    return PlaceUrl(url, scope, record);
}

std::optional<UrlPlace> PlaceUrl(const UrlParts& url, const CrawlScope& scope, const CrawlRecord& record) {
    if (url.host.empty()) return std::nullopt;
    UrlPlace place;
    place.requestUrl = "http://" + url.host + (url.port.empty() ? "" : ":" + url.port) + url.path;
    uint16_t port = EffectivePort(url, scope.port);
    std::vector<std::string> names;
    for (const std::string& seg : Segments(url.path)) names.push_back(SegmentName(seg));
    bool folder = EndsWith(url.path, "/");

    place.visitKey = "HTTP://" + UpperCase(url.host) + ":" + std::to_string(port);
    for (const std::string& n : names) place.visitKey += "/" + UpperCase(n);
    if (folder) place.visitKey += "/";
    if (names.empty() && !folder) place.visitKey += "/";

    // Below the start URL's folder on the assignment's server, the mirror
    // is that folder's tree; anything else keeps its whole path below the
    // folder of its host.
    std::vector<std::string> startFolder;
    for (const std::string& seg : Segments(scope.start.path)) startFolder.push_back(SegmentName(seg));
    if (!EndsWith(scope.start.path, "/") && !startFolder.empty()) startFolder.pop_back();
    bool sameServer = UpperCase(url.host) == UpperCase(scope.start.host) && port == EffectivePort(scope.start, scope.port);
    bool below = sameServer && names.size() >= startFolder.size() + (folder ? 0 : 1);
    for (size_t i = 0; below && i < startFolder.size(); ++i) below = UpperCase(names[i]) == UpperCase(startFolder[i]);

    std::string local = scope.location;
    std::vector<std::string> rest;
    if (below) {
        rest.assign(names.begin() + static_cast<std::ptrdiff_t>(startFolder.size()), names.end());
    } else {
        std::string hostName = UpperCase(url.host);
        if (!url.port.empty() && port != scope.port) hostName += ":" + std::to_string(port);
        local += HexLong(static_cast<uint32_t>(Crc32OfString(hostName))) + "/";
        rest = names;
    }
    for (size_t i = 0; i < rest.size(); ++i) local += rest[i] + (i + 1 < rest.size() || folder ? "/" : "");
    if (folder) local += names.empty() ? "index.html" : names.back() + ".html";
    place.localFile = local;

    auto elsewhere = record.placedAt.find(place.visitKey);
    if (elsewhere != record.placedAt.end()) place.localFile = elsewhere->second;
    return place;
}

LinkPlan PlanLink(std::string_view pageUrl, std::string_view attributeValue, const CrawlScope& scope,
                  const CrawlRecord& record) {
    LinkPlan plan;
    plan.textInMirror = plan.textOtherwise = std::string(attributeValue);
    std::string link = DecodeCharacterReferences(attributeValue);
    size_t first = link.find_first_not_of(" \t\n\r\f");
    if (first == std::string::npos || link[first] == '#') return plan;  // empty, or an in-page anchor
    UrlParts base = SplitUrl(pageUrl);
    if (base.scheme != "http" || base.host.empty()) return plan;
    base.path = NormalizeLinkPath(base.path.empty() ? "/" : base.path);
    std::optional<UrlParts> resolved = ResolveHttpLink(base, link);
    if (!resolved) return plan;  // another scheme: mail, ftp, https, data, javascript ...
    std::optional<UrlPlace> target = PlaceUrl(*resolved, scope, record);
    std::optional<UrlPlace> page = PlaceUrl(base, scope, record);
    if (!target || !page) return plan;

    plan.textOtherwise = EncodeAttribute(resolved->ToString());
    std::string relative = RelativePath(page->localFile, target->localFile);
    if (resolved->fragment) relative += "#" + *resolved->fragment;
    plan.textInMirror = EncodeAttribute(relative);
    plan.target = std::move(target);
    return plan;
}

std::string KeptOriginalName(std::string_view pageFile) { return std::string(pageFile) + ".orig~tovalex"; }
std::string RewriteCopyName(std::string_view pageFile) { return std::string(pageFile) + ".copy~tovalex"; }

std::string DecodeCharacterReferences(std::string_view value) {
    static const struct { std::string_view name; char c; } kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    size_t i = 0;
    while (i < value.size()) {
        size_t semi = value[i] == '&' ? value.find(';', i) : std::string_view::npos;
        if (semi == std::string_view::npos || semi - i > 10) {
            out += value[i++];
            continue;
        }
        std::string_view ref = value.substr(i + 1, semi - i - 1);
        bool done = false;
        if (StartsWith(ref, "#")) {
            bool hex = ref.size() > 1 && (ref[1] == 'x' || ref[1] == 'X');
            std::string_view digits = ref.substr(hex ? 2 : 1);
            uint32_t cp = 0;
            bool ok = !digits.empty();
            for (char c : digits) {
                int d = hex ? HexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
                if (d < 0) ok = false;
                else cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
                if (cp > 0x10FFFF) ok = false;
            }
            if (ok && cp != 0) {
                AppendUtf8(out, cp);
                done = true;
            }
        } else {
            for (const auto& named : kNamed)
                if (ref == named.name) {
                    out += named.c;
                    done = true;
                }
        }
        if (done) i = semi + 1;
        else out += value[i++];
    }
    return out;
}

}  // namespace tx
