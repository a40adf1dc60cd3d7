// URLs as a server or a page writes them: parsing, resolving a reference
// against a base (strictly, as a redirect is read, and leniently, as a
// page's link is), and the place in the mirror of a URL and of a link.
// Whatever the texts:
// - every URL parsed or resolved reads back as itself from its text;
// - the local file of any URL lies below LOCATION, with no "." or ".."
//   segment (a "\" counts as a separator too: the file layer reads it as
//   one), no NUL, nothing the folder the crawl writes into would refuse,
//   and none of the names the crawl keeps for itself;
// - the text written back into the mirror's page, read as a browser reads
//   a relative link, opens the local file of the link's target.
//
// Input: a flags byte, then the start URL, the page URL and the link,
// separated by bytes 0xFF. The flags choose the LOCATION, the link's
// syntax, and whether the start URL's redirects moved the mirror's root to
// the page's server.
#include "FuzzInput.h"
#include "common/Strings.h"
#include "http/Url.h"
#include "job/JobFile.h"
#include "mirror/LinkPlan.h"
#include "platform/DestinationFolder.h"
#include "platform/FileSink.h"

using namespace tx;

namespace {

// The segments of a path cut at "/" and "\", empty ones left out.
std::vector<std::string_view> Segments(std::string_view path) {
    std::vector<std::string_view> segments = txfuzz::Split(path, "/\\");
    std::erase(segments, std::string_view());
    return segments;
}

// A file the crawl writes for a URL: below the location, reachable through
// the folder the crawl writes into. ownNamesAllowed for the crawl's own
// files (the original pages it keeps).
void CheckLocalFile(const std::string& file, const CrawlScope& scope, bool ownNamesAllowed = false) {
    FUZZ_CHECK(file.starts_with(scope.location));
    FUZZ_CHECK(file.find('\0') == std::string::npos);
    const std::string_view below = std::string_view(file).substr(scope.location.size());
    FUZZ_CHECK(!below.empty() && below.front() != '/' && below.front() != '\\' && below.back() != '/');
    FUZZ_CHECK(platform::DestinationFolder::AcceptsName(below));
    for (std::string_view segment : Segments(below)) {
        FUZZ_CHECK(segment != "." && segment != "..");
        if (ownNamesAllowed) continue;
        FUZZ_CHECK(UpperCase(segment) != UpperCase(kStateFolder));
        FUZZ_CHECK(!platform::IsTemporaryFileName(segment));
        FUZZ_CHECK(!UpperCase(segment).ends_with("~TOVALEX"));
    }
}

void CheckUrl(const Url& url) {
    FUZZ_CHECK(url.scheme == "http" || url.scheme == "https");
    FUZZ_CHECK(!url.host.empty() && !txfuzz::HoldsControlByte(url.host));
    FUZZ_CHECK(!url.path.empty() && url.path.front() == '/');
    FUZZ_CHECK(url.path.find("/../") == std::string::npos && !url.path.ends_with("/.."));
    for (char c : url.RequestTarget()) FUZZ_CHECK(c > ' ' && static_cast<unsigned char>(c) < 0x7F);
    // What ToString writes reads back as the same URL.
    std::optional<Url> again = Url::Parse(url.ToString());
    FUZZ_CHECK(again.has_value() && *again == url);
}

// Every "%" and two hexadecimal digits decoded, once.
std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        int value = text[i] == '%' && i + 2 < text.size() ? HexByteValue(text.substr(i + 1, 2)) : -1;
        if (value >= 0) {
            out += static_cast<char>(value);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The file a relative link written into the page at pageFile opens, as a
// browser finds it: from the page's folder, "." and ".." taken, each
// segment percent-decoded; nullopt when it climbs above the top.
std::optional<std::string> FileOpenedBy(std::string_view link, std::string_view pageFile) {
    link = link.substr(0, link.find('#'));
    std::vector<std::string> path;
    for (std::string_view segment : Segments(pageFile)) path.emplace_back(segment);
    if (!path.empty()) path.pop_back();
    for (std::string_view segment : txfuzz::Split(link, "/")) {
        if (segment == "..") {
            if (path.empty()) return std::nullopt;
            path.pop_back();
        } else if (!segment.empty() && segment != ".") {
            path.push_back(PercentDecoded(segment));
        }
    }
    std::string file;
    for (const std::string& segment : path) file += (file.empty() ? "" : "/") + segment;
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    std::vector<std::string_view> parts = txfuzz::Parts(txfuzz::AsText(data + 1, size - 1), 3);
    const std::string_view startUrl = parts[0], pageUrl = parts[1], link = parts[2];

    // A page's URL is always one the client fetched: a URL that parsed.
    std::optional<Url> page = Url::Parse(pageUrl);
    if (!page) return 0;
    CheckUrl(*page);
    if (std::optional<Url> resolved = page->Resolve(link)) {
        CheckUrl(*resolved);
        FUZZ_CHECK(!txfuzz::HoldsControlByte(link));  // a Location with CR or NUL is malformed
    }
    if (std::optional<Url> resolved = page->ResolveLink(link)) CheckUrl(*resolved);

    HttpAssignment assignment;
    assignment.Url = std::string(startUrl);
    static constexpr const char* kLocations[] = {"mirror\\", "", "web\\mirror", "a/b/"};
    assignment.Location = kLocations[flags & 3];
    std::optional<CrawlScope> scope = CrawlScope::Of(assignment);
    FUZZ_CHECK(scope.has_value() == Url::ParseAsTyped(startUrl).has_value());
    if (!scope) return 0;
    if (flags & 8) scope->MoveStartServer(*page);
    CrawlRecord record;

    const UrlPlace place = PlaceUrl(*page, *scope, record);
    CheckLocalFile(place.localFile, *scope);
    CheckLocalFile(KeptOriginalFile(*scope, place.localFile), *scope, true);
    FUZZ_CHECK(!place.request.hasQuery && !place.request.hasFragment);

    const LinkPage linkPage{*page, place.localFile};
    const LinkSyntax syntax = (flags & 4) ? LinkSyntax::Embedded : LinkSyntax::Attribute;
    const LinkPlan plan = PlanLink(linkPage, link, *scope, record, syntax);
    if (!plan.target) return 0;
    CheckLocalFile(plan.target->localFile, *scope);
    FUZZ_CHECK(!plan.target->request.hasQuery && !plan.target->request.hasFragment);
    CheckUrl(plan.target->request);
    const std::string inMirror =
        syntax == LinkSyntax::Attribute ? DecodeCharacterReferences(plan.textInMirror) : plan.textInMirror;
    std::optional<std::string> opened = FileOpenedBy(inMirror, place.localFile);
    // Names are found without regard to case below the location.
    FUZZ_CHECK(opened.has_value() && UpperCase(*opened) == UpperCase(plan.target->localFile));
    return 0;
}
