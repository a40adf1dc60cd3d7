#include "html/HtmlScanner.h"

#include <gtest/gtest.h>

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
        // image candidates and stylesheets
        {"<img srcset=\"a.png 1x, b.png 2x\" src=\"a.png\">",
         {{HtmlTokenKind::Srcset, "srcset=\"a.png 1x, b.png 2x\""}, {HtmlTokenKind::Src, "src=\"a.png\""}}},
        {"<source SrcSet = \"s.webp 480w\">", {{HtmlTokenKind::Srcset, "SrcSet = \"s.webp 480w\""}}},
        {"<img srcset='x 1x'>", {}},
        {"<p style=\"background:url(b.png)\">", {{HtmlTokenKind::Style, "style=\"background:url(b.png)\""}}},
        {"<p STYLE=\"\">", {{HtmlTokenKind::Style, "STYLE=\"\""}}},
        {"<style>a{}</style>", {{HtmlTokenKind::StyleStart, "<style>"}, {HtmlTokenKind::StyleEnd, "</style>"}}},
        {"<STYLE type=\"text/css\">\n</Style >",
         {{HtmlTokenKind::StyleStart, "<STYLE type=\"text/css\">"}, {HtmlTokenKind::StyleEnd, "</Style >"}}},
        {"<styles><stylex>", {}},
        {"<link rel=\"stylesheet\" href=\"s.css\">", {{HtmlTokenKind::LinkElement, "<link rel=\"stylesheet\" href=\"s.css\">"}}},
        {"<LINK\nhref=\"i.ico\" rel=icon>", {{HtmlTokenKind::LinkElement, "<LINK\nhref=\"i.ico\" rel=icon>"}}},
        {"<linker href=\"x\">", {{HtmlTokenKind::Href, "href=\"x\""}}},
        {"stylesheet", {}},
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

TEST(HtmlScanner, ALongLineIsScannedToItsEndWithoutAddedLineEnds) {
    // One minified line of several thousand characters with links all along it.
    std::string page;
    for (int i = 0; i < 200; ++i) page += "<p class=\"c\">word " + std::to_string(i) + " <a href=\"p" + std::to_string(i) + ".html\">x</a>";
    std::string longValue(400, 'q');
    page += "<a title=\"" + longValue + "\" href=\"last.html\">";
    std::vector<Tok> toks = Scan(page);
    std::string joined;
    size_t hrefs = 0;
    for (const Tok& t : toks) {
        joined += t.text;
        if (t.kind == HtmlTokenKind::Href) ++hrefs;
    }
    EXPECT_EQ(joined, page + "\r\n");  // one line end, the final one
    EXPECT_EQ(hrefs, 201u);
    EXPECT_EQ(toks[toks.size() - 3], (Tok{HtmlTokenKind::Href, "href=\"last.html\""}));
}

TEST(ScannerEngine, OverflowIsAFaultResultForOtherRuleSets) {
    // A rule set without the HTML scanner's fallback: the scan ends with the
    // fault as its result, the process goes on and nothing reaches the output.
    TempDir d;
    d.Write("p", std::string(300, 'a'));
    ScannerAutomaton a;
    std::array<int16_t, 256> row;
    row.fill(-1);
    row['a'] = 0;
    a.Next.push_back(row);
    a.Accepts.push_back({1});
    a.Finish();
    ScannerEngine s;
    ASSERT_EQ(s.Input.OpenRead(d / "p"), 0);
    testing::internal::CaptureStdout();
    ScanResult r = s.Scan(a, [](int, int& v) { v = 1; return true; });
    ScanResult again = s.Scan(a, [](int, int& v) { v = 1; return true; });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(r.fault, ScannerFault::TokenOverflow);
    EXPECT_EQ(again.fault, ScannerFault::TokenOverflow);  // it stays
    EXPECT_EQ(ScannerFaultText(r.fault), "token overflow");
}

TEST(ScannerEngine, UnmatchedInputIsDroppedNotEchoed) {
    // A rule set that matches only "a": the other characters are skipped silently.
    TempDir d;
    d.Write("p", "xaya");
    ScannerAutomaton a;
    std::array<int16_t, 256> row;
    row.fill(-1);
    row['a'] = 1;
    a.Next.push_back(row);
    a.Next.push_back(std::array<int16_t, 256>{});
    a.Next[1].fill(-1);
    a.Accepts = {{}, {1}};
    a.Finish();
    ScannerEngine s;
    ASSERT_EQ(s.Input.OpenRead(d / "p"), 0);
    testing::internal::CaptureStdout();
    int found = 0;
    for (int i = 0; i < 20; ++i) {
        ScanResult r = s.Scan(a, [](int, int& v) { v = 7; return true; });
        if (r.value == 0) break;
        EXPECT_EQ(s.TokenText, "a");
        ++found;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(found, 2);
    EXPECT_EQ(s.Fault(), ScannerFault::None);
}

namespace {
// The tokens as LexJoined gives them.
std::vector<Tok> ScanJoined(const std::string& page) {
    TempDir d;
    d.Write("p.html", page);
    HtmlScanner s;
    EXPECT_EQ(s.Input.OpenRead(d / "p.html"), 0);
    std::vector<Tok> out;
    std::string_view text;
    for (size_t i = 0; i <= page.size() * 2 + 2; ++i) {
        HtmlTokenKind v = s.LexJoined(text);
        if (v == HtmlTokenKind::End) break;
        out.push_back({v, std::string(text)});
    }
    EXPECT_EQ(s.LexJoined(text), HtmlTokenKind::End);
    return out;
}

// Neighbouring Text tokens made one.
std::vector<Tok> JoinText(const std::vector<Tok>& tokens) {
    std::vector<Tok> out;
    for (const Tok& t : tokens) {
        bool afterText = !out.empty() && out.back().kind == HtmlTokenKind::Text;
        if (t.kind == HtmlTokenKind::Text && afterText) out.back().text += t.text;
        else out.push_back(t);
    }
    return out;
}
}  // namespace

TEST(HtmlScanner, JoinedTextHoldsTheSameTokens) {
    const size_t block = ScannerEngine::kBlockSize;
    std::string minified;
    for (int i = 0; i < 2000; ++i) minified += "<p style=\"c\">said " + std::to_string(i) + " <a href=\"p.html\">x</a>";
    const std::string pages[] = {
        "",
        "plain words\r\nand more\n",
        "<html><head><base href=\"http://h/\"><style>a{b:url(x.png)}</style></head>\r\n"
        "<body background=\"bg.gif\"><img src = \n \"i.gif\" srcset=\"a 1x\"><LINK rel=icon href=\"f.ico\">\r\n"
        "<a href=\"open",
        "s sr src src= src=\" hre href<bas <base <styl <style </styl <lin <link",
        std::string(300, 's') + "\x1a" + std::string(300, 'h'),
        "<img src=\"data:" + std::string(5000, 'A') + "\"><a href=\"next.html\">",
        minified,  // longer than a block, without a line end
        std::string(block - 3, 'x') + "src=\"" + std::string(20000, 'y'),
    };
    for (size_t i = 0; i < std::size(pages); ++i) {
        std::vector<Tok> single = Scan(pages[i]);
        std::vector<Tok> joined = ScanJoined(pages[i]);
        EXPECT_EQ(JoinText(joined), JoinText(single)) << "page " << i;
        for (const Tok& t : joined)
            if (t.kind == HtmlTokenKind::Text && t.text != "\r\n") {
                EXPECT_EQ(t.text.find_first_of("\r\n"), std::string::npos) << "page " << i;
            }
    }
    // Text is joined, a line end comes alone.
    EXPECT_EQ(ScanJoined("plain words\r\nand more"),
              (std::vector<Tok>{{HtmlTokenKind::Text, "plain words"}, {HtmlTokenKind::Text, "\r\n"},
                                {HtmlTokenKind::Text, "and more"}, {HtmlTokenKind::Text, "\r\n"}}));
    EXPECT_EQ(ScanJoined("x<a href=\"y\">z"),
              (std::vector<Tok>{{HtmlTokenKind::Text, "x<a "}, {HtmlTokenKind::Href, "href=\"y\""},
                                {HtmlTokenKind::Text, ">z"}, {HtmlTokenKind::Text, "\r\n"}}));
}

TEST(HtmlScanner, TokensAcrossTheBlockBoundary) {
    // The input is read a block at a time: a token that begins before the
    // end of the first block and ends in the second is found whole, and the
    // 255-character limit is the same there as anywhere.
    const size_t block = ScannerEngine::kBlockSize;
    struct Case { std::string token; HtmlTokenKind kind; } cases[] = {
        {"href=\"" + std::string(248, 'v') + "\"", HtmlTokenKind::Href},     // 255 characters: a token
        {"href=\"" + std::string(249, 'v') + "\"", HtmlTokenKind::Text},     // 256: text
        {"<base\nhref=\"" + std::string(200, 'b') + "\">", HtmlTokenKind::Base},
        {"<link rel=\"stylesheet\" href=\"s.css\">", HtmlTokenKind::LinkElement},
        {"src = \r\n \"i.gif\"", HtmlTokenKind::Src},
        {"<style type=\"text/css\">", HtmlTokenKind::StyleStart},
        {"SRCSET = \"a.png 1x, b.png 2x\"", HtmlTokenKind::Srcset},
    };
    const Tok last{HtmlTokenKind::Href, "href=\"z\""};
    for (size_t i = 0; i < std::size(cases); ++i)
        for (size_t before : {1, 2, 5, 100, 254, 255, 256}) {
            std::string page = std::string(block - before, 'x') + cases[i].token + "<a href=\"z\">";
            std::string asRead = cases[i].token;  // the token as the scanner gives it: line ends as LF
            for (size_t at; (at = asRead.find("\r\n")) != std::string::npos;) asRead.replace(at, 2, "\n");
            std::vector<Tok> expected;
            if (cases[i].kind != HtmlTokenKind::Text) expected.push_back({cases[i].kind, asRead});
            expected.push_back(last);
            EXPECT_EQ(Links(page), expected) << "row " << i << ", " << before << " before the boundary";
            std::vector<Tok> joined;
            for (const Tok& t : ScanJoined(page))
                if (t.kind != HtmlTokenKind::Text) joined.push_back(t);
            EXPECT_EQ(joined, expected) << "row " << i << ", " << before << " before the boundary, joined";
        }
}

TEST(HtmlScanner, APageEndingInsideATagGivesItsCharactersBack) {
    // Cut at the end of the input, also where the end of the input is the
    // end of a block or the tag began in the block before: the open tag's
    // characters come back as text.
    const size_t block = ScannerEngine::kBlockSize;
    const std::string ends[] = {"<a href=\"open", "<base href", "<link rel=x", "<style ", "</style", "src =\r"};
    for (const std::string& end : ends)
        for (size_t total : {end.size(), block, block + 1, block + 3}) {
            std::string page = std::string(total - end.size(), 'x') + end;
            std::vector<Tok> toks = Scan(page);
            std::string joined;
            for (const Tok& t : toks) {
                EXPECT_EQ(t.kind, HtmlTokenKind::Text) << end << " in " << total;
                joined += t.text;
            }
            std::string expected = page;  // each line end as CR LF, the last one added
            if (expected.back() == '\r') expected += '\n';
            EXPECT_TRUE(joined == expected + "\r\n") << end << " in " << total;
            EXPECT_EQ(JoinText(ScanJoined(page)), JoinText(toks)) << end << " in " << total;
        }
}
