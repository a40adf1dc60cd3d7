// The crawl run in the test's own process against a table of pages: the
// mirror's files and links, redirects, failures, a server not reached, and
// the same mirror on one connection and on eight.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mirror/LocationGuard.h"
#include "mirror/MirrorRunner.h"
#include "support/BrowsedFiles.h"
#include "support/ReporterFixture.h"
#include "TableFetcher.h"

namespace fs = std::filesystem;

namespace {

using txtest::TablePage;
using txtest::TableFetcher;

class CrawlInProcess : public txtest::ReporterFixture {
protected:
    // Runs an assignment of url into dir/location through the table, as a
    // run of its own (what the run learned of visits and servers is the
    // location's); true when the start URL was stored.
    bool Crawl(const std::string& url, const std::string& location = "mirror") {
        assignment.Url = url;
        assignment.Location = dir / location;
        return tx::RunHttpAssignment(assignment, settings, reporter, visited[location], keep, tls, servers[location], site);
    }
    // Sets the next run up on that many connections, nothing asked yet;
    // returns its location.
    std::string OnConnections(uint8_t connections) {
        site.ForgetAsked();
        assignment.Connections = connections;
        return "mirror" + std::to_string(connections);
    }
    // The files a user browses below dir/location, by their path in it, with their bytes.
    std::map<std::string, std::string> Browsed(const std::string& location = "mirror") {
        std::map<std::string, std::string> files;
        for (const fs::path& file : txtest::BrowsedFiles(dir / location))
            files[fs::relative(file, dir / location).string()] = txtest::ReadFile(file.string());
        return files;
    }
    // Every file below dir/location, the crawl's state folder among them.
    std::map<std::string, std::string> AllFiles(const std::string& location) {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dir / location))
            if (e.is_regular_file()) files[fs::relative(e.path(), dir / location).string()] = txtest::ReadFile(e.path().string());
        return files;
    }
    // The job log's lines beginning with start, from the index first on.
    std::vector<std::string> LogLinesFrom(const std::string& start, size_t first = 0) {
        std::vector<std::string> lines, all = Log();
        for (size_t i = first; i < all.size(); ++i)
            if (all[i].rfind(start, 0) == 0) lines.push_back(all[i]);
        return lines;
    }
    // The job log's lines from the index first on, dir/location written as
    // "LOCATION", so that runs into two locations compare.
    std::vector<std::string> LogLinesSince(size_t first, const std::string& location) {
        const std::string path = dir / location;
        std::vector<std::string> lines, all = Log();
        for (size_t i = first; i < all.size(); ++i) {
            std::string line = all[i];
            for (size_t at; (at = line.find(path)) != std::string::npos;) line.replace(at, path.size(), "LOCATION");
            lines.push_back(std::move(line));
        }
        return lines;
    }
    // The URLs asked for, sorted: fetched side by side, they are asked in any order.
    std::vector<std::string> SortedAsked() const {
        std::vector<std::string> asked = site.Asked();
        std::sort(asked.begin(), asked.end());
        return asked;
    }
    // How many times url was asked for.
    size_t TimesAsked(const std::string& url) const {
        const std::vector<std::string> asked = site.Asked();
        return static_cast<size_t>(std::count(asked.begin(), asked.end(), url));
    }

    TableFetcher site;
    tx::HttpAssignment assignment;
    tx::JobSettings settings;
    std::map<std::string, tx::VisitedSet> visited;
    std::map<std::string, tx::HostMemory> servers;
    tx::ProtectedPaths keep;
    tx::TlsContext tls{tx::TrustStoreLoading::AtFirstConnection};
};

const std::string kSite = "http://127.0.0.1";

// A small site: pages, a stylesheet and images stored at their places,
// every link to a file of the mirror made relative, every other link (a
// page beyond LEVEL, a server HOSTS does not name, a path robots.txt
// disallows) made absolute; every URL asked for once, robots.txt too.
TEST_F(CrawlInProcess, MirrorsASmallSiteWithItsLinksTranslated) {
    site.File(kSite + "/robots.txt", "text/plain", "User-agent: *\nDisallow: /private/");
    site.Page(kSite + "/index.html",
              "<link rel=\"stylesheet\" href=\"/style.css\"><a href=\"http://127.0.0.1/a.html\">A</a>"
              "<a href=\"sub/b.html\">B</a><img src=\"img/logo.gif\"><a href=\"http://127.0.0.2/other.html\">O</a>"
              "<a href=\"private/p.html\">P</a>");
    site.Page(kSite + "/a.html", "<a href=\"index.html\">home</a><a href=\"/sub/b.html#part\">B</a><a href=\"deep.html\">D</a>");
    site.Page(kSite + "/sub/b.html", "<a href=\"../a.html\">A</a><img src=\"/img/logo.gif\">");
    site.Page(kSite + "/deep.html", "beyond LEVEL");
    site.Page(kSite + "/private/p.html", "disallowed");
    site.Page("http://127.0.0.2/other.html", "another server");
    site.File(kSite + "/img/logo.gif", "image/gif", "GIF89a");
    site.File(kSite + "/style.css", "text/css", "body { background: url(/img/bg.png) }");
    site.File(kSite + "/img/bg.png", "image/png", "PNG");
    assignment.Level = 2;
    assignment.Translate = true;
    assignment.Robots = true;
    assignment.Hosts = "127.0.0.1";
    for (const uint8_t connections : {1, 8}) {
        SCOPED_TRACE("connections " + std::to_string(connections));
        const std::string location = OnConnections(connections);
        EXPECT_TRUE(Crawl(kSite + "/index.html", location));
        const std::map<std::string, std::string> expected{
            {"index.html", "<link rel=\"stylesheet\" href=\"style.css\"><a href=\"a.html\">A</a>"
                           "<a href=\"sub/b.html\">B</a><img src=\"img/logo.gif\"><a href=\"http://127.0.0.2/other.html\">O</a>"
                           "<a href=\"http://127.0.0.1/private/p.html\">P</a>"},
            {"a.html", "<a href=\"index.html\">home</a><a href=\"sub/b.html#part\">B</a>"
                       "<a href=\"http://127.0.0.1/deep.html\">D</a>"},
            {"sub/b.html", "<a href=\"../a.html\">A</a><img src=\"../img/logo.gif\">"},
            {"style.css", "body { background: url(img/bg.png) }"},
            {"img/logo.gif", "GIF89a"},
            {"img/bg.png", "PNG"}};
        EXPECT_EQ(Browsed(location), expected);
        EXPECT_EQ(SortedAsked(), (std::vector<std::string>{kSite + "/a.html", kSite + "/img/bg.png", kSite + "/img/logo.gif",
                                                   kSite + "/index.html", kSite + "/robots.txt", kSite + "/style.css",
                                                   kSite + "/sub/b.html"}));
    }
    EXPECT_EQ(LogLinesFrom("Not fetched"), std::vector<std::string>(2, "Not fetched, robots.txt disallows it: " + kSite + "/private/p.html"));
    EXPECT_EQ(reporter.Failures(), 0u);
}

// Only attributes inside tags are links: what merely looks like one (example
// code written with character references, prose, a comment, a script's
// text, a quoted value) is neither asked for nor changed; a page served
// with CR LF line ends keeps them, with nothing added after "</html>".
TEST_F(CrawlInProcess, OnlyLinksInTagsAreFetchedAndRewritten) {
    const std::string example =
        "<html>\r\n<body>\r\n"
        "<pre>&lt;img src=\"ex.png\"&gt; &lt;a href=\"ex.html\"&gt;</pre>\r\n"
        "<p>Write href=\"prose.html\" in the tag.</p>\r\n"
        "<!-- <img src=\"comment.png\"> -->\r\n"
        "<script>var i = new Image(); i.src = \"script.png\"; document.write('<a href=\"w.html\">');</script>\r\n"
        "<img alt=\"src=&quot;alt.png&quot; > \" src=\"real.png\">\r\n"
        "<a title='href=\"t.html\"' href=\"http://127.0.0.1/b.html\">B</a>\r\n"
        "</body>\r\n</html>\r\n";
    site.Page(kSite + "/index.html", example);
    site.Page(kSite + "/b.html", "<p>b</p>\n");
    site.File(kSite + "/real.png", "image/png", "PNG");
    assignment.Level = 2;
    assignment.Translate = true;
    for (const uint8_t connections : {1, 8}) {
        SCOPED_TRACE("connections " + std::to_string(connections));
        const std::string location = OnConnections(connections);
        EXPECT_TRUE(Crawl(kSite + "/index.html", location));
        EXPECT_EQ(SortedAsked(), (std::vector<std::string>{kSite + "/b.html", kSite + "/index.html", kSite + "/real.png"}));
        std::string rewritten = example;
        rewritten.replace(rewritten.find("http://127.0.0.1/b.html"), 23, "b.html");
        EXPECT_EQ(Browsed(location), (std::map<std::string, std::string>{
                                         {"index.html", rewritten}, {"b.html", "<p>b</p>\n"}, {"real.png", "PNG"}}));
    }
    EXPECT_EQ(reporter.Failures(), 0u);
}

// URLs that differ only in letter case are one file, and every link to it
// is written with the spelling the file and its folders were stored under
// (the first URL's), so it opens on a file system that tells case apart.
TEST_F(CrawlInProcess, LinksToOneFileInAnyCaseNameItAsStored) {
    site.Page(kSite + "/index.html",
              "<a href=\"A.html\">1</a><a href=\"a.html\">2</a><a href=\"Dir/y.html\">3</a><a href=\"dir/y.html#t\">4</a>"
              "<a href=\"dir/Z.html\">5</a>");
    site.Page(kSite + "/A.html", "<a href=\"INDEX.HTML\">i</a>");
    site.Page(kSite + "/Dir/y.html", "<a href=\"../a.html\">a</a><a href=\"z.html\">z</a><a href=\"/DIR/Y.html\">y</a>");
    site.Page(kSite + "/dir/Z.html", "Z");
    assignment.Level = 3;
    assignment.Translate = true;
    for (const uint8_t connections : {1, 8}) {
        SCOPED_TRACE("connections " + std::to_string(connections));
        const std::string location = OnConnections(connections);
        EXPECT_TRUE(Crawl(kSite + "/index.html", location));
        EXPECT_EQ(SortedAsked(), (std::vector<std::string>{kSite + "/A.html", kSite + "/Dir/y.html", kSite + "/dir/Z.html",
                                                           kSite + "/index.html"}));
        EXPECT_EQ(Browsed(location),
                  (std::map<std::string, std::string>{
                      {"index.html", "<a href=\"A.html\">1</a><a href=\"A.html\">2</a><a href=\"Dir/y.html\">3</a>"
                                     "<a href=\"Dir/y.html#t\">4</a><a href=\"Dir/Z.html\">5</a>"},
                      {"A.html", "<a href=\"index.html\">i</a>"},
                      {"Dir/y.html", "<a href=\"../A.html\">a</a><a href=\"Z.html\">z</a><a href=\"y.html\">y</a>"},
                      {"Dir/Z.html", "Z"}}));
    }
    EXPECT_EQ(reporter.Failures(), 0u);
}

// A redirect brings its target once, stored at the target's own place, and
// links to the URL that moved open that file; a redirect to a server HOSTS
// does not name is not followed, and its link stays absolute.
TEST_F(CrawlInProcess, RedirectsStoreTheirTargetOnceAtItsOwnPlace) {
    site.Page(kSite + "/index.html",
              "<a href=\"old.html\">o</a><a href=\"new.html\">n</a><a href=\"away.html\">a</a><img src=\"pic\">");
    site.Redirect(kSite + "/old.html", "/new.html");
    site.Page(kSite + "/new.html", "<a href=\"old.html\">back</a>");
    site.Redirect(kSite + "/away.html", "http://127.0.0.2/x.html", 302);
    site.Page("http://127.0.0.2/x.html", "elsewhere");
    site.Redirect(kSite + "/pic", "/img/p1", 302);
    site.Redirect(kSite + "/img/p1", "pic.gif");
    site.File(kSite + "/img/pic.gif", "image/gif", "PIC");
    assignment.Level = 2;
    assignment.Translate = true;
    assignment.Hosts = "127.0.0.1";
    for (const uint8_t connections : {1, 8}) {
        SCOPED_TRACE("connections " + std::to_string(connections));
        const std::string location = OnConnections(connections);
        const size_t logAt = Log().size();
        EXPECT_TRUE(Crawl(kSite + "/index.html", location));
        EXPECT_EQ(Browsed(location),
                  (std::map<std::string, std::string>{
                      {"index.html", "<a href=\"new.html\">o</a><a href=\"new.html\">n</a>"
                                     "<a href=\"http://127.0.0.1/away.html\">a</a><img src=\"img/pic.gif\">"},
                      {"new.html", "<a href=\"new.html\">back</a>"},
                      {"img/pic.gif", "PIC"}}));
        // On eight connections new.html may be asked for before the redirect
        // to it is taken; its own answer is then left.
        EXPECT_EQ(TimesAsked(kSite + "/old.html"), 1u);
        EXPECT_GE(TimesAsked(kSite + "/new.html"), 1u);
        EXPECT_LE(TimesAsked(kSite + "/new.html"), connections == 1 ? 1u : 2u);
        EXPECT_EQ(TimesAsked(kSite + "/img/pic.gif"), 1u);
        EXPECT_EQ(TimesAsked("http://127.0.0.2/x.html"), 0u);
        EXPECT_EQ(LogLinesFrom("Not following", logAt),
                  std::vector<std::string>{"Not following the redirect of " + kSite +
                                           "/away.html to http://127.0.0.2/x.html: a server HOSTS does not name"});
    }
    EXPECT_EQ(reporter.Failures(), 0u);
}

// A page not found and a body cut short each give the one job-log line
// of a URL not stored, counted as a failure of the job, and leave no file;
// their links stay absolute. A start URL not found stores nothing.
TEST_F(CrawlInProcess, APageNotFoundAndABodyCutShortFailOnceEach) {
    site.Page(kSite + "/index.html", "<a href=\"gone.html\">g</a><a href=\"cut.html\">c</a><a href=\"ok.html\">k</a>");
    TablePage cut{200, "text/html", {}, {}, {}, std::string(100, 'c')};
    cut.cutAfter = 10;
    site.Add(kSite + "/cut.html", cut);
    site.Page(kSite + "/ok.html", "fine");
    assignment.Level = 2;
    assignment.Translate = true;
    uint32_t failures = 0;
    for (const uint8_t connections : {1, 8}) {
        SCOPED_TRACE("connections " + std::to_string(connections));
        const std::string location = OnConnections(connections);
        const size_t logAt = Log().size();
        EXPECT_TRUE(Crawl(kSite + "/index.html", location));
        EXPECT_EQ(LogLinesFrom("Unable to complete download of ", logAt),
                  (std::vector<std::string>{
                      "Unable to complete download of " + kSite + "/gone.html: HTTP/1.1 404 Not Found",
                      "Unable to complete download of " + kSite + "/cut.html: incomplete: the connection ended after 10 of 100 bytes"}));
        failures += 2;
        EXPECT_EQ(reporter.Failures(), failures);
        EXPECT_EQ(Browsed(location), (std::map<std::string, std::string>{
                                         {"index.html", "<a href=\"http://127.0.0.1/gone.html\">g</a>"
                                                        "<a href=\"http://127.0.0.1/cut.html\">c</a><a href=\"ok.html\">k</a>"},
                                         {"ok.html", "fine"}}));
        // Nothing of the cut body is left anywhere, under any name.
        for (const auto& [name, bytes] : AllFiles(location)) EXPECT_EQ(bytes.find("cccccccccc"), std::string::npos) << name;
    }
    const size_t logAt = Log().size();
    EXPECT_FALSE(Crawl(kSite + "/gone.html", "start"));
    EXPECT_EQ(LogLinesFrom("Unable to complete download of ", logAt),
              std::vector<std::string>{"Unable to complete download of " + kSite + "/gone.html: HTTP/1.1 404 Not Found"});
    EXPECT_EQ(reporter.Failures(), failures + 1);
    EXPECT_EQ(Browsed("start"), (std::map<std::string, std::string>{}));
}

// A server that cannot be reached is tried once: its other links are left
// untried and counted in one line, on one connection as on eight.
TEST_F(CrawlInProcess, AServerNotReachedIsTriedOnce) {
    std::string index = "<a href=\"a.html\">a</a>";
    for (int i = 1; i <= 4; ++i) index += "<img src=\"http://127.0.0.3/i" + std::to_string(i) + ".gif\">";
    site.Page(kSite + "/index.html", index + "");
    site.Page(kSite + "/a.html", "<img src=\"http://127.0.0.3/i5.gif\">");
    site.Refuse("127.0.0.3:80");
    assignment.Level = 2;
    uint32_t failures = 0;
    for (const uint8_t connections : {1, 8}) {
        SCOPED_TRACE("connections " + std::to_string(connections));
        const std::string location = OnConnections(connections);
        const size_t logAt = Log().size();
        EXPECT_TRUE(Crawl(kSite + "/index.html", location));
        EXPECT_EQ(SortedAsked(), (std::vector<std::string>{kSite + "/a.html", kSite + "/index.html", "http://127.0.0.3/i1.gif"}));
        EXPECT_EQ(LogLinesFrom("Unable to complete download of ", logAt),
                  std::vector<std::string>{"Unable to complete download of http://127.0.0.3/i1.gif: "
                                           "no connection to 127.0.0.3: connection refused"});
        EXPECT_EQ(LogLinesFrom("Not tried again", logAt),
                  std::vector<std::string>{"Not tried again: 127.0.0.3:80 (connection refused), 4 links to it left"});
        EXPECT_EQ(reporter.Failures(), ++failures);
        EXPECT_EQ(Browsed(location).size(), 2u);
    }
}

// Under IFMOD a second run asks for every file with the validators of the
// copy it holds: the files still current are left as they are, the one
// changed comes again.
TEST_F(CrawlInProcess, ASecondRunUnderIfModAsksWithTheHeldCopysValidators) {
    const std::string date = "Mon, 07 Dec 2026 10:00:00 GMT";
    site.Add(kSite + "/index.html", TablePage{200, "text/html", {}, date, "\"i1\"", "<a href=\"a.html\">a</a><img src=\"b.gif\">"});
    site.Add(kSite + "/a.html", TablePage{200, "text/html", {}, {}, "\"a1\"", "first"});
    site.Add(kSite + "/b.gif", TablePage{200, "image/gif", {}, date, {}, "GIF"});
    assignment.Level = 2;
    assignment.IfMod = true;
    for (const uint8_t connections : {1, 8}) {
        SCOPED_TRACE("connections " + std::to_string(connections));
        site.Add(kSite + "/a.html", TablePage{200, "text/html", {}, {}, "\"a1\"", "first"});
        const std::string location = OnConnections(connections);
        EXPECT_TRUE(Crawl(kSite + "/index.html", location));
        site.Add(kSite + "/a.html", TablePage{200, "text/html", {}, {}, "\"a2\"", "second"});
        site.ForgetAsked();
        visited.erase(location);  // a run of its own
        servers.erase(location);
        const size_t logAt = Log().size();
        EXPECT_TRUE(Crawl(kSite + "/index.html", location));
        EXPECT_EQ(SortedAsked(), (std::vector<std::string>{kSite + "/a.html (conditional)", kSite + "/b.gif (conditional)",
                                                   kSite + "/index.html (conditional)"}));
        EXPECT_EQ(LogLinesFrom("Skipping unmodified file", logAt),
                  (std::vector<std::string>{"Skipping unmodified file index.html", "Skipping unmodified file b.gif"}));
        EXPECT_EQ(Browsed(location), (std::map<std::string, std::string>{
                                         {"index.html", "<a href=\"a.html\">a</a><img src=\"b.gif\">"},
                                         {"a.html", "second"},
                                         {"b.gif", "GIF"}}));
    }
    EXPECT_EQ(reporter.Failures(), 0u);
}

// On eight connections, with answers arriving out of the queue's order,
// the crawl gives the mirror of a crawl on one: every file's name (short
// names numbered in the order met), bytes and translated links, every job
// log line in the same order, the same failures.
TEST_F(CrawlInProcess, EightConnectionsGiveTheMirrorAndLogOfOne) {
    std::string index = "<link rel=\"stylesheet\" href=\"/style/site.css\">";
    auto folderOf = [](int i) { return i % 3 == 0 ? std::string() : "part" + std::to_string(i % 3) + "/"; };
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i);
        const std::string folder = folderOf(i);
        index += "<a href=\"" + folder + "chapter-number-" + n + ".html\">" + n + "</a>";
        std::string page = "<img src=\"/img/picture-number-" + n + ".gif\"><a href=\"/" + folderOf((i * 7) % 12) +
                           "chapter-number-" + std::to_string((i * 7) % 12) + ".html\">x</a><a href=\"/moved-" + std::to_string(i % 4) +
                           ".html\">m</a><a href=\"/missing-" + std::to_string(i % 3) + ".html\">g</a>"
                           "<img src=\"http://127.0.0.3/gone-" + n + ".gif\"><a href=\"/deep/level-" + n + ".html\">d</a>";
        site.Page(kSite + "/" + folder + "chapter-number-" + n + ".html", page);
        site.File(kSite + "/img/picture-number-" + n + ".gif", "image/gif", "PICTURE" + n);
        site.Page(kSite + "/deep/level-" + n + ".html", "<img src=\"picture-deep-" + n + ".gif\"><a href=\"/index.html\">i</a>");
        site.File(kSite + "/deep/picture-deep-" + n + ".gif", "image/gif", "DEEP" + n);
    }
    for (int i = 0; i < 4; ++i) site.Redirect(kSite + "/moved-" + std::to_string(i) + ".html", "/part1/chapter-number-" + std::to_string(3 * i + 1) + ".html");
    TablePage cut{200, "image/gif", {}, {}, {}, std::string(50, 'x')};
    cut.cutAfter = 20;
    site.Add(kSite + "/img/picture-number-5.gif", cut);
    site.Page(kSite + "/index.html", index);
    site.File(kSite + "/style/site.css", "text/css", "body { background: url(../img/background-picture.gif) }");
    site.File(kSite + "/img/background-picture.gif", "image/gif", "BG");
    site.Refuse("127.0.0.3:80");
    assignment.Level = 3;
    assignment.Translate = true;
    assignment.ShortNames = true;
    std::map<int, std::vector<std::string>> logs;
    std::map<int, uint32_t> failures;
    for (const uint8_t connections : {1, 8}) {
        if (connections > 1) {
            // The first pages of the queue answer only once later ones were asked for.
            site.HoldUntilAsked(kSite + "/style/site.css", kSite + "/part2/chapter-number-11.html");
            site.HoldUntilAsked(kSite + "/chapter-number-0.html", kSite + "/part2/chapter-number-8.html");
            site.HoldUntilAsked(kSite + "/part1/chapter-number-1.html", kSite + "/part2/chapter-number-5.html");
        }
        const std::string location = OnConnections(connections);
        const size_t logAt = Log().size();
        const uint32_t failuresBefore = reporter.Failures();
        EXPECT_TRUE(Crawl(kSite + "/index.html", location));
        failures[connections] = reporter.Failures() - failuresBefore;
        logs[connections] = LogLinesSince(logAt, location);
    }
    const std::map<std::string, std::string> one = AllFiles("mirror1");
    EXPECT_GT(one.size(), 40u);
    EXPECT_EQ(AllFiles("mirror8"), one);
    EXPECT_EQ(logs[8], logs[1]);
    // The missing pages, the body cut short and the server not reached.
    EXPECT_EQ(failures[1], 5u);
    EXPECT_EQ(failures[8], failures[1]);
}

// A folder two links spell in different letter case is spelled as the first
// file placed in it, in queue order, and a folder that a file stands in the
// way of fails its files with the same line, whichever answer came first.
TEST_F(CrawlInProcess, FoldersAreMadeInQueueOrderWhateverAnswersFirst) {
    site.Page(kSite + "/index.html",
              "<a href=\"/Docs/a.txt\">a</a><a href=\"/docs/b.txt\">b</a>"
              "<a href=\"/notes\">n</a><a href=\"/notes/n.txt\">nn</a>"
              "<a href=\"/Cut/x.txt\">x</a><a href=\"/cut/y.txt\">y</a>");
    site.File(kSite + "/Docs/a.txt", "text/plain", "A");
    site.File(kSite + "/docs/b.txt", "text/plain", "B");
    site.File(kSite + "/notes", "text/plain", "NOTES");
    site.File(kSite + "/notes/n.txt", "text/plain", "N");
    // A body cut short has had its folder made, as a fetch on one connection makes it before the body.
    TablePage cut{200, "text/plain", {}, {}, {}, std::string(50, 'x')};
    cut.cutAfter = 20;
    site.Add(kSite + "/Cut/x.txt", cut);
    site.File(kSite + "/cut/y.txt", "text/plain", "Y");
    assignment.Level = 2;
    std::map<int, std::vector<std::string>> logs;
    for (const uint8_t connections : {1, 8}) {
        SCOPED_TRACE("connections " + std::to_string(connections));
        if (connections > 1) {
            // The later links answer first.
            site.HoldUntilAsked(kSite + "/Docs/a.txt", kSite + "/notes/n.txt");
            site.HoldUntilAsked(kSite + "/notes", kSite + "/notes/n.txt");
            site.HoldUntilAsked(kSite + "/Cut/x.txt", kSite + "/cut/y.txt");
        }
        const std::string location = OnConnections(connections);
        const size_t logAt = Log().size();
        EXPECT_TRUE(Crawl(kSite + "/index.html", location));
        const std::map<std::string, std::string> browsed = Browsed(location);
        EXPECT_EQ(browsed.count("Docs/a.txt"), 1u);
        EXPECT_EQ(browsed.count("Docs/b.txt"), 1u);
        EXPECT_EQ(browsed.count("docs/b.txt"), 0u);
        EXPECT_EQ(browsed.count("notes/n.txt"), 0u);
        EXPECT_EQ(browsed.count("Cut/y.txt"), 1u);
        logs[connections] = LogLinesSince(logAt, location);
    }
    EXPECT_EQ(logs[8], logs[1]);
    EXPECT_NE(std::find_if(logs[1].begin(), logs[1].end(),
                           [](const std::string& line) { return line.find("n.txt") != std::string::npos &&
                                                                line.find("cannot be made") != std::string::npos; }),
              logs[1].end())
        << ::testing::PrintToString(logs[1]);
}

}  // namespace
