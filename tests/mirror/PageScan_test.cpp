/*
 * Tests the link scanner on pages and stylesheets. ScanOf writes the HTML to a temporary page,
 * opens it in a PageRewriter and runs ScanPage, with or without page links. LinksOf turns the
 * result into plain strings, so each case can compare whole lists. The table test checks, for each
 * page, the links kept and the start of each log line. Later tests scan a page still held in a
 * FileSink and scan stylesheet text directly.
 */
#include "mirror/PageScan.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

using namespace tx;
using txtest::TempDir;

namespace {

// The links of a scan as "text" (page links) or "text*" (every level).
std::vector<std::string> LinksOf(const PageScan& scan) {
    std::vector<std::string> out;
    // Each link is shown as the text the scan holds for it, with "*" added when it is followed at
    // every level, e.g. an image "i.gif" found with everyLevel set gives "i.gif*".
    for (const PageScan::Link& l : scan.links) out.push_back(std::string(scan.Text(l)) + (l.everyLevel ? "*" : ""));
    return out;
}

PageScan ScanOf(const std::string& html, bool withPageLinks) {
    TempDir d;
    d.Write("p.html", html);
    PageRewriter page;
    // EXPECT rather than ASSERT is used because gtest's ASSERT macros can only be used in
    // functions that return void, and this one returns a PageScan.
    EXPECT_TRUE(page.OpenPage(d / "p.html"));
    return ScanPage(page, withPageLinks);
}

}  // namespace

TEST(PageScan, TheLinksOfAPageAndTheLinesItsScanGivesTable) {
    // The 9000-character link is longer than the 8192 characters the log lines name as followable,
    // and the 70000-character value is longer than the 65536 the scanner holds, so each one drives
    // a different log line.
    const std::string longLink(9000, 'x'), longData = "data:" + std::string(9000, 'A'), huge(70000, 'h');
    struct Case {
        const char* name;
        std::string html;
        bool withPageLinks;
        std::vector<std::string> links;
        std::vector<std::string> lineStarts;  // the start of each log line
    } cases[] = {
        {"above the last level", "<a href=\"a.html\">a</a><img src=\"i.gif\"><a href=\"b.html\">", true,
         {"a.html", "i.gif*", "b.html"}, {}},
        {"at the last level: what pages need only", "<a href=\"a.html\">a</a><img src=\"i.gif\">", false, {"i.gif*"}, {}},
        {"a link too long to follow", "<a href=\"" + longLink + "\">l</a><img src=\"j.gif\">", true, {"j.gif*"},
         {"Link of 9000 characters not followed (at most 8192 are): xxx"}},
        {"a long page link at the last level is no line", "<a href=\"" + longLink + "\">l</a>", false, {}, {}},
        {"a long data: URI is no line", "<img src=\"" + longData + "\">", true, {}, {}},
        {"a value longer than the scanner holds", "<a href=\"" + huge + "\">h</a><a href=\"c.html\">", true,
         {"c.html"}, {"Link of more than 65536 characters not followed (at most 8192 are): href=\"hhh"}},
    };
    for (const Case& c : cases) {
        PageScan scan = ScanOf(c.html, c.withPageLinks);
        EXPECT_TRUE(scan.read) << c.name;
        EXPECT_EQ(LinksOf(scan), c.links) << c.name;
        // The sizes are asserted first so that the loop below never indexes past the end of
        // logLines.
        ASSERT_EQ(scan.logLines.size(), c.lineStarts.size()) << c.name;
        for (size_t i = 0; i < c.lineStarts.size(); ++i)
            EXPECT_EQ(scan.logLines[i].substr(0, c.lineStarts[i].size()), c.lineStarts[i]) << c.name;
        // Every case expects the scan to leave nothing unread.
        EXPECT_EQ(scan.unreadRest, "") << c.name;
    }
}

// A page is scanned from its sink, before it has taken its place.
TEST(PageScan, APageIsScannedBeforeItIsInPlace) {
    TempDir d;
    platform::DestinationFolder folder(d.Path());
    platform::FileSink sink;
    ASSERT_TRUE(sink.Begin(folder, "page.html"));
    ASSERT_TRUE(sink.Write("<a href=\"one.html\">1</a> <link rel=\"stylesheet\" href=\"s.css\">"));
    PageRewriter page;
    // The page is opened from the sink itself, while its bytes are not yet at page.html in the
    // folder.
    ASSERT_TRUE(page.OpenPage(sink));
    PageScan scan = ScanPage(page, true);
    EXPECT_TRUE(page.ScanCompleted());
    EXPECT_EQ(LinksOf(scan), (std::vector<std::string>{"one.html", "s.css*"}));
    // The scan does not need the file in place: page.html is still absent, and Abort discards the
    // sink afterwards.
    EXPECT_FALSE(d.Exists("page.html"));
    sink.Abort();
}

TEST(PageScan, AStylesheetsReferencesAreFollowedAtEveryLevel) {
    // The 9000-character url() is too long to follow, so it gives the one log line below and no
    // link, while @import and the short url() give the two links.
    PageScan scan = ScanStylesheet("@import 'base.css'; a { background: url(\"i.png\") } b { x: url(" +
                                   std::string(9000, 'y') + ") }");
    EXPECT_EQ(LinksOf(scan), (std::vector<std::string>{"base.css*", "i.png*"}));
    ASSERT_EQ(scan.logLines.size(), 1u);
    EXPECT_EQ(scan.logLines[0].substr(0, 22), "Link of 9000 character");
    // Every reference found in a stylesheet is reported as Embedded syntax.
    for (const PageScan::Link& l : scan.links) EXPECT_EQ(l.syntax, LinkSyntax::Embedded);
}
