#pragma once
// The decision for one link of a page, made without touching the network or
// the disk: which URL is requested, which local file holds it, and the text
// written back into the rewritten page.
//
// Every URL has exactly one local file:
// - on the assignment's server, below the start URL's folder: the location
//   followed by the rest of its path;
// - anywhere else: the location, a folder of eight hexadecimal digits (the
//   CRC-32 of the upper-cased host) and the URL's whole path.
// A path ending in "/" is stored as "<last segment>.html" in that folder
// ("index.html" at a server root). Names are decoded as the HTTP client
// decodes file names; a name ending in the crawl's own suffix gets one more
// "_", so no URL ever maps to a file the crawl keeps for itself.
// Paths use "/" as separator.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "job/JobFile.h"
#include "mirror/UrlParts.h"

namespace tx {

// What an assignment asks of its crawl.
struct CrawlScope {
    UrlParts start;        // the start URL, resolved ("http://" added when missing)
    std::string location;  // LOCATION with "/" separators, ending in "/" unless empty
    uint16_t port = 80;    // for URLs that name no port

    static CrawlScope Of(const HttpAssignment& assignment);
};

// What the crawl knows of the URLs it has fetched, as the decision reads it.
struct CrawlRecord {
    // The local file of a visit key when it is not the place its own URL
    // names: after a redirect, the final URL's file; under SHORTNAMES, the
    // short name it was stored under.
    std::unordered_map<std::string, std::string> placedAt;
};

// Where one absolute http URL goes.
struct UrlPlace {
    std::string requestUrl;  // "http://host[:port]/path": no query, no fragment
    std::string visitKey;    // upper case, path decoded, query and fragment aside
    std::string localFile;   // location + path below it, "/" separators
};

// The place of an absolute http URL; nothing for any other text.
std::optional<UrlPlace> PlaceUrl(std::string_view absoluteUrl, const CrawlScope& scope, const CrawlRecord& record);
std::optional<UrlPlace> PlaceUrl(const UrlParts& url, const CrawlScope& scope, const CrawlRecord& record);

// The decision for one link.
struct LinkPlan {
    // The URL to fetch; nothing for links never requested (other schemes,
    // empty links, in-page anchors such as "#main").
    std::optional<UrlPlace> target;
    // Written back when the target's file is in the mirror: the file's path
    // relative to the page's own folder, percent-encoded where a name needs
    // it, with the link's fragment.
    std::string textInMirror;
    // Written back otherwise: the absolute URL with its query and fragment;
    // links never requested exactly as they stood.
    std::string textOtherwise;

    bool Follow() const { return target.has_value(); }
};

// Decides one link. pageUrl is the URL the page was stored from (after its
// redirects); attributeValue is the link as it stands in the page (HTML
// character references are decoded before it is resolved and encoded again
// in the texts written back). A link is never cut for its length.
LinkPlan PlanLink(std::string_view pageUrl, std::string_view attributeValue, const CrawlScope& scope,
                  const CrawlRecord& record);

// The names the crawl keeps beside a page for itself; no URL maps to them.
std::string KeptOriginalName(std::string_view pageFile);  // the page as the server sent it
std::string RewriteCopyName(std::string_view pageFile);   // the rewritten copy in progress

// Decodes the HTML character references of an attribute value ("&amp;",
// "&#47;", "&#x2F;"); others stay as they are.
std::string DecodeCharacterReferences(std::string_view value);

}  // namespace tx
