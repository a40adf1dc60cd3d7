#include "html/HtmlScanner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/RunProgram.h"
#include "support/TempDir.h"

using namespace tx;
using txtest::TempDir;

namespace {
struct Tok {
    HtmlTokenKind kind;
    std::string text;
    bool operator==(const Tok& o) const { return kind == o.kind && text == o.text; }
};
std::ostream& operator<<(std::ostream& os, const Tok& t) { return os << static_cast<int>(t.kind) << ":" << t.text; }

std::vector<Tok> Scan(const std::string& page) {
    TempDir d;
    d.Write("p.html", page);
    HtmlScanner s;
    s.Init();
    EXPECT_EQ(s.Input.OpenRead(d / "p.html"), 0);
    std::vector<Tok> out;
    for (int i = 0; i < 100000; ++i) {
        HtmlTokenKind v = s.Lex();
        if (v == HtmlTokenKind::End) break;
        out.push_back({v, s.TokenText});
    }
    EXPECT_EQ(s.Lex(), HtmlTokenKind::End);
    return out;
}

// The link and BASE tokens only.
std::vector<Tok> Links(const std::string& page) {
    std::vector<Tok> out;
    for (const Tok& t : Scan(page))
        if (t.kind != HtmlTokenKind::Text) out.push_back(t);
    return out;
}

std::vector<Tok> Chars(const std::string& s) {
    std::vector<Tok> out;
    for (char c : s) out.push_back({HtmlTokenKind::Text, std::string(1, c)});
    return out;
}
}  // namespace

TEST(HtmlScanner, EmptyPageAndTheFinalLineEnd) {
    EXPECT_TRUE(Scan("").empty());
    EXPECT_EQ(Scan("href=\"a.html\""), (std::vector<Tok>{{HtmlTokenKind::Href, "href=\"a.html\""}, {HtmlTokenKind::Text, "\r\n"}}));
    EXPECT_EQ(Scan("href=\"a.html\"\n"),
              (std::vector<Tok>{{HtmlTokenKind::Href, "href=\"a.html\""}, {HtmlTokenKind::Text, "\r\n"}, {HtmlTokenKind::Text, "\r\n"}}));
}

TEST(HtmlScanner, TokenTable) {
    struct Case { std::string page; std::vector<Tok> links; } cases[] = {
        {"<a Href=\"x\"><A hReF=\"y\">", {{HtmlTokenKind::Href, "Href=\"x\""}, {HtmlTokenKind::Href, "hReF=\"y\""}}},
        {"<img src = \n \"i.gif\">", {{HtmlTokenKind::Src, "src = \n \"i.gif\""}}},
        {"<a href=\"multi\nline\">", {{HtmlTokenKind::Href, "href=\"multi\nline\""}}},
        {"<body BACKGROUND=\"b.gif\">", {{HtmlTokenKind::Background, "BACKGROUND=\"b.gif\""}}},
        {"BACKGROUND is a word", {}},
        {"<base\nhref=\"http://h/\">", {{HtmlTokenKind::Base, "<base\nhref=\"http://h/\">"}}},
        {"<basefont size=3>", {{HtmlTokenKind::Base, "<basefont size=3>"}}},
        {"<BASE>", {}},
        {"<a href='single'><a href=bare>", {}},
        {"<a href=\"\">", {{HtmlTokenKind::Href, "href=\"\""}}},
        {"<object datasrc=\"d\">", {{HtmlTokenKind::Src, "src=\"d\""}}},
        {"img.src = \"x.gif\";", {{HtmlTokenKind::Src, "src = \"x.gif\""}}},
        {"<a href=\"never closed", {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Links(cases[i].page), cases[i].links) << "row " << i;
}

TEST(HtmlScanner, GivenUpPatternsComeBackAsCharacters) {
    std::vector<Tok> expected = Chars("<BASE>");
    expected.push_back({HtmlTokenKind::Text, "\r\n"});
    EXPECT_EQ(Scan("<BASE>"), expected);
    std::vector<Tok> toks = Scan("x href=\"open");
    std::string joined;
    for (const Tok& t : toks) joined += t.text;
    EXPECT_EQ(joined, "x href=\"open\r\n");
    EXPECT_EQ(toks.size(), 13u);
}

TEST(HtmlScanner, LongestLinkFitsAndALongerValueIsPassedThrough) {
    std::string value248(248, 'v');
    // 255 characters on a line of their own: one piece, one token.
    EXPECT_EQ(Links("HREF=\"" + value248 + "\"\n<a>"), (std::vector<Tok>{{HtmlTokenKind::Href, "HREF=\"" + value248 + "\""}}));
    // A data: URI far past the token limit, with a real link behind it on the same page.
    std::string uri = "data:image/png;base64," + std::string(5000, 'A');
    std::string page = "<img src=\"" + uri + "\"><a href=\"next.html\">";
    std::vector<Tok> toks = Scan(page);
    std::string joined;
    for (const Tok& t : toks) joined += t.text;
    EXPECT_EQ(joined.substr(0, 10), "<img src=\"");
    std::vector<Tok> links;
    for (const Tok& t : toks)
        if (t.kind != HtmlTokenKind::Text) links.push_back(t);
    ASSERT_FALSE(links.empty());
    EXPECT_EQ(links.back(), (Tok{HtmlTokenKind::Href, "href=\"next.html\""}));
}

TEST(ScannerEngine, OverflowIsFatalForOtherRuleSets) {
    // A rule set without the HTML scanner's fallback: the program ends with
    // the engine's message and status 1. Run in a child process.
    TempDir d;
    d.Write("p", std::string(300, 'a'));
    ScannerAutomaton a;
    std::array<int16_t, 256> row;
    row.fill(-1);
    row['a'] = 0;
    a.Next.push_back(row);
    a.Accepts.push_back({1});
    a.Finish();
    fflush(stdout);
    EXPECT_EXIT(
        {
            dup2(2, 1);  // the message goes to standard output; let the test see it
            ScannerEngine s;
            s.Init();
            if (s.Input.OpenRead(d / "p") != 0) _exit(3);
            s.Scan(a, [](int, int& v) { v = 1; return true; });
            _exit(0);
        },
        ::testing::ExitedWithCode(1), "LexLib: yytext overflow");
}
