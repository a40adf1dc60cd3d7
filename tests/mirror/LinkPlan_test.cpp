/*
 * Checks how the mirror turns a link found on a page into a LinkPlan: whether it is requested, the
 * request URL, its local file, and two texts to write back, one relative within the mirror and one
 * a whole URL. Helpers build a CrawlScope from an HttpAssignment and place pages, and Check runs
 * table rows through PlanLink. Further tests pin the shared visit key, CrawlRecord placements,
 * per-server ports, https folders, the HOSTS filter, a moved start server, embedded links,
 * character references and kept originals.
 */
#include "mirror/LinkPlan.h"

#include <gtest/gtest.h>

#include "common/Crc32.h"
#include "common/Strings.h"

using namespace tx;

namespace {

std::string Crc(const std::string& host) { return HexLong(static_cast<uint32_t>(Crc32OfString(host))); }

// The optional from CrawlScope::Of is dereferenced unchecked, so each start URL passed in must be
// one it accepts. The default location ends in a backslash, yet local files come out as
// "mirror/...".
CrawlScope Scope(const std::string& startUrl, uint16_t port = 80, const std::string& location = "mirror\\") {
    HttpAssignment a;
    a.Url = startUrl;
    a.Location = location;
    a.Port = port;
    return *CrawlScope::Of(a);
}

// This dereferences without checking, so the text must be a URL that Url::Parse accepts.
Url U(const std::string& text) { return *Url::Parse(text); }

// The default record is empty, so no earlier placement changes where the url is stored.
UrlPlace Place(const std::string& url, const CrawlScope& scope, const CrawlRecord& record = {}) {
    return PlaceUrl(U(url), scope, record);
}

// A page at url, stored where the crawl places it.
LinkPage Page(const std::string& url, const CrawlScope& scope, const CrawlRecord& record = {}) {
    // The page's own local file matters because the relative text written into the mirror is
    // counted from the folder that file lies in.
    return {U(url), Place(url, scope, record).localFile};
}

// Each row is one expected plan: the page and link text, then the request URL, the local file, and
// the texts written into the mirror and elsewhere.
struct Row {
    std::string page, link;
    std::string request = {};  // empty: never requested
    std::string localFile = {}, inMirror = {}, otherwise = {};
};

// Every row is planned under the same scope and record, the way the crawl would meet the link.
void Check(const CrawlScope& scope, const CrawlRecord& record, const std::vector<Row>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        LinkPlan plan = PlanLink(Page(r.page, scope, record), r.link, scope, record);
        SCOPED_TRACE("row " + std::to_string(i) + ": " + r.link);
        // A link that is not followed must come back unchanged in both texts.
        if (r.request.empty()) {
            EXPECT_FALSE(plan.Follow());
            EXPECT_EQ(plan.textInMirror, r.link);
            EXPECT_EQ(plan.textOtherwise, r.link);
            continue;
        }
        // This is an ASSERT because the lines below dereference target, so a row that is not
        // followed stops here.
        ASSERT_TRUE(plan.Follow());
        // The request keeps no query or fragment. A fragment survives in both written texts, but a
        // query survives only in the whole URL.
        EXPECT_EQ(plan.target->request.ToString(), r.request);
        EXPECT_EQ(plan.target->localFile, r.localFile);
        EXPECT_EQ(plan.textInMirror, r.inMirror);
        EXPECT_EQ(plan.textOtherwise, r.otherwise);
    }
}

}  // namespace

// With the start URL at the host's root, the mirror's tree copies the host's paths below the
// location. Climbing stops at the root, so "../../../../../x.html" from sec00/d1 lands at
// mirror/x.html and is written "../../x.html". The escape "%2F" stays in the file name so it
// cannot split a folder, and its percent is encoded again ("%252F") in the mirror text.
TEST(LinkPlan, LinksOfASiteMirroredFromItsRoot) {
    const std::string home = "http://h/index.html", sec = "http://h/sec00/d1/a.html";
    // A 300-character name is requested and stored whole, not shortened.
    const std::string longName(300, 'L');
    // A folder URL such as "docs/" is stored as docs/docs.html, and the root is stored as
    // index.html. Names of the kinds the crawl keeps for itself, in any case, gain one more
    // underscore, while ".tovalexx" is not one of them.
    Check(Scope("http://h/index.html"), {},
          {
              // relative, "../", from the root, and dot segments that climb above it
              {home, "docs/guide.html", "http://h/docs/guide.html", "mirror/docs/guide.html", "docs/guide.html", "http://h/docs/guide.html"},
              {"http://h/docs/guide.html", "../index.html", "http://h/index.html", "mirror/index.html", "../index.html", "http://h/index.html"},
              {sec, "/sec01/p.html", "http://h/sec01/p.html", "mirror/sec01/p.html", "../../sec01/p.html", "http://h/sec01/p.html"},
              {sec, "../../../../../x.html", "http://h/x.html", "mirror/x.html", "../../x.html", "http://h/x.html"},
              {sec, "../d1/./../../sec01/p.html", "http://h/sec01/p.html", "mirror/sec01/p.html", "../../sec01/p.html", "http://h/sec01/p.html"},
              {sec, "%2e%2e/b.html", "http://h/sec00/b.html", "mirror/sec00/b.html", "../b.html", "http://h/sec00/b.html"},
              {sec, "http://H/sec00/d1/a.html", "http://h/sec00/d1/a.html", "mirror/sec00/d1/a.html", "a.html", "http://h/sec00/d1/a.html"},
              {home, "images\\a.gif", "http://h/images/a.gif", "mirror/images/a.gif", "images/a.gif", "http://h/images/a.gif"},
              {home, "http:b.html", "http://h/b.html", "mirror/b.html", "b.html", "http://h/b.html"},
              {home, "  c.html\n", "http://h/c.html", "mirror/c.html", "c.html", "http://h/c.html"},
              // "//host", other hosts, other ports
              {home, "//other/x.gif", "http://other/x.gif", "mirror/" + Crc("OTHER") + "/x.gif", Crc("OTHER") + "/x.gif", "http://other/x.gif"},
              {sec, "http://Example.ORG/a/b.html", "http://example.org/a/b.html", "mirror/" + Crc("EXAMPLE.ORG") + "/a/b.html",
               "../../" + Crc("EXAMPLE.ORG") + "/a/b.html", "http://example.org/a/b.html"},
              {home, "http://h:8080/x.html", "http://h:8080/x.html", "mirror/" + Crc("H:8080") + "/x.html", Crc("H:8080") + "/x.html", "http://h:8080/x.html"},
              {home, "http://h:80/x.html", "http://h:80/x.html", "mirror/x.html", "x.html", "http://h:80/x.html"},
              // query and fragment: never part of the request or the file
              {home, "search.html?q=a&amp;b=2", "http://h/search.html", "mirror/search.html", "search.html", "http://h/search.html?q=a&amp;b=2"},
              {home, "page.html#part", "http://h/page.html", "mirror/page.html", "page.html#part", "http://h/page.html#part"},
              {sec, "/p.html?x=1#top", "http://h/p.html", "mirror/p.html", "../../p.html#top", "http://h/p.html?x=1#top"},
              // folders
              {home, "docs/", "http://h/docs/", "mirror/docs/docs.html", "docs/docs.html", "http://h/docs/"},
              {sec, "/", "http://h/", "mirror/index.html", "../../index.html", "http://h/"},
              {home, "http://other", "http://other/", "mirror/" + Crc("OTHER") + "/index.html", Crc("OTHER") + "/index.html", "http://other/"},
              // names decoded as stored, encoded again where a browser needs it
              {home, "odd%20names/page%20two.html", "http://h/odd%20names/page%20two.html", "mirror/odd names/page two.html",
               "odd%20names/page%20two.html", "http://h/odd%20names/page%20two.html"},
              {home, "a%23b%3Fc%25d.html", "http://h/a%23b%3Fc%25d.html", "mirror/a#b?c%d.html", "a%23b%3Fc%25d.html", "http://h/a%23b%3Fc%25d.html"},
              {home, "x%2Fy.html", "http://h/x%2Fy.html", "mirror/x%2Fy.html", "x%252Fy.html", "http://h/x%2Fy.html"},
              {home, "./a:b.html", "http://h/a:b.html", "mirror/a:b.html", "./a:b.html", "http://h/a:b.html"},
              // character references decoded before resolving, encoded when written back
              {home, "a&amp;b.html", "http://h/a&b.html", "mirror/a&b.html", "a&amp;b.html", "http://h/a&amp;b.html"},
              {home, "&#47;x&#x2F;y.html", "http://h/x/y.html", "mirror/x/y.html", "x/y.html", "http://h/x/y.html"},
              // long links are followed whole
              {home, longName + ".html", "http://h/" + longName + ".html", "mirror/" + longName + ".html", longName + ".html",
               "http://h/" + longName + ".html"},
              // names the crawl keeps for itself are never the place of a URL
              {home, "index.html.copy~tovalex", "http://h/index.html.copy~tovalex", "mirror/index.html.copy~tovalex_",
               "index.html.copy~tovalex_", "http://h/index.html.copy~tovalex"},
              {home, "x.orig~TOVALEX_", "http://h/x.orig~TOVALEX_", "mirror/x.orig~TOVALEX__", "x.orig~TOVALEX__", "http://h/x.orig~TOVALEX_"},
              {home, ".tovalex/originals/index.html", "http://h/.tovalex/originals/index.html",
               "mirror/.tovalex_/originals/index.html", ".tovalex_/originals/index.html", "http://h/.tovalex/originals/index.html"},
              {home, "sub/.TOVALEX_/x", "http://h/sub/.TOVALEX_/x", "mirror/sub/.TOVALEX__/x", "sub/.TOVALEX__/x", "http://h/sub/.TOVALEX_/x"},
              {home, ".tovalex-abc123.part", "http://h/.tovalex-abc123.part", "mirror/.tovalex-abc123.part_",
               ".tovalex-abc123.part_", "http://h/.tovalex-abc123.part"},
              {home, ".tovalexx/a", "http://h/.tovalexx/a", "mirror/.tovalexx/a", ".tovalexx/a", "http://h/.tovalexx/a"},
              // never requested: written back exactly as they stand
              {home, "mailto:robot@example.com?subject=Hi%20there&amp;body=x", ""},
              {home, "ftp://f.example/pub/x.zip", ""},
              {home, "data:image/png;base64,iVBORw0KGgo=", ""},
              {home, "javascript:void(0)", ""},
              {home, "tel:+4930123", ""},
              {home, "about:blank", ""},
              {home, "#main", ""},
              {home, "", ""},
              {home, "http://", ""},
          });
}

// A start URL inside a folder makes that folder the mirror's root. The host's other paths go,
// whole, under the host's Crc folder. "/DOCS/y.html" lands at mirror/y.html, so the start folder
// matches without regard to case.
TEST(LinkPlan, AStartUrlInAFolderMirrorsThatFolder) {
    const std::string guide = "http://h/docs/guide.html";
    Check(Scope("http://h/docs/guide.html"), {},
          {
              {guide, "c2.html", "http://h/docs/c2.html", "mirror/c2.html", "c2.html", "http://h/docs/c2.html"},
              {guide, "sub/x.html", "http://h/docs/sub/x.html", "mirror/sub/x.html", "sub/x.html", "http://h/docs/sub/x.html"},
              {guide, "/DOCS/y.html", "http://h/DOCS/y.html", "mirror/y.html", "y.html", "http://h/DOCS/y.html"},
              // outside the start folder: below the host's folder with its whole path
              {guide, "/news.html", "http://h/news.html", "mirror/" + Crc("H") + "/news.html", Crc("H") + "/news.html", "http://h/news.html"},
              {guide, "../img/a.gif", "http://h/img/a.gif", "mirror/" + Crc("H") + "/img/a.gif", Crc("H") + "/img/a.gif", "http://h/img/a.gif"},
              {guide, "./", "http://h/docs/", "mirror/docs.html", "docs.html", "http://h/docs/"},
              // and from a page of the host's folder back into the mirror's tree
              {"http://h/img/p.html", "/docs/c2.html", "http://h/docs/c2.html", "mirror/c2.html", "../../c2.html", "http://h/docs/c2.html"},
          });
    // The start URL's own file is the location and its name; without "http://" too.
    EXPECT_EQ(Place("http://h/docs/guide.html", Scope("h/docs/guide.html")).localFile, "mirror/guide.html");
    // The host's root has no folder name to borrow, so it is stored as index.html.
    EXPECT_EQ(Place("http://h/", Scope("http://h/")).localFile, "mirror/index.html");
    // With an empty location, files lie at the top of the tree with no folder before them.
    EXPECT_EQ(Place("http://h/a.html", Scope("http://h/", 80, "")).localFile, "a.html");
}

// Every spelling of one resource must give one visit key, so a page linked in several ways is
// fetched only once.
TEST(LinkPlan, OneKeyForEverySpellingOfAUrl) {
    CrawlScope scope = Scope("http://h/index.html");
    const std::string page = "http://h/sec00/a.html";
    std::string key = PlanLink(Page(page, scope), "/sec01/p.html", scope, {}).target->visitKey;
    // The spellings vary by dot segments, host case, the default port, path case, a query, a
    // fragment, a doubled slash and an encoded letter.
    for (const char* spelling : {"../sec01/p.html", "../sec00/../sec01/./p.html", "http://H:80/sec01/p.html", "/SEC01/P.HTML",
                                 "/sec01/p.html?id=3", "/sec01/p.html#part", "/sec01//p.html", "/sec01/%70.html"}) {
        LinkPlan plan = PlanLink(Page(page, scope), spelling, scope, {});
        ASSERT_TRUE(plan.Follow()) << spelling;
        EXPECT_EQ(plan.target->visitKey, key) << spelling;
        // The path is compared upper-cased, so the check holds whatever case the stored name
        // takes.
        EXPECT_EQ(UpperCase(plan.target->localFile), "MIRROR/SEC01/P.HTML") << spelling;
    }
    // Keys still differ where the resource differs: another extension, another port, or a trailing
    // slash that makes the path a folder.
    EXPECT_NE(PlanLink(Page(page, scope), "/sec01/p.htm", scope, {}).target->visitKey, key);
    EXPECT_NE(PlanLink(Page(page, scope), "http://h:81/sec01/p.html", scope, {}).target->visitKey, key);
    EXPECT_NE(PlanLink(Page(page, scope), "/sec01/p.html/", scope, {}).target->visitKey, key);
}

// The record maps a visit key to the file the URL was placed at before, and that file replaces the
// one PlanLink would derive. The mirror text is counted from it, as in "../new/place.html#x" from
// sub/p.html.
TEST(LinkPlan, TheRecordPlacesRedirectedAndShortNamedFiles) {
    CrawlScope scope = Scope("http://h/index.html");
    CrawlRecord record;
    // Nothing in the spelling of "docs" names a folder; only the record puts it at docs/docs.html.
    record.placedAt[Place("http://h/docs", scope).visitKey] = "mirror/docs/docs.html";
    record.placedAt[Place("http://h/moved.html", scope).visitKey] = "mirror/new/place.html";
    Check(scope, record,
          {
              {"http://h/index.html", "docs", "http://h/docs", "mirror/docs/docs.html", "docs/docs.html", "http://h/docs"},
              {"http://h/sub/p.html", "../docs", "http://h/docs", "mirror/docs/docs.html", "../docs/docs.html", "http://h/docs"},
              {"http://h/sub/p.html", "/moved.html#x", "http://h/moved.html", "mirror/new/place.html", "../new/place.html#x",
               "http://h/moved.html#x"},
          });
}

// https is a server of its own: its URLs have their own keys and folders,
// and a page over https resolves links without a scheme to https.
TEST(LinkPlan, HttpsLinksAndPages) {
    // The secure page lies at mirror/<s>/a/p.html, two folders below the location, hence the
    // "../../" in links from it.
    const std::string home = "http://h/index.html", secure = "https://h/a/p.html";
    // The Crc text of an https server carries the scheme; that of an http server does not.
    const std::string s = Crc("HTTPS://H"), e = Crc("HTTPS://EXAMPLE.ORG");
    Check(Scope("http://h/index.html"), {},
          {
              {home, "https://example.org/", "https://example.org/", "mirror/" + e + "/index.html", e + "/index.html", "https://example.org/"},
              {home, "HTTPS://h/a/p.html", "https://h/a/p.html", "mirror/" + s + "/a/p.html", s + "/a/p.html", "https://h/a/p.html"},
              {home, "https://h:8443/x.gif", "https://h:8443/x.gif", "mirror/" + Crc("HTTPS://H:8443") + "/x.gif",
               Crc("HTTPS://H:8443") + "/x.gif", "https://h:8443/x.gif"},
              {home, "https://h:443/y.gif", "https://h:443/y.gif", "mirror/" + s + "/y.gif", s + "/y.gif", "https://h:443/y.gif"},
              {secure, "q.html", "https://h/a/q.html", "mirror/" + s + "/a/q.html", "q.html", "https://h/a/q.html"},
              {secure, "//other/z.png", "https://other/z.png", "mirror/" + Crc("HTTPS://OTHER") + "/z.png",
               "../../" + Crc("HTTPS://OTHER") + "/z.png", "https://other/z.png"},
              {secure, "http://h/index.html", "http://h/index.html", "mirror/index.html", "../../index.html", "http://h/index.html"},
              {secure, "https:q.html", "https://h/a/q.html", "mirror/" + s + "/a/q.html", "q.html", "https://h/a/q.html"},
              {home, "https:q.html", ""},
          });
    // With an https start URL the mirror is rooted at that server, so its root needs no Crc
    // folder.
    CrawlScope scope = Scope("https://h/");
    EXPECT_EQ(Place("https://h/", scope).localFile, "mirror/index.html");
    EXPECT_EQ(ServerPort(U("https://h/"), scope), 443);  // PORT=80, its usual value, is http's
    // A PORT other than 80 applies to an https start server as well.
    EXPECT_EQ(ServerPort(U("https://h/"), Scope("https://h/", 8443)), 8443);
    // The scheme is part of the key, so the same path over http and https is visited twice.
    EXPECT_NE(Place("https://h/x", scope).visitKey, Place("http://h/x", scope).visitKey);
}

// PORT belongs to the start URL's server; every other server is reached at
// the port its URL names, else its scheme's.
TEST(LinkPlan, EachServerAtItsOwnPort) {
    // The start server h is at PORT=8080. Each case gives the port connected to and impliedPort,
    // the port taken for that server when a URL names none.
    CrawlScope scope = Scope("http://h/index.html", 8080);
    struct Case { const char* url; uint16_t port, implied; } cases[] = {
        {"http://h/a.html", 8080, 8080},   {"http://H/a.html", 8080, 8080},     {"http://h:81/a.html", 81, 8080},
        {"http://other/a.html", 80, 80},   {"http://other:8080/", 8080, 80},    {"https://h/a.html", 443, 443},
        {"https://other:8443/", 8443, 443},
    };
    for (const Case& c : cases) {
        std::optional<UrlPlace> place = Place(c.url, scope);
        EXPECT_EQ(ServerPort(U(c.url), scope), c.port) << c.url;
        EXPECT_EQ(place->impliedPort, c.implied) << c.url;
    }
    EXPECT_EQ(Place("http://h/a.html", scope).localFile, "mirror/a.html");
    // "h:8080" names the port PORT already gives h, so it is the start server and sits at the
    // root. "other:8080" differs from other's implied 80, so its folder text carries the port.
    EXPECT_EQ(Place("http://h:8080/a.html", scope).localFile, "mirror/a.html");
    EXPECT_EQ(Place("http://other/a.html", scope).localFile, "mirror/" + Crc("OTHER") + "/a.html");
    EXPECT_EQ(Place("http://other:8080/a.html", scope).localFile, "mirror/" + Crc("OTHER:8080") + "/a.html");
}

// A link written back as a whole URL names the server the crawl would
// reach: with PORT=8080 a link of the start server that names no port gets
// ":8080"; other servers keep their own (or their scheme's) port.
TEST(LinkPlan, LinksWrittenBackNameTheirServersPort) {
    CrawlScope scope = Scope("http://h/index.html", 8080);
    const std::string page = "http://h/docs/a.html";
    Check(scope, {},
          {
              {page, "b.html", "http://h/docs/b.html", "mirror/docs/b.html", "b.html", "http://h:8080/docs/b.html"},
              {page, "/x.html?q=1#f", "http://h/x.html", "mirror/x.html", "../x.html#f", "http://h:8080/x.html?q=1#f"},
              {page, "http://h/y.html", "http://h/y.html", "mirror/y.html", "../y.html", "http://h:8080/y.html"},
              {page, "http://h:8080/y.html", "http://h:8080/y.html", "mirror/y.html", "../y.html", "http://h:8080/y.html"},
              {page, "http://h:80/z.html", "http://h:80/z.html", "mirror/" + Crc("H:80") + "/z.html",
               "../" + Crc("H:80") + "/z.html", "http://h:80/z.html"},
              {page, "http://other/o.html", "http://other/o.html", "mirror/" + Crc("OTHER") + "/o.html",
               "../" + Crc("OTHER") + "/o.html", "http://other/o.html"},
              {page, "https://h/s.html", "https://h/s.html", "mirror/" + Crc("HTTPS://H") + "/s.html",
               "../" + Crc("HTTPS://H") + "/s.html", "https://h/s.html"},
          });
    // The port is written only when it is not the scheme's usual one, so with the default PORT it
    // is left out.
    EXPECT_EQ(ShownUrl(U("http://h/a.html"), scope), "http://h:8080/a.html");
    EXPECT_EQ(ShownUrl(U("http://h/a.html"), Scope("http://h/index.html")), "http://h/a.html");
}

// HOSTS names the servers followed; links to others are never requested and
// are written back whole, with their port. The start URL's host, and the
// host its redirects end at, are always followed.
TEST(LinkPlan, OnlyTheHostsNamedAreFollowed) {
    // The start server start.example is at PORT=8080, and HOSTS names subdomains of cdn.example
    // plus one host at one port.
    HttpAssignment a;
    a.Url = "http://start.example/index.html";
    a.Location = "m";
    a.Port = 8080;
    // Pieces split at ";" with blanks around them. A port in a piece limits it to that server, and
    // host case does not matter.
    a.Hosts = "*.cdn.example; Static.Example:8000";
    CrawlScope scope = *CrawlScope::Of(a);
    const LinkPage page = Page("http://start.example/index.html", scope);
    // In textOtherwise, a start-host link with no port gains ":8080", and a host written in
    // capitals comes back lower-cased.
    struct Case { const char* link; bool follow; const char* otherwise; } cases[] = {
        {"a.html", true, "http://start.example:8080/a.html"},
        {"http://START.example:9000/b.html", true, "http://start.example:9000/b.html"},
        {"http://img.cdn.example/p.png", true, "http://img.cdn.example/p.png"},
        {"https://a.b.cdn.example/p.png", true, "https://a.b.cdn.example/p.png"},
        {"http://cdn.example/p.png", false, "http://cdn.example/p.png"},
        {"http://static.example:8000/s.css", true, "http://static.example:8000/s.css"},
        {"http://static.example/s.css", false, "http://static.example/s.css"},
        {"http://start.example.evil.test/x.html", false, "http://start.example.evil.test/x.html"},
        {"http://other.test:81/x.html?y=1#z", false, "http://other.test:81/x.html?y=1#z"},
        {"mailto:a@start.example", false, "mailto:a@start.example"},
    };
    for (const Case& c : cases) {
        LinkPlan plan = PlanLink(page, c.link, scope, {});
        EXPECT_EQ(plan.Follow(), c.follow) << c.link;
        EXPECT_EQ(plan.textOtherwise, c.otherwise) << c.link;
        // A link that is not followed is written into the mirror as the same whole URL.
        if (!c.follow) {
            EXPECT_EQ(plan.textInMirror, plan.textOtherwise) << c.link;
        }
    }
    // moved.example is outside HOSTS until MoveStartServer makes it the start server. It is then
    // followed even over http, since the move matches it by host, not scheme.
    EXPECT_FALSE(PlanLink(page, "http://moved.example/a.html", scope, {}).Follow());
    scope.MoveStartServer(U("https://moved.example/index.html"));
    EXPECT_TRUE(PlanLink(page, "http://moved.example/a.html", scope, {}).Follow());
    // Without HOSTS every server is followed.
    a.Hosts.clear();
    // An assignment with no HOSTS gives a scope that follows every server.
    EXPECT_TRUE(PlanLink(page, "http://anywhere.test/", *CrawlScope::Of(a), {}).Follow());
}

// After the start URL's redirect to https the mirror is rooted there; PORT
// still belongs to the start URL's own server.
TEST(LinkPlan, TheStartServerMovesWithTheStartUrl) {
    CrawlScope scope = Scope("http://h/index.html", 8080);
    scope.MoveStartServer(U("https://h:8443/index.html"));
    EXPECT_EQ(Place("https://h:8443/a/b.html", scope).localFile, "mirror/a/b.html");
    EXPECT_EQ(Place("http://h/a/b.html", scope).localFile, "mirror/" + Crc("H") + "/a/b.html");
    EXPECT_EQ(ServerPort(U("http://h/a/b.html"), scope), 8080);
    LinkPlan back = PlanLink(Page("https://h:8443/a/b.html", scope), "/index.html", scope, {});
    ASSERT_TRUE(back.Follow());
    // From a/b.html, one "../" reaches the root of the moved server's tree.
    EXPECT_EQ(back.textInMirror, "../index.html");
}

// Links inside other text (srcset candidates, stylesheets) are taken as
// they stand and written back so they stand there again.
TEST(LinkPlan, EmbeddedLinks) {
    // Embedded links are taken without decoding character references. In textInMirror, spaces,
    // parentheses, commas and apostrophes are percent-encoded so the text stands there again as
    // one link; textOtherwise keeps them as written.
    CrawlScope scope = Scope("http://h/index.html");
    struct Case { const char* page; const char* link; const char* inMirror; const char* otherwise; } cases[] = {
        {"http://h/css/site.css", "../img/b g.png", "../img/b%20g.png", "http://h/img/b g.png"},
        {"http://h/css/site.css", "fonts/f(1).woff2", "fonts/f%281%29.woff2", "http://h/css/fonts/f(1).woff2"},
        {"http://h/index.html", "a,b.png", "a%2Cb.png", "http://h/a,b.png"},
        {"http://h/index.html", "x&amp;y.png", "x&amp;y.png", "http://h/x&amp;y.png"},
        {"http://h/css/site.css", "/img/it's.png", "../img/it%27s.png", "http://h/img/it's.png"},
    };
    for (const Case& c : cases) {
        LinkPlan plan = PlanLink(Page(c.page, scope), c.link, scope, {}, LinkSyntax::Embedded);
        ASSERT_TRUE(plan.Follow()) << c.link;
        EXPECT_EQ(plan.textInMirror, c.inMirror) << c.link;
        EXPECT_EQ(plan.textOtherwise, c.otherwise) << c.link;
    }
    // A data URL inside a stylesheet is never requested.
    EXPECT_FALSE(PlanLink(Page("http://h/s.css", scope), "data:font/woff2;base64,AA", scope, {}, LinkSyntax::Embedded).Follow());
}

// Only &amp;, &lt;, &gt;, &quot;, &apos; and decimal or hex numeric references are decoded, a
// numeric one into UTF-8 bytes. An unknown name, a missing ";", empty or bad digits, zero and an
// out-of-range number are left as written.
TEST(LinkPlan, CharacterReferences) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"a&amp;b", "a&b"}, {"&#47;", "/"}, {"&#x2F;&#X2f;", "//"}, {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&copy;", "&copy;"}, {"&amp", "&amp"}, {"&#;", "&#;"}, {"&#xZZ;", "&#xZZ;"}, {"&#233;", "\xC3\xA9"},
        {"&#0;", "&#0;"}, {"&#99999999;", "&#99999999;"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeCharacterReferences(c.in), c.out) << c.in;
}

// Kept originals go under .tovalex/originals inside the location, keeping the page's path below
// it. With an empty location, that folder is at the top.
TEST(LinkPlan, KeptOriginalsLiveInTheStateFolder) {
    EXPECT_EQ(KeptOriginalFile(Scope("http://h/"), "mirror/docs/a.html"), "mirror/.tovalex/originals/docs/a.html");
    EXPECT_EQ(KeptOriginalFile(Scope("http://h/", 80, ""), "a.html"), ".tovalex/originals/a.html");
}

