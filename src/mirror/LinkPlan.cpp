/*
 * Decides, for one link of a stored page, the URL to fetch, its local file and the text written
 * back, using only the scope and the crawl's record. PlanLink decodes and resolves the link, then
 * drops other schemes, anchors and servers HOSTS does not follow. It then places the URL with
 * PlaceUrl and builds the relative text through MirrorText, RelativePath and EncodeSegment.
 * CrawlScope::Of builds the scope once, and MoveStartServer may change its start server after the
 * start URL's redirect. CrawlRecord.placedAt overrides any place PlaceUrl computes.
 */
#include "mirror/LinkPlan.h"

#include <vector>

#include "common/Crc32.h"
#include "common/Strings.h"
#include "http/HttpClient.h"
#include "platform/FileSink.h"

namespace tx {
namespace {

// True for the names the crawl keeps for itself (in any case, followed by
// any number of "_"): its state folder, the temporary files of the file
// sink, and what earlier versions kept beside the pages ("~TOVALEX" at the
// end), which a run takes over.
bool IsOwnName(std::string_view name) {
    // Trailing "_" are stripped first, so SegmentName's extra "_" keeps names distinct: ".tovalex"
    // becomes ".tovalex_", and ".tovalex_" becomes ".tovalex__".
    size_t end = name.size();
    while (end > 0 && name[end - 1] == '_') --end;
    const std::string upper = UpperCase(name.substr(0, end));
    return upper == UpperCase(kStateFolder) || EndsWith(upper, "~TOVALEX") ||
           platform::IsTemporaryFileName(name.substr(0, end));
}

// The decoded name of one path segment, kept apart from the crawl's own names.
std::string SegmentName(std::string_view segment) {
    std::string name = HttpClient::DecodeName(segment);
    if (IsOwnName(name)) name += '_';
    return name;
}

std::vector<std::string> Segments(std::string_view path) {
    std::vector<std::string> out;
    size_t pos = 0;
    // Empty pieces are skipped, so "a//b/" gives {"a","b"}; the loop ends when pos passes size()
    // after the last piece.
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > pos) out.emplace_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    return out;
}

// The port of a URL's server when its URL names none.
uint16_t ImpliedPort(const Url& url, const CrawlScope& scope) {
    // PORT belongs to the start server as written in the job (portScheme, portHost), not to where
    // MoveStartServer moved it.
    bool portServer = url.scheme == scope.portScheme && url.host == scope.portHost;
    if (portServer && scope.port != 0) return scope.port;
    return url.scheme == "https" ? 443 : 80;
}

// A relative path's segment as a browser must see it to open the file.
std::string EncodeSegment(std::string_view name, LinkSyntax syntax) {
    // Bytes up to 0x20, 0x7F and the listed characters become "%" and HexByte of the byte; any
    // other byte, including non-ASCII, is copied as it is.
    std::string_view special = syntax == LinkSyntax::Embedded ? "%#?\",()'\\" : "%#?\"";
    std::string out;
    for (unsigned char c : name) {
        if (c <= 0x20 || c == 0x7F || special.find(static_cast<char>(c)) != std::string_view::npos)
            out += "%" + HexByte(c);
        else out += static_cast<char>(c);
    }
    return out;
}

// The path of `file` relative to the folder of `fromFile`.
std::string RelativePath(const std::string& fromFile, const std::string& file, LinkSyntax syntax) {
    std::vector<std::string> from = Segments(fromFile), to = Segments(file);
    // Links are relative to the page's folder.
    if (!from.empty()) from.pop_back();  // the page's own name
    size_t common = 0;
    // "common + 1 < to.size()" keeps the target's file name out of the shared prefix. Folder names
    // compare without regard to case, as stored files are found. Example: "m/docs/a.html" to
    // "m/img/x.png" shares {"m"}, giving "../img/x.png".
    while (common < from.size() && common + 1 < to.size() && UpperCase(from[common]) == UpperCase(to[common]))
        ++common;
    std::string out;
    for (size_t i = common; i < from.size(); ++i) out += "../";
    for (size_t i = common; i < to.size(); ++i) out += EncodeSegment(to[i], syntax) + (i + 1 < to.size() ? "/" : "");
    // A first segment with ":" would read as a scheme.
    if (out.find(':') != std::string::npos && out.find(':') < out.find('/')) out = "./" + out;
    return out;
}

// Standard UTF-8; DecodeCharacterReferences keeps cp at 0x10FFFF or below.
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

std::string EncodeAttribute(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

uint16_t ServerPort(const Url& url, const CrawlScope& scope) {
    return url.port != 0 ? url.port : ImpliedPort(url, scope);
}

std::string ShownUrl(const Url& url, const CrawlScope& scope) {
    if (url.port != 0) return url.ToString();  // as written, the scheme's too
    Url shown = url;
    const uint16_t port = ServerPort(url, scope);
    if (port != url.SchemePort()) shown.port = port;
    return shown.ToString();
}

std::string CrawlScope::LocationOf(const HttpAssignment& assignment) {
    std::string location = assignment.Location;
    ReplaceChars(location, "\\", '/');
    // An empty LOCATION stays empty and does not become "/".
    if (!location.empty() && location.back() != '/') location += '/';
    return location;
}

std::optional<CrawlScope> CrawlScope::Of(const HttpAssignment& assignment) {
    std::optional<Url> start = Url::ParseAsTyped(assignment.Url);
    if (!start) return std::nullopt;
    CrawlScope scope;
    scope.start = std::move(*start);
    scope.location = LocationOf(assignment);
    // PORT's usual value 80 is http's: an https start URL means 443 by it.
    scope.port = scope.start.Secure() && assignment.Port == 80 ? 443 : assignment.Port;
    scope.portScheme = scope.start.scheme;
    scope.portHost = scope.start.host;
    scope.hosts = HostRules::Of(assignment.Hosts);
    // The start host is always followed, whatever HOSTS says.
    scope.hosts.Add(scope.start.host);
    return scope;
}

void CrawlScope::MoveStartServer(const Url& finalUrl) {
    // The port as a number, so the root stays where it is when PORT no longer applies.
    const uint16_t port = ServerPort(finalUrl, *this);
    start.scheme = finalUrl.scheme;
    start.host = finalUrl.host;
    start.port = port;
    hosts.Add(finalUrl.host);
}

UrlPlace PlaceUrl(const Url& url, const CrawlScope& scope, const CrawlRecord& record) {
    UrlPlace place;
    place.request = url.WithoutQuery();
    uint16_t port = ServerPort(url, scope);
    place.impliedPort = ImpliedPort(url, scope);
    std::vector<std::string> names;
    for (const std::string& seg : Segments(url.path)) names.push_back(SegmentName(seg));
    bool folder = EndsWith(url.path, "/");

    place.visitKey = UpperCase(url.scheme) + "://" + UpperCase(url.host) + ":" + std::to_string(port);
    for (const std::string& n : names) place.visitKey += "/" + UpperCase(n);
    if (folder) place.visitKey += "/";
    // A path of "" and a path of "/" both end in a single "/", so a server root has one key.
    if (names.empty() && !folder) place.visitKey += "/";

    // Below the start URL's folder on the assignment's server, the mirror
    // is that folder's tree; anything else keeps its whole path below the
    // folder of its host.
    std::vector<std::string> startFolder;
    for (const std::string& seg : Segments(scope.start.path)) startFolder.push_back(SegmentName(seg));
    // A start path not ending in "/" names a file, which is dropped.
    if (!EndsWith(scope.start.path, "/") && !startFolder.empty()) startFolder.pop_back();
    bool sameServer = url.scheme == scope.start.scheme && url.host == scope.start.host &&
                      port == ServerPort(scope.start, scope);
    bool below = sameServer && names.size() >= startFolder.size() + (folder ? 0 : 1);
    for (size_t i = 0; below && i < startFolder.size(); ++i) below = UpperCase(names[i]) == UpperCase(startFolder[i]);

    std::string local = scope.location;
    std::vector<std::string> rest;
    if (below) {
        rest.assign(names.begin() + static_cast<std::ptrdiff_t>(startFolder.size()), names.end());
    } else {
        std::string hostName = (url.Secure() ? "HTTPS://" : "") + UpperCase(url.host);
        if (url.port != 0 && port != ImpliedPort(url, scope)) hostName += ":" + std::to_string(port);
        local += HexLong(static_cast<uint32_t>(Crc32OfString(hostName))) + "/";
        rest = names;
    }
    for (size_t i = 0; i < rest.size(); ++i) local += rest[i] + (i + 1 < rest.size() || folder ? "/" : "");
    // Example: ".../docs/" gives "docs.html" in its parent folder, and a server root gives
    // "index.html".
    if (folder) local += names.empty() ? "index.html" : names.back() + ".html";
    place.localFile = local;

    auto elsewhere = record.placedAt.find(place.visitKey);
    // A redirect's target or a SHORTNAMES name wins over the computed place.
    if (elsewhere != record.placedAt.end()) place.localFile = elsewhere->second;
    return place;
}

LinkPlan PlanLink(const LinkPage& page, std::string_view linkText, const CrawlScope& scope,
                  const CrawlRecord& record, LinkSyntax syntax) {
    LinkPlan plan;
    plan.textInMirror = plan.textOtherwise = std::string(linkText);
    const bool attribute = syntax == LinkSyntax::Attribute;
    // Only attribute values carry character references; embedded URLs are taken raw.
    std::string link = attribute ? DecodeCharacterReferences(linkText) : std::string(linkText);
    size_t first = link.find_first_not_of(" \t\n\r\f");
    // textInMirror and textOtherwise both stay the link's own text, and target stays empty.
    if (first == std::string::npos || link[first] == '#') return plan;  // empty, or an in-page anchor
    std::optional<Url> resolved = page.url.ResolveLink(link);
    if (!resolved) return plan;  // another scheme: mail, ftp, data, javascript ...
    const std::string absolute = ShownUrl(*resolved, scope);
    plan.textOtherwise = attribute ? EncodeAttribute(absolute) : absolute;
    // The resolved host is checked with its effective port, so "host:port" patterns apply.
    if (!scope.hosts.Follows(resolved->host, ServerPort(*resolved, scope))) {
        plan.textInMirror = plan.textOtherwise;
        return plan;  // a server not followed: never requested
    }
    UrlPlace target = PlaceUrl(*resolved, scope, record);
    if (resolved->hasFragment) plan.fragment = "#" + resolved->fragment;
    // This uses the URL's spelling, and the crawl's rewrite calls MirrorText again with the stored
    // spelling.
    plan.textInMirror = MirrorText(page, plan, target.localFile, syntax);
    plan.target = std::move(target);
    return plan;
}

std::string MirrorText(const LinkPage& page, const LinkPlan& plan, std::string_view storedFile, LinkSyntax syntax) {
    std::string relative = RelativePath(page.localFile, std::string(storedFile), syntax) + plan.fragment;
    return syntax == LinkSyntax::Attribute ? EncodeAttribute(relative) : relative;
}

std::string KeptOriginalFile(const CrawlScope& scope, std::string_view localFile) {
    // localFile must begin with scope.location, whose length is cut off.
    return scope.location + std::string(kStateFolder) + "/originals/" + std::string(localFile.substr(scope.location.size()));
}

std::string DecodeCharacterReferences(std::string_view value) {
    static const struct { std::string_view name; char c; } kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    size_t i = 0;
    while (i < value.size()) {
        // A reference is only taken when its ";" lies within 10 characters of the "&".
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
                // Once past 0x10FFFF the reference is refused, but the loop keeps reading digits.
                if (cp > 0x10FFFF) ok = false;
            }
            // "&#0;" and refused numbers stay as written.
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
        // Otherwise only the "&" is copied, and scanning resumes just after it.
        if (done) i = semi + 1;
        else out += value[i++];
    }
    return out;
}

}  // namespace tx
