// URLs as a server or a page writes them: parsing, resolving a reference
// against a base, and the place in the mirror of a URL and of a link. The
// local file of any URL lies below LOCATION, with no "." or ".." segment
// (a "\" counts as a separator too: the file layer reads it as one) and no
// NUL, whatever the texts.
//
// Input: a flags byte, then the start URL, the page URL and the link,
// separated by bytes 0xFF.
#include "FuzzInput.h"
#include "http/Url.h"
#include "job/JobFile.h"
#include "mirror/LinkPlan.h"

using namespace tx;

namespace {

void CheckLocalFile(const std::string& file, const CrawlScope& scope) {
    FUZZ_CHECK(file.starts_with(scope.location));
    FUZZ_CHECK(file.find('\0') == std::string::npos);
    std::string_view below = std::string_view(file).substr(scope.location.size());
    FUZZ_CHECK(!below.empty() && below.front() != '/' && below.front() != '\\');
    while (!below.empty()) {
        size_t end = below.find_first_of("/\\");
        std::string_view segment = below.substr(0, end);
        FUZZ_CHECK(segment != "." && segment != "..");
        below.remove_prefix(end == std::string_view::npos ? below.size() : end + 1);
    }
}

void CheckUrl(const Url& url) {
    FUZZ_CHECK(url.scheme == "http" || url.scheme == "https");
    FUZZ_CHECK(!url.host.empty() && !txfuzz::HoldsControlByte(url.host));
    FUZZ_CHECK(!url.path.empty() && url.path.front() == '/');
    for (char c : url.RequestTarget()) FUZZ_CHECK(c > ' ' && static_cast<unsigned char>(c) < 0x7F);
    // What ToString writes reads back as the same URL.
    std::optional<Url> again = Url::Parse(url.ToString());
    FUZZ_CHECK(again.has_value() && again->ToString() == url.ToString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    std::vector<std::string_view> parts = txfuzz::Parts(txfuzz::AsText(data + 1, size - 1), 3);
    const std::string_view startUrl = parts[0], pageUrl = parts[1], link = parts[2];

    std::optional<Url> page = Url::Parse(pageUrl);
    if (page) {
        CheckUrl(*page);
        if (std::optional<Url> resolved = page->Resolve(link)) {
            CheckUrl(*resolved);
            FUZZ_CHECK(resolved->path.find("/../") == std::string::npos && !resolved->path.ends_with("/.."));
        }
    }

    // A page's URL is always one the client fetched: a URL that parsed.
    if (!page) return 0;
    const std::string pageText = page->ToString();
    HttpAssignment assignment;
    assignment.Url = std::string(startUrl);
    assignment.Location = (flags & 1) ? "" : "mirror\\";
    CrawlScope scope = CrawlScope::Of(assignment);
    CrawlRecord record;
    if (std::optional<UrlPlace> place = PlaceUrl(pageText, scope, record)) CheckLocalFile(place->localFile, scope);
    LinkSyntax syntax = (flags & 2) ? LinkSyntax::Embedded : LinkSyntax::Attribute;
    LinkPlan plan = PlanLink(pageText, link, scope, record, syntax);
    if (plan.target) {
        CheckLocalFile(plan.target->localFile, scope);
        FUZZ_CHECK(plan.target->requestUrl.find('#') == std::string::npos);
    }
    return 0;
}
