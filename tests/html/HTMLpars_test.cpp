/*
 * Tests THtmlScanner and the lex engine under it. Each test writes the page to a temporary file,
 * calls Init, opens the file and calls Lex until it returns 0. Links keeps only the tokens that
 * are not text. Chars builds the one-character text tokens that a given-up pattern comes back as.
 * The tests show that a "\r\n" token is added at the end of the page. They also show that
 * attribute names match in any case, even outside a tag, that values must be double-quoted, and
 * that a rule set with no fallback ends the process when a token overflows.
 */
#include "html/HTMLpars.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/RunProgram.h"
#include "support/TempDir.h"

using namespace tx;
using txtest::TempDir;

namespace {
// Equality and the stream operator let EXPECT_EQ compare whole vectors and print them when they
// differ.
struct Tok {
    int kind;
    std::string text;
    bool operator==(const Tok& o) const { return kind == o.kind && text == o.text; }
};
std::ostream& operator<<(std::ostream& os, const Tok& t) { return os << t.kind << ":" << t.text; }

std::vector<Tok> Scan(const std::string& page) {
    TempDir d;
    d.Write("p.html", page);
    THtmlScanner s;
    s.Init();
    EXPECT_EQ(s.Input.OpenRead(d / "p.html"), 0);
    std::vector<Tok> out;
    for (int i = 0; i < 100000; ++i) {
        int v = s.Lex();
        if (v == 0) break;
        out.push_back({v, s.TokenText});
    }
    // After Lex has returned 0, a further call still returns 0.
    EXPECT_EQ(s.Lex(), 0);
    return out;
}

// The link and BASE tokens only.
std::vector<Tok> Links(const std::string& page) {
    std::vector<Tok> out;
    for (const Tok& t : Scan(page))
        if (t.kind != tkText) out.push_back(t);
    return out;
}

std::vector<Tok> Chars(const std::string& s) {
    std::vector<Tok> out;
    for (char c : s) out.push_back({tkText, std::string(1, c)});
    return out;
}
}  // namespace

TEST(HtmlScanner, EmptyPageAndTheFinalLineEnd) {
    EXPECT_TRUE(Scan("").empty());
    // A page with no line end still gets a "\r\n" token at its end, and a page's own "\n" also
    // comes back as "\r\n".
    EXPECT_EQ(Scan("href=\"a.html\""), (std::vector<Tok>{{tkHref, "href=\"a.html\""}, {tkText, "\r\n"}}));
    EXPECT_EQ(Scan("href=\"a.html\"\n"),
              (std::vector<Tok>{{tkHref, "href=\"a.html\""}, {tkText, "\r\n"}, {tkText, "\r\n"}}));
}

TEST(HtmlScanner, TokenTable) {
    struct Case { std::string page; std::vector<Tok> links; } cases[] = {
        {"<a Href=\"x\"><A hReF=\"y\">", {{tkHref, "Href=\"x\""}, {tkHref, "hReF=\"y\""}}},
        {"<img src = \n \"i.gif\">", {{tkSrc, "src = \n \"i.gif\""}}},
        {"<a href=\"multi\nline\">", {{tkHref, "href=\"multi\nline\""}}},
        {"<body BACKGROUND=\"b.gif\">", {{tkBackground, "BACKGROUND=\"b.gif\""}}},
        {"BACKGROUND is a word", {}},
        {"<base\nhref=\"http://h/\">", {{tkBase, "<base\nhref=\"http://h/\">"}}},
        {"<basefont size=3>", {{tkBase, "<basefont size=3>"}}},
        {"<BASE>", {}},
        {"<a href='single'><a href=bare>", {}},
        {"<a href=\"\">", {{tkHref, "href=\"\""}}},
        {"<object datasrc=\"d\">", {{tkSrc, "src=\"d\""}}},
        {"img.src = \"x.gif\";", {{tkSrc, "src = \"x.gif\""}}},
        {"<a href=\"never closed", {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Links(cases[i].page), cases[i].links) << "row " << i;
}

TEST(HtmlScanner, GivenUpPatternsComeBackAsCharacters) {
    std::vector<Tok> expected = Chars("<BASE>");
    expected.push_back({tkText, "\r\n"});
    EXPECT_EQ(Scan("<BASE>"), expected);
    std::vector<Tok> toks = Scan("x href=\"open");
    std::string joined;
    for (const Tok& t : toks) joined += t.text;
    EXPECT_EQ(joined, "x href=\"open\r\n");
    // The 12 characters of "x href=\"open" each come back alone, plus the added "\r\n": 13 tokens.
    EXPECT_EQ(toks.size(), 13u);
}

TEST(HtmlScanner, LongestLinkFitsAndALongerValueIsPassedThrough) {
    // HREF=" (6 characters), 248 values and the closing quote make 255 characters.
    std::string value248(248, 'v');
    // 255 characters on a line of their own: one piece, one token.
    EXPECT_EQ(Links("HREF=\"" + value248 + "\"\n<a>"), (std::vector<Tok>{{tkHref, "HREF=\"" + value248 + "\""}}));
    // A data: URI far past the token limit, with a real link behind it on the same page.
    std::string uri = "data:image/png;base64," + std::string(5000, 'A');
    // The 5000-character URI is longer than a token may be, so its characters pass through as text
    // while the href after it is still found.
    std::string page = "<img src=\"" + uri + "\"><a href=\"next.html\">";
    std::vector<Tok> toks = Scan(page);
    std::string joined;
    for (const Tok& t : toks) joined += t.text;
    EXPECT_EQ(joined.substr(0, 10), "<img src=\"");
    std::vector<Tok> links;
    for (const Tok& t : toks)
        if (t.kind != tkText) links.push_back(t);
    ASSERT_FALSE(links.empty());
    EXPECT_EQ(links.back(), (Tok{tkHref, "href=\"next.html\""}));
}

TEST(LexEngine, OverflowIsFatalForOtherRuleSets) {
    // A rule set without the HTML scanner's fallback: the program ends with
    // the engine's message and status 1. Run in a child process.
    TempDir d;
    // One state that loops on 'a' and accepts rule 1 makes the 300 'a's one match that keeps
    // growing past the limit.
    d.Write("p", std::string(300, 'a'));
    TLexAutomaton a;
    std::array<int16_t, 256> row;
    row.fill(-1);
    row['a'] = 0;
    a.Next.push_back(row);
    a.Accepts.push_back({1});
    a.Finish();
    // Stdout is flushed before the death test starts the child, so output still in the buffer is
    // not written twice.
    fflush(stdout);
    EXPECT_EXIT(
        {
            dup2(2, 1);  // the message goes to standard output; let the test see it
            TLexScanner s;
            s.Init();
            if (s.Input.OpenRead(d / "p") != 0) _exit(3);
            s.Scan(a, [](int, int& v) { v = 1; return true; });
            _exit(0);
        },
        ::testing::ExitedWithCode(1), "LexLib: yytext overflow");
}
