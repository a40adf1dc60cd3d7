#pragma once
// The decision for one link of a page, made without touching the network or
// the disk: which URL is requested, which local file holds it, and the text
// written back into the rewritten page.
//
// Every http or https URL has exactly one local file:
// - on the start server (the start URL's scheme, host and port; after the
//   start URL's redirect to another server, that server's), below the start
//   URL's folder: the location followed by the rest of its path;
// - anywhere else: the location, a folder of eight hexadecimal digits (the
//   CRC-32 of the upper-cased host, with ":port" when the URL names a port
//   other than its server's usual one, after "HTTPS://" for https) and the
//   URL's whole path.
// Links to servers the assignment's HOSTS does not name are never
// requested: they are written back as absolute URLs.
// The assignment's PORT belongs to the start URL's own server (its scheme
// and host as written in the job; PORT=80, its usual value, means 443 for an
// https start URL); every other server is reached at the port its URL
// names, else 80 for http and 443 for https.
// A path ending in "/" is stored as "<last segment>.html" in that folder
// ("index.html" at a server root). Names are decoded as the HTTP client
// decodes file names; a name the crawl keeps for itself (its state folder
// ".tovalex", a temporary file of the sink, a name ending in "~tovalex")
// gets one more "_", so no URL ever maps to a file the crawl keeps.
// Paths use "/" as separator.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "http/Url.h"
#include "job/JobFile.h"
#include "mirror/HostRules.h"

namespace tx {

// What an assignment asks of its crawl.
struct CrawlScope {
    Url start;             // the start URL ("http://" added when missing); the mirror's root
    std::string location;  // LOCATION with "/" separators, ending in "/" unless empty
    uint16_t port = 80;    // PORT: for URLs of the PORT server that name no port
    std::string portScheme, portHost;  // the PORT server: the start URL's as written in the job
    HostRules hosts;  // the servers whose links are followed: HOSTS, the start URL's host, where it moved

    // nullopt when the assignment's URL is no http or https URL.
    static std::optional<CrawlScope> Of(const HttpAssignment& assignment);
    // LOCATION as the crawl writes it (see location).
    static std::string LocationOf(const HttpAssignment& assignment);
    // Roots the mirror at the server (scheme, host, port) of finalUrl, when
    // the start URL's redirects ended there (its host is followed from then
    // on); the start folder stays.
    void MoveStartServer(const Url& finalUrl);
};

// The port a URL's server is reached at: the one it names, else PORT for
// the PORT server, else the scheme's (80, 443).
uint16_t ServerPort(const Url& url, const CrawlScope& scope);

// The URL as the crawl writes it for people and browsers: a URL that names
// no port gets its server's port unless that is the scheme's
// ("http://h:8080/x.html" for a URL of the PORT server, with PORT=8080).
std::string ShownUrl(const Url& url, const CrawlScope& scope);

// What the crawl knows of the URLs it has fetched, as the decision reads it.
struct CrawlRecord {
    // The local file of a visit key when it is not the place its own URL
    // names: after a redirect, the final URL's file; under SHORTNAMES, the
    // short name it was stored under.
    std::unordered_map<std::string, std::string> placedAt;
};

// Where one absolute http or https URL goes.
struct UrlPlace {
    Url request;  // what is fetched: the URL without query and fragment
    // The port of its server for URLs that name none (PORT for the PORT
    // server, else the scheme's): what the client is given with request,
    // so the URL it reports back names the same server the same way.
    uint16_t impliedPort = 80;
    std::string visitKey;   // upper case, path decoded, query and fragment aside
    std::string localFile;  // location + path below it, "/" separators
};

// The place of an http or https URL.
UrlPlace PlaceUrl(const Url& url, const CrawlScope& scope, const CrawlRecord& record);

// A page (or stylesheet) whose links are decided: the URL it was stored
// from, after its redirects (the base of its links), and its local file.
struct LinkPage {
    Url url;
    std::string localFile;
};

// The decision for one link.
struct LinkPlan {
    // The URL to fetch and its place; nothing for links never requested
    // (other schemes, empty links, in-page anchors such as "#main", servers
    // the assignment does not follow).
    std::optional<UrlPlace> target;
    // Written back when the target's file is in the mirror: the file's path
    // relative to the page's own folder, percent-encoded where a name needs
    // it, with the link's fragment. The target's names are spelled as its
    // URL spells them; MirrorText spells them as the file is stored.
    std::string textInMirror;
    std::string fragment;  // "#" and the link's fragment; empty when it has none
    // Written back otherwise: the absolute URL with its query and fragment
    // (ShownUrl: with its server's port); links to other schemes exactly as
    // they stood.
    std::string textOtherwise;

    bool Follow() const { return target.has_value(); }
};

// How a link stands in its document.
enum class LinkSyntax : uint8_t {
    Attribute,  // a whole HTML attribute value: character references decoded, the texts encoded again
    Embedded,   // a URL inside other text (a srcset candidate, a stylesheet's url() or @import),
                // taken as it is; the mirror's text also has blanks, ",", "(", ")", "'" and "\"
                // percent-encoded so it stands in any of those places
};

// Decides one link as it stands in page. A link is never cut for its length.
LinkPlan PlanLink(const LinkPage& page, std::string_view link, const CrawlScope& scope, const CrawlRecord& record,
                  LinkSyntax syntax = LinkSyntax::Attribute);

// The text in the mirror of a planned link whose target's file is stored as
// storedFile: its local file as the file system spells it. URLs that differ
// only in letter case share one file, found without regard to case, so the
// stored spelling of a name or folder may not be the link's; a browser on a
// case-sensitive file system opens only the stored one.
std::string MirrorText(const LinkPage& page, const LinkPlan& plan, std::string_view storedFile,
                       LinkSyntax syntax = LinkSyntax::Attribute);

// Encodes "&" and the double quote as character references, so the text
// stands in a double-quoted attribute value.
std::string EncodeAttribute(std::string_view text);

// The folder in the location where the crawl keeps what makes its next run
// right, never beside the pages; no URL maps into it.
constexpr std::string_view kStateFolder = ".tovalex";

// Where the crawl keeps a page (or stylesheet) as the server sent it, before
// its links were translated: below the state folder, at the page's own path
// below the location ("mirror/docs/a.html" is kept as
// "mirror/.tovalex/originals/docs/a.html"). localFile lies in the location.
std::string KeptOriginalFile(const CrawlScope& scope, std::string_view localFile);

// Decodes the HTML character references of an attribute value ("&amp;",
// "&#47;", "&#x2F;"); others stay as they are.
std::string DecodeCharacterReferences(std::string_view value);

}  // namespace tx
