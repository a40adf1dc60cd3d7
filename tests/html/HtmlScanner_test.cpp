#include "html/HtmlScanner.h"

#include <gtest/gtest.h>

#include <random>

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

// The page's tokens; cut, when given, learns how many matches the token limit ended.
std::vector<Tok> Scan(const std::string& page, size_t* cut = nullptr) {
    TempDir d;
    d.Write("p.html", page);
    HtmlScanner s;
    EXPECT_EQ(s.Input.OpenRead(d / "p.html").Text(), "no error");
    std::vector<Tok> out;
    for (size_t i = 0; i <= page.size() + 2; ++i) {
        HtmlTokenKind v = s.Lex();
        if (v == HtmlTokenKind::End) break;
        out.push_back({v, s.TokenText});
    }
    if (cut) *cut = s.CutMatches();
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

TEST(HtmlScanner, EveryByteComesBackAsItStands) {
    // Line ends of every kind, NUL bytes, a first empty line and a last
    // line end: the tokens' texts joined are the page, byte for byte.
    EXPECT_TRUE(Scan("").empty());
    const std::string link = "<a href=\"a.html\">";
    const std::string pages[] = {
        link,
        link + "\n",
        link + "\r\n",
        "<html>\r\n" + link + "\r\n</html>\r\n",
        "\r\n\r\n" + link + "\n\r\r\r\n",
        "\n" + link + "\r",
        std::string("<p>\0x\0</p>\0\r\n", 14) + link + std::string("\0", 1),
        "<a\r\nhref\r\n=\r\n\"a.html\"\r\n>\r\n",
        "\x1a" + link + "\x1a",
    };
    for (size_t i = 0; i < std::size(pages); ++i) {
        std::string joined;
        size_t hrefs = 0;
        for (const Tok& t : Scan(pages[i])) {
            joined += t.text;
            if (t.kind == HtmlTokenKind::Href) ++hrefs;
        }
        EXPECT_TRUE(joined == pages[i]) << "page " << i;
        EXPECT_EQ(hrefs, 1u) << "page " << i;
    }
    EXPECT_EQ(Links("<a href=\"two\r\nlines\">"), (std::vector<Tok>{{HtmlTokenKind::Href, "href=\"two\r\nlines\""}}));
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
        // Link attributes count only inside a tag, outside its quoted values.
        {"&lt;img src=\"x.png\"&gt;", {}},
        {"see href=\"a.html\" and BACKGROUND=\"b.gif\" in prose", {}},
        {"img.src = \"x.gif\";", {}},
        {"<!-- <a href=\"c.html\"> <link rel=stylesheet href=\"c.css\"> <base href=\"http://h/\"> -->", {}},
        {"<!-- x --><a href=\"after.html\">", {{HtmlTokenKind::Href, "href=\"after.html\""}}},
        {"<!-- - -- x --!><a href=\"after.html\">", {{HtmlTokenKind::Href, "href=\"after.html\""}}},
        {"<!--><a href=\"a.html\"><!---><img src=\"b.png\">",
         {{HtmlTokenKind::Href, "href=\"a.html\""}, {HtmlTokenKind::Src, "src=\"b.png\""}}},
        {"<!-- never closed <a href=\"c.html\">", {}},
        {"<script>document.write('<img src=\"s.png\">')</script><img src=\"t.png\">", {{HtmlTokenKind::Src, "src=\"t.png\""}}},
        {"<script src=\"j.js\"></script>", {{HtmlTokenKind::Src, "src=\"j.js\""}}},
        {"<SCRIPT type=\"x\">s = \"</scripts>\"; i.src=\"no.png\"</Script ><a href=\"yes.html\">",
         {{HtmlTokenKind::Href, "href=\"yes.html\""}}},
        {"<scripts src=\"a.png\">", {{HtmlTokenKind::Src, "src=\"a.png\""}}},
        {"<textarea>&lt;<a href=\"ex.html\"></textarea><title>href=\"t\"</title><xmp><img src=\"x\"></xmp>", {}},
        {"<style>a[href=\"q\"]{background:url(\"x.png\")}</style>",
         {{HtmlTokenKind::StyleStart, "<style>"}, {HtmlTokenKind::StyleEnd, "</style>"}}},
        {"<a title=\"a > b\" href=\"x.html\">", {{HtmlTokenKind::Href, "href=\"x.html\""}}},
        {"<a title='it is > src=\"q.png\"' href=\"x.html\">", {{HtmlTokenKind::Href, "href=\"x.html\""}}},
        {"<img alt=\"src=&quot;q&quot;\">", {}},
        {"<p>a < b, href=\"no\" > d</p>", {}},
        {"</a href=\"end.html\">", {}},
        {"<link title=\"a>b\" href=\"s.css\">", {{HtmlTokenKind::LinkElement, "<link title=\"a>b\" href=\"s.css\">"}}},
        {"<base target=\"a>b\" href=\"http://h/\"><a href=\"x\">",
         {{HtmlTokenKind::Base, "<base target=\"a>b\" href=\"http://h/\">"}, {HtmlTokenKind::Href, "href=\"x\""}}},
        {"<style media='a>b'>p{}</style>",
         {{HtmlTokenKind::StyleStart, "<style media='a>b'>"}, {HtmlTokenKind::StyleEnd, "</style>"}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Links(cases[i].page), cases[i].links) << "row " << i;
}

TEST(HtmlScanner, GivenUpPatternsComeBackAsCharacters) {
    // "<B" opens a tag: it comes as one token of text.
    std::vector<Tok> expected = Chars("ASE>");
    expected.insert(expected.begin(), {HtmlTokenKind::Text, "<B"});
    EXPECT_EQ(Scan("<BASE>"), expected);
    std::vector<Tok> toks = Scan("<a href=\"open");
    std::string joined;
    for (const Tok& t : toks) joined += t.text;
    EXPECT_EQ(joined, "<a href=\"open");
    EXPECT_EQ(toks.size(), 12u);
}

TEST(HtmlScanner, LongValuesAreTokensUpToTheLimit) {
    using K = HtmlTokenKind;
    const std::string query = "?q=" + std::string(2048, 'q');  // an image URL with a long query
    const std::string long1 = "http://h/i.png" + query, long2 = "b.png" + query, long3 = std::string(10000, 'p');
    const std::string past(HtmlScanner::kMaxHtmlToken, 'v');        // no token holds it with its name
    const std::string nearly(HtmlScanner::kMaxHtmlToken - 8, 'v');  // an HREF holds it, a LINK element does not
    struct Case {
        std::string page;
        std::vector<Tok> links;
        size_t cut;  // matches the limit ended
    } cases[] = {
        {"<a HREF=\"" + std::string(248, 'v') + "\"\n>", {{K::Href, "HREF=\"" + std::string(248, 'v') + "\""}}, 0},
        {"<img src=\"" + long1 + "\">", {{K::Src, "src=\"" + long1 + "\""}}, 0},
        {"<a href=\"" + long3 + "\">", {{K::Href, "href=\"" + long3 + "\""}}, 0},
        {"<img srcset=\"" + long1 + " 1x, " + long2 + " 2x\">", {{K::Srcset, "srcset=\"" + long1 + " 1x, " + long2 + " 2x\""}}, 0},
        {"<p style=\"background:url(" + long2 + ")\">", {{K::Style, "style=\"background:url(" + long2 + ")\""}}, 0},
        {"<link rel=\"icon\" href=\"" + long2 + "\">", {{K::LinkElement, "<link rel=\"icon\" href=\"" + long2 + "\">"}}, 0},
        {"<base href=\"" + long1 + "\">", {{K::Base, "<base href=\"" + long1 + "\">"}}, 0},
        // Past the limit: the characters are text, the cut is counted, and a
        // link behind it on the same page is found.
        {"<img src=\"data:image/png;base64," + past + "\"><a href=\"next.html\">", {{K::Href, "href=\"next.html\""}}, 1},
        {"<a href=\"" + past + "\">", {}, 1},
        {"<a href=\"" + nearly + "\">", {{K::Href, "href=\"" + nearly + "\""}}, 0},
        {"<link href=\"" + nearly + "\">", {{K::Href, "href=\"" + nearly + "\""}}, 1},  // the element's HREF alone
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        size_t cut = 0;
        std::vector<Tok> links;
        for (const Tok& t : Scan(cases[i].page, &cut))
            if (t.kind != HtmlTokenKind::Text) links.push_back(t);
        EXPECT_EQ(links, cases[i].links) << "row " << i;
        EXPECT_EQ(cut, cases[i].cut) << "row " << i;
    }
    // The start of a cut match is kept for a message.
    TempDir d;
    d.Write("p.html", "x<img src=\"data:image/png;base64," + past + "\">");
    HtmlScanner s;
    ASSERT_EQ(s.Input.OpenRead(d / "p.html").Text(), "no error");
    while (s.Lex() != HtmlTokenKind::End) {}
    ASSERT_EQ(s.CutMatchStarts().size(), 1u);
    EXPECT_EQ(s.CutMatchStarts()[0].substr(0, 21), "src=\"data:image/png;b");
    EXPECT_EQ(s.CutMatchStarts()[0].size(), ScannerEngine::kCutStartLength);
}

TEST(HtmlScanner, ManyMatchesRunningToTheLimitCostLinearWork) {
    // Every "<base" (or "<link ") begins a match that runs on to the token
    // limit without a ">". The first one's "<b" or "<l" opens a tag that the
    // final ">" closes, so none is a token; a scan that walked every match
    // to the limit would still be slow.
    const size_t limit = HtmlScanner::kMaxHtmlToken;
    for (std::string start : {"<base", "<link ", "<base<link "}) {
        std::string page;
        while (page.size() < 2 * limit) page += start;
        page += ">";
        TempDir d;
        d.Write("p.html", page);
        HtmlScanner s;
        ASSERT_EQ(s.Input.OpenRead(d / "p.html").Text(), "no error");
        std::string text;
        std::vector<Tok> tokens;
        for (HtmlTokenKind k; (k = s.Lex()) != HtmlTokenKind::End;) {
            if (k == HtmlTokenKind::Text) text += s.TokenText;
            else tokens.push_back({k, s.TokenText});
        }
        EXPECT_EQ(text, page) << start;
        EXPECT_TRUE(tokens.empty()) << start;
        // Walking every match to the limit would read the limit's length for
        // every start: thousands of times the page.
        EXPECT_LT(s.CharactersWalked(), 20 * page.size()) << start;
    }
}

namespace {
// The tokens a plain longest-match scan finds, character by character,
// for comparison with the engine: every match walked from its start to its
// end, the token limit, or a character without a way on.
std::vector<std::pair<int, std::string>> PlainScan(const ScannerAutomaton& a, const std::string& chars, size_t limit) {
    std::vector<std::pair<int, std::string>> out;
    size_t pos = 0;
    while (pos < chars.size()) {
        int state = a.Start, rule = 0;
        size_t length = 0, matched = 0;
        for (;;) {
            for (int r : a.Accepts[static_cast<size_t>(state)])
                if (length > 0) rule = r, matched = length;
            if (!a.HasWayOn(state) || length >= limit || pos + length >= chars.size()) break;
            char c = chars[pos + length];
            ++length;
            int16_t n = a.Next[static_cast<size_t>(state)][static_cast<unsigned char>(c)];
            if (n < 0) break;
            state = n;
        }
        if (rule == 0) {
            ++pos;
            continue;
        }
        out.push_back({rule, chars.substr(pos, matched)});
        pos += matched;
    }
    return out;
}
}  // namespace

TEST(ScannerEngine, TheSameTokensAsAPlainLongestMatchScan) {
    // Pages made of pieces that begin matches and leave them open, scanned
    // with a small token limit, so that matches run to the limit and the
    // engine's shortcut along failed runs is taken often.
    const char* pieces[] = {"<base", "<link ", "<style ", "</style", "src=\"", "href = \"", "srcset=\"", "style=\"",
                            "\"", ">", "x", "yy ", "\n", "BACKGROUND=\"", "<", "'", "<!--", "-->", "<script "};
    std::mt19937 random(7);
    const size_t limit = 100;
    TempDir d;
    for (int page = 0; page < 400; ++page) {
        std::string text;
        size_t size = random() % 1500;
        while (text.size() < size) text += pieces[random() % std::size(pieces)];
        d.Write("p", text);
        for (const ScannerAutomaton* rules : {&HtmlAutomaton(), &HtmlTagAutomaton()}) {
            ScannerEngine s(limit, LineEnds::AsRead);
            ASSERT_EQ(s.Input.OpenRead(d / "p").Text(), "no error");
            std::vector<std::pair<int, std::string>> found;
            for (int i = 0; i < 100000; ++i) {
                ScanResult r = s.Scan(*rules, [](int rule, int& v) { v = rule; return true; });
                if (r.value == 0) break;
                found.push_back({r.value, s.TokenText});
            }
            ASSERT_EQ(found, PlainScan(*rules, text, limit)) << "page " << page << ": " << text;
        }
    }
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
    EXPECT_EQ(joined, page);  // no line end added
    EXPECT_EQ(hrefs, 201u);
    EXPECT_EQ(toks[toks.size() - 2], (Tok{HtmlTokenKind::Href, "href=\"last.html\""}));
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
    ASSERT_EQ(s.Input.OpenRead(d / "p").Text(), "no error");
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
    ASSERT_EQ(s.Input.OpenRead(d / "p").Text(), "no error");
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
    EXPECT_EQ(s.Input.OpenRead(d / "p.html").Text(), "no error");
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
    }
    // Text is joined, line ends with it.
    EXPECT_EQ(ScanJoined("plain words\r\nand more"), (std::vector<Tok>{{HtmlTokenKind::Text, "plain words\r\nand more"}}));
    EXPECT_EQ(JoinText(ScanJoined("x<a href=\"y\">z\n")),
              (std::vector<Tok>{{HtmlTokenKind::Text, "x<a "}, {HtmlTokenKind::Href, "href=\"y\""}, {HtmlTokenKind::Text, ">z\n"}}));
}

TEST(HtmlScanner, TokensAcrossTheBlockBoundary) {
    // The input is read a block at a time: a token that begins before the
    // end of the first block and ends in the second is found whole, and the
    // token limit is the same there as anywhere.
    const size_t block = ScannerEngine::kBlockSize;
    const size_t limit = HtmlScanner::kMaxHtmlToken;
    // An attribute stands in a tag that opens at the page's start.
    struct Case { std::string token; HtmlTokenKind kind; } cases[] = {
        {"href=\"" + std::string(limit - 7, 'v') + "\"", HtmlTokenKind::Href},  // as long as a token may be
        {"href=\"" + std::string(limit - 6, 'v') + "\"", HtmlTokenKind::Text},  // one character more: text
        {"href=\"" + std::string(248, 'v') + "\"", HtmlTokenKind::Href},
        {"<base\nhref=\"" + std::string(200, 'b') + "\">", HtmlTokenKind::Base},
        {"<link rel=\"stylesheet\" href=\"s.css\">", HtmlTokenKind::LinkElement},
        {"src = \r\n \"i.gif\"", HtmlTokenKind::Src},
        {"<style type=\"text/css\">", HtmlTokenKind::StyleStart},
        {"SRCSET = \"a.png 1x, b.png 2x\"", HtmlTokenKind::Srcset},
    };
    const Tok last{HtmlTokenKind::Href, "href=\"z\""};
    for (size_t i = 0; i < std::size(cases); ++i)
        for (size_t before : {1, 2, 5, 100, 254, 255, 256}) {
            const bool element = cases[i].token[0] == '<';
            const bool style = cases[i].kind == HtmlTokenKind::StyleStart;
            std::string page = (element ? "" : "<a ") + std::string(block - before - (element ? 0 : 3), 'x') +
                               cases[i].token + (element ? "" : ">") + (style ? "</style>" : "") + "<a href=\"z\">";
            std::vector<Tok> expected;
            if (cases[i].kind != HtmlTokenKind::Text) expected.push_back({cases[i].kind, cases[i].token});
            if (style) expected.push_back({HtmlTokenKind::StyleEnd, "</style>"});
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
            EXPECT_TRUE(joined == page) << end << " in " << total;
            EXPECT_EQ(JoinText(ScanJoined(page)), JoinText(toks)) << end << " in " << total;
        }
}
