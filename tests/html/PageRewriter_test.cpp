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
    bool operator==(const Token& o) const { return kind == o.kind && text == o.text; }
};

// All tokens; with suspendEvery > 0 the rewriter is suspended and resumed
// after every n-th token (and something else is opened meanwhile).
std::vector<Token> Tokens(const std::string& page, int suspendEvery) {
    PageRewriter r;
    r.Init();
    EXPECT_TRUE(r.OpenPage(page));
    std::vector<Token> out;
    Token t;
    int n = 0;
    while (r.NextToken(t.kind, t.text)) {
        out.push_back(t);
        if (suspendEvery > 0 && ++n % suspendEvery == 0) {
            r.Suspend();
            r.Resume();
        }
    }
    EXPECT_TRUE(r.ClosePage());
    r.Done();
    return out;
}

// Copies the page, writing every token except BASE, links rewritten to "X".
void Rewrite(const std::string& dir, const std::string& page, PageRewriter& r) {
    r.Init();
    ASSERT_TRUE(r.OpenPage(page));
    r.BeginRewrite(dir);
    Token t;
    while (r.NextToken(t.kind, t.text)) {
        if (t.kind == HtmlTokenKind::Base) continue;
        if (t.kind == HtmlTokenKind::Src || t.kind == HtmlTokenKind::Href) {
            size_t q = t.text.find('"');
            r.Suspend();
            r.Resume();
            r.WriteText(t.text.substr(0, q + 1) + "X" + "\"");
        } else {
            r.WriteText(t.text);
        }
    }
    r.FinishRewrite();
    EXPECT_TRUE(r.ClosePage());
    r.Done();
}

}  // namespace

TEST(PageRewriter, SuspendAndResumeAfterEveryTokenChangeNothing) {
    TempDir d;
    std::string page = kPage;
    for (int i = 0; i < 40; ++i) page += "<p>line " + std::to_string(i) + " <a href=\"p" + std::to_string(i) + ".html\">\n";
    page += std::string(600, 'w') + "\n";  // a line longer than one piece
    d.Write("page.html", page);
    std::vector<Token> plain = Tokens(d / "page.html", 0);
    for (int every : {1, 2, 7}) EXPECT_TRUE(Tokens(d / "page.html", every) == plain) << every;
}

TEST(PageRewriter, TheCopyReplacesThePageAndKeepsItsTime) {
    TempDir d;
    d.Write("page.html", kPage);
    uint32_t time = PackDosTime({2001, 3, 5, 9, 5, 6});
    ASSERT_TRUE(SetFileDate(d / "page.html", time));
    PageRewriter r;
    Rewrite(d.Path() + "\\", d.Path() + "\\page.html", r);
    EXPECT_EQ(d.Read("page.html"),
              "<html><head><title>T</title></head>\r\n"
              "<body background=\"bg.gif\">\r\n"
              "<a HREF = \"X\">1</a> <img src=\"X\">\r\n"
              "<a href=\"X\">2</a>\r\n"
              "\r\n");
    EXPECT_EQ(GetFileDate(d / "page.html"), time);
    EXPECT_FALSE(d.Exists("page.tmp"));
}

TEST(PageRewriter, TemporaryNamesAndTheirFallback) {
    TempDir d;
    d.Write("index.html", "x");
    d.Write("a.b.html", "x");
    d.Write("page", "x");
    struct Case { const char* page; const char* copy; } cases[] = {
        {"index.html", "index.tmp"}, {"a.b.html", "a.tmp"}, {"page", "page.tmp"}};
    for (const Case& c : cases) {
        PageRewriter r;
        r.Init();
        ASSERT_TRUE(r.OpenPage(d.Path() + "\\" + c.page));
        ASSERT_TRUE(r.BeginRewrite(d.Path() + "\\"));
        EXPECT_EQ(r.CopyName(), d.Path() + "\\" + c.copy);
        r.Done();
        std::filesystem::remove(d / c.copy);
    }
    d.Write("index.tmp", "");
    PageRewriter r;
    r.Init();
    ASSERT_TRUE(r.OpenPage(d / "index.html"));
    ASSERT_TRUE(r.BeginRewrite(d.Path() + "\\"));
    EXPECT_EQ(r.CopyName(), d.Path() + "\\index.tm0");
    r.Done();
    std::string last = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (char c : last) d.Write(std::string("index.tm") + c, "");
    PageRewriter full;
    full.Init();
    ASSERT_TRUE(full.OpenPage(d / "index.html"));
    EXPECT_FALSE(full.BeginRewrite(d.Path() + "\\"));
    HtmlTokenKind kind;
    std::string text;
    EXPECT_TRUE(full.NextToken(kind, text));  // still scanned
    full.FinishRewrite();
    EXPECT_TRUE(full.ClosePage());
    full.Done();
    EXPECT_EQ(d.Read("index.html"), "x");
}

TEST(PageRewriter, AReadOnlyPageStaysAndTheCopyKeepsItsTemporaryName) {
    TempDir d;
    d.Write("ro.html", kPage);
    SetFileAttr(d / "ro.html", platform::faReadOnly);
    PageRewriter r;
    Rewrite(d.Path() + "\\", d.Path() + "\\ro.html", r);
    EXPECT_EQ(d.Read("ro.html"), kPage);
    EXPECT_TRUE(d.Exists("ro.tmp"));
}

TEST(PageRewriter, APageGoneWhileSuspendedEndsItsTokens) {
    TempDir d;
    d.Write("gone.html", kPage);
    PageRewriter r;
    r.Init();
    ASSERT_TRUE(r.OpenPage(d / "gone.html"));
    ASSERT_TRUE(r.BeginRewrite(d.Path() + "/"));
    HtmlTokenKind kind;
    std::string text;
    ASSERT_TRUE(r.NextToken(kind, text));
    r.WriteText(text);
    r.Suspend();
    std::filesystem::rename(d / "gone.html", d / "moved.html");
    r.Resume();
    EXPECT_FALSE(r.NextToken(kind, text));
    r.FinishRewrite();
    r.ClosePage();
    r.Done();
    EXPECT_EQ(d.Read("moved.html"), kPage);
    EXPECT_FALSE(d.Exists("gone.html"));
    EXPECT_FALSE(d.Exists("gone.tmp"));
}
