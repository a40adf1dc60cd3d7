#include "html/PageRewriter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/DosTime.h"
#include "common/FileHelpers.h"
#include "support/TempDir.h"

using namespace tx;
using txtest::TempDir;

namespace {

const char* kPage =
    "<html><head><base href=\"http://h/\"><title>T</title></head>\r\n"
    "<body background=\"bg.gif\">\n"
    "<a HREF = \"one.html\">1</a> <img src=\"i.gif\">\r"
    "<a href=\"two\nlines.html\">2</a>\r\n";

struct Token {
    HtmlTokenKind kind;
    std::string text;
};

// The names below a folder of the sinks' temporary files.
std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (platform::IsTemporaryFileName(e.path().filename().string())) names.push_back(e.path().string());
    return names;
}

// Copies the page into the target below the folder, writing every token
// except BASE, links rewritten to "X".
RewriteOutcome Rewrite(const std::string& page, const std::string& folder, const std::string& target) {
    platform::DestinationFolder below(folder);
    PageRewriter r;
    EXPECT_TRUE(r.OpenPage(page));
    EXPECT_TRUE(r.BeginRewrite(below, target));
    Token t;
    while (r.NextToken(t.kind, t.text)) {
        if (t.kind == HtmlTokenKind::Base) continue;
        if (t.kind == HtmlTokenKind::Src || t.kind == HtmlTokenKind::Href) {
            size_t q = t.text.find('"');
            r.WriteText(t.text.substr(0, q + 1) + "X" + "\"");
        } else {
            r.WriteText(t.text);
        }
    }
    RewriteOutcome outcome = r.FinishRewrite();
    EXPECT_TRUE(r.ClosePage());
    return outcome;
}

}  // namespace

TEST(PageRewriter, TheCopyReplacesItsTargetAndKeepsThePagesTime) {
    TempDir d;
    d.Write("page.html", kPage);
    uint32_t time = PackDosTime({2001, 3, 5, 9, 5, 6});
    ASSERT_TRUE(SetFileDate(d / "page.html", time));
    const std::string rewritten =
        "<html><head><title>T</title></head>\r\n"
        "<body background=\"bg.gif\">\n"
        "<a HREF = \"X\">1</a> <img src=\"X\">\r"
        "<a href=\"X\">2</a>\r\n";
    // In place, as a page without a kept original is rewritten.
    EXPECT_EQ(Rewrite(d / "page.html", d.Path(), "page.html"), RewriteOutcome::Replaced);
    EXPECT_EQ(d.Read("page.html"), rewritten);
    EXPECT_EQ(GetFileDate(d / "page.html"), time);
    EXPECT_TRUE(Temporaries(d.Path()).empty());

    // From a kept original into the browsed page: a second rewrite that
    // gives the same bytes leaves the target untouched.
    d.Write("orig.html", kPage);
    ASSERT_TRUE(SetFileDate(d / "orig.html", time));
    EXPECT_EQ(Rewrite(d / "orig.html", d.Path(), "shown.html"), RewriteOutcome::Replaced);
    EXPECT_EQ(d.Read("shown.html"), rewritten);
    EXPECT_EQ(d.Read("orig.html"), kPage);
    uint32_t other = PackDosTime({2010, 1, 1, 1, 1, 2});
    ASSERT_TRUE(SetFileDate(d / "shown.html", other));
    EXPECT_EQ(Rewrite(d / "orig.html", d.Path(), "SHOWN.HTML"), RewriteOutcome::Unchanged);
    EXPECT_EQ(GetFileDate(d / "shown.html"), other);
    EXPECT_TRUE(Temporaries(d.Path()).empty());
}

// A copy that cannot be begun (its folder cannot be made): the page is
// still scanned, nothing is written, and the folder's file stays.
TEST(PageRewriter, ACopyThatCannotBeBegunWritesNothing) {
    TempDir d;
    d.Write("index.html", "<a href=\"a.html\">");
    d.Write("taken", "someone else's file");
    platform::DestinationFolder folder(d.Path());
    PageRewriter r;
    ASSERT_TRUE(r.OpenPage(d / "index.html"));
    EXPECT_FALSE(r.BeginRewrite(folder, "taken/index.html"));
    EXPECT_EQ(r.RewriteProblem(), "its folder " + d.Path() + "/taken cannot be made: Not a directory");
    HtmlTokenKind kind;
    std::string text;
    EXPECT_TRUE(r.NextToken(kind, text));  // still scanned
    r.WriteText("X");
    EXPECT_EQ(r.FinishRewrite(), RewriteOutcome::NotRewriting);
    EXPECT_TRUE(r.ClosePage());
    EXPECT_EQ(d.Read("taken"), "someone else's file");
    EXPECT_EQ(d.Read("index.html"), "<a href=\"a.html\">");
    EXPECT_TRUE(Temporaries(d.Path()).empty());
}

TEST(PageRewriter, APageNotScannedToItsEndIsNeverReplaced) {
    TempDir d;
    d.Write("page.html", kPage);
    platform::DestinationFolder folder(d.Path());
    PageRewriter r;
    ASSERT_TRUE(r.OpenPage(d / "page.html"));
    ASSERT_TRUE(r.BeginRewrite(folder, "page.html"));
    HtmlTokenKind kind;
    std::string text;
    ASSERT_TRUE(r.NextToken(kind, text));
    r.WriteText(text);
    // The caller stops before the end of the page.
    EXPECT_EQ(r.FinishRewrite(), RewriteOutcome::ScanIncomplete);
    EXPECT_TRUE(r.ClosePage());
    EXPECT_EQ(d.Read("page.html"), kPage);
    EXPECT_TRUE(Temporaries(d.Path()).empty());
}

TEST(PageRewriter, CtrlZAndLongLinesPassThroughWhole) {
    TempDir d;
    struct Case { const char* name; std::string page, rewritten; } cases[] = {
        // A Ctrl-Z right after 255 characters, where the old reader stopped.
        {"ctrlz", std::string(255, 'a') + "\x1a" + "<a href=\"after.html\">", std::string(255, 'a') + "\x1a" + "<a href=\"X\">"},
        {"first", "\x1a" "<img src=\"i.gif\">\n", "\x1a" "<img src=\"X\">\n"},
        // A minified page: one line, no line end put into it; a long link is
        // a token, one longer than a token holds passes through as it stands.
        {"long", std::string(3000, 'm') + "<a href=\"" + std::string(3000, 'v') + "\">" + std::string(3000, 'n'),
         std::string(3000, 'm') + "<a href=\"X\">" + std::string(3000, 'n')},
        {"longer", "<a href=\"" + std::string(70000, 'v') + "\"><img src=\"i.gif\">",
         "<a href=\"" + std::string(70000, 'v') + "\"><img src=\"X\">"},
    };
    for (const Case& c : cases) {
        std::string page = std::string(c.name) + ".html";
        d.Write(page, c.page);
        EXPECT_EQ(Rewrite(d / page, d.Path(), page), RewriteOutcome::Replaced) << c.name;
        EXPECT_EQ(d.Read(page), c.rewritten) << c.name;
    }
}

// The copy is the page byte for byte outside the links written anew: line
// ends of every kind, an empty first line, a last line end or none, NUL
// bytes. (A page with CR LF line ends once got one more CR LF at its end.)
TEST(PageRewriter, TheCopyKeepsEveryByteOutsideTheLinks) {
    TempDir d;
    struct Case { std::string page, rewritten; } cases[] = {
        {"<html>\r\n<a href=\"a.html\">A</a>\r\n</html>\r\n", "<html>\r\n<a href=\"X\">A</a>\r\n</html>\r\n"},
        {"<html>\n<a href=\"a.html\">A</a>\n</html>\n", "<html>\n<a href=\"X\">A</a>\n</html>\n"},
        {"<html>\r<img src=\"i.gif\">\r</html>", "<html>\r<img src=\"X\">\r</html>"},
        {"\r\n\n\r<a href=\"a.html\">\n\r\r\n\n", "\r\n\n\r<a href=\"X\">\n\r\r\n\n"},
        {"<a\r\nhref\r\n=\r\n\"a.html\">\r\n", "<a\r\nhref\r\n=\r\n\"X\">\r\n"},
        {std::string("<p>\0</p>\0\n<a href=\"a.html\">\0", 28), std::string("<p>\0</p>\0\n<a href=\"X\">\0", 23)},
        {"</html>\r\n\r\n", "</html>\r\n\r\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string page = "p" + std::to_string(i) + ".html", copy = "c" + std::to_string(i) + ".html";
        d.Write(page, cases[i].page);
        EXPECT_EQ(Rewrite(d / page, d.Path(), copy), RewriteOutcome::Replaced) << "row " << i;
        EXPECT_EQ(d.Read(copy), cases[i].rewritten) << "row " << i;
        // Rewritten in place with nothing to change, the page stays as it is.
        if (cases[i].page.find("\"a.html\"") == std::string::npos && cases[i].page.find("\"i.gif\"") == std::string::npos) {
            EXPECT_EQ(Rewrite(d / page, d.Path(), page), RewriteOutcome::Unchanged) << "row " << i;
        }
    }
}

TEST(PageRewriter, AReadOnlyTargetStaysAndTheCopyGoes) {
    TempDir d;
    d.Write("ro.html", kPage);
    SetFileAttr(d / "ro.html", platform::faReadOnly);
    EXPECT_EQ(Rewrite(d / "ro.html", d.Path(), "ro.html"), RewriteOutcome::ReplaceFailed);
    EXPECT_EQ(d.Read("ro.html"), kPage);
    EXPECT_TRUE(Temporaries(d.Path()).empty());
}

// The target of a rewrite as it may stand: missing, holding the same
// bytes, another page, a folder, or a name with "*" and "?" (taken as
// letters, never as a pattern that other pages in the folder match); for a
// small page and for one larger than the copy's buffer. A replaced target
// has the page's date; any other keeps its bytes; no copy is left behind.
TEST(PageRewriter, TargetsAsTheyMayStand) {
    const uint32_t time = PackDosTime({2002, 6, 7, 8, 9, 10});
    enum class Target { Missing, Same, Other, OtherOfTheSameSize, Folder };
    struct Case {
        const char* target;
        Target kind;
        RewriteOutcome outcome;
    } cases[] = {
        {"missing.html", Target::Missing, RewriteOutcome::Replaced},
        {"same.html", Target::Same, RewriteOutcome::Unchanged},
        {"other.html", Target::Other, RewriteOutcome::Replaced},
        {"same-size.html", Target::OtherOfTheSameSize, RewriteOutcome::Replaced},
        {"a*b?.html", Target::Missing, RewriteOutcome::Replaced},  // "aXbY.html" beside it matches the pattern
        {"dir", Target::Folder, RewriteOutcome::ReplaceFailed},
    };
    for (size_t textLength : {size_t{10}, size_t{100000}}) {
        const std::string text(textLength, 't');
        const std::string page = "<a href=\"one.html\">" + text, rewritten = "<a href=\"X\">" + text;
        for (const Case& c : cases) {
            const std::string row = std::string(c.target) + ", " + std::to_string(textLength);
            TempDir d;
            d.Write("page.orig", page);
            ASSERT_TRUE(SetFileDate(d / "page.orig", time));
            d.Write("aXbY.html", "a neighbour");
            if (c.kind == Target::Folder) d.Write("dir/inside", "");
            if (c.kind == Target::Same) d.Write(c.target, rewritten);
            if (c.kind == Target::Other) d.Write(c.target, rewritten.substr(1));
            if (c.kind == Target::OtherOfTheSameSize) d.Write(c.target, "<A" + rewritten.substr(2));
            EXPECT_EQ(Rewrite(d / "page.orig", d.Path(), c.target), c.outcome) << row;
            EXPECT_TRUE(Temporaries(d.Path()).empty()) << row;
            EXPECT_EQ(d.Read("aXbY.html"), "a neighbour") << row;
            if (c.kind != Target::Folder) {
                EXPECT_EQ(d.Read(c.target), rewritten) << row;
            }
            if (c.outcome == RewriteOutcome::Replaced) {
                EXPECT_EQ(GetFileDate(d / c.target), time) << row;
            }
        }
    }
}

namespace {
// As Rewrite, reading the page as the crawl does: Text joined.
RewriteOutcome RewriteJoined(const std::string& page, const std::string& folder, const std::string& target) {
    platform::DestinationFolder below(folder);
    PageRewriter r;
    EXPECT_TRUE(r.OpenPage(page));
    EXPECT_TRUE(r.BeginRewrite(below, target));
    HtmlTokenKind kind;
    std::string_view text;
    while (r.NextPiece(kind, text)) {
        if (kind == HtmlTokenKind::Base) continue;
        if (kind == HtmlTokenKind::Src || kind == HtmlTokenKind::Href) {
            size_t q = text.find('"');
            r.WriteText(std::string(text.substr(0, q + 1)) + "X" + "\"");
        } else {
            r.WriteText(text);
        }
    }
    RewriteOutcome outcome = r.FinishRewrite();
    EXPECT_TRUE(r.ClosePage());
    return outcome;
}
}  // namespace

TEST(PageRewriter, PagesReadInJoinedPiecesGiveTheSameCopy) {
    TempDir d;
    const size_t block = ScannerEngine::kBlockSize;
    // Two blocks and more: a CR LF split by the first block boundary, a
    // link after it and one across the second boundary.
    const std::string firstLine(block - 1, 'a'), tail(1000, 'c');
    const std::string head = firstLine + "\r\n<a href=\"one.html\">";
    const std::string filler(2 * block - head.size() - 10, 'b');
    const std::string big = head + filler + "<img src=\"i.gif\">" + tail;
    const std::string bigRewritten = firstLine + "\r\n<a href=\"X\">" + filler + "<img src=\"X\">" + tail;
    struct Case { const char* name; std::string page; } cases[] = {
        {"small", kPage},
        {"big", big},
        {"cut", std::string(block, 'd') + "<a href=\"cut"},
        {"empty", ""},
        {"ends", "\r\n\r\nx\n\r\r\n"},
    };
    for (const Case& c : cases) {
        std::string name = c.name;
        d.Write(name + ".html", c.page);
        const std::string page = d / (name + ".html");
        EXPECT_EQ(Rewrite(page, d.Path(), name + ".single"), RewriteOutcome::Replaced) << name;
        EXPECT_EQ(RewriteJoined(page, d.Path(), name + ".joined"), RewriteOutcome::Replaced) << name;
        EXPECT_TRUE(d.Read(name + ".joined") == d.Read(name + ".single")) << name;
        EXPECT_TRUE(Temporaries(d.Path()).empty()) << name;
    }
    EXPECT_TRUE(d.Read("big.joined") == bigRewritten);
    EXPECT_EQ(d.Read("cut.joined"), std::string(block, 'd') + "<a href=\"cut");
    EXPECT_EQ(d.Read("ends.joined"), "\r\n\r\nx\n\r\r\n");
}
