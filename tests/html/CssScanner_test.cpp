/*
 * Tests CssScanner and SrcsetCandidates through tables of inputs and expected results. Tokens runs
 * the scanner until End and tags each token, and it checks two things on the way: the texts of all
 * tokens put together rebuild the input, and the text of each reference token equals its before,
 * value and after parts. The CSS rows show which url() and @import forms are found. They also show
 * that comments, quoted strings, unclosed url() and url() with a blank in it stay text. The srcset
 * rows read each candidate's URL back from the value by its offset and length.
 */
#include "html/CssScanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/SrcsetList.h"

using namespace tx;

namespace {

// "U:value" for url(), "I:value" for @import strings, "T:text" for text.
std::vector<std::string> Tokens(std::string_view css) {
    CssScanner scanner(css);
    std::vector<std::string> out;
    std::string joined;
    // The cap of 1000 ends the loop even if End never comes, so a scanner that loops fails the
    // test instead of hanging it.
    for (int i = 0; i < 1000; ++i) {
        CssToken t = scanner.Next();
        if (t.kind == CssTokenKind::End) break;
        joined += std::string(t.text);
        if (t.kind == CssTokenKind::Text) out.push_back("T:" + std::string(t.text));
        else {
            out.push_back((t.kind == CssTokenKind::Url ? "U:" : "I:") + std::string(t.Value()));
            // For "URL( \"q x.png\" )" the value is q x.png, so the before part is `URL( "` and
            // the after part is `" )`.
            EXPECT_EQ(std::string(t.BeforeValue()) + std::string(t.Value()) + std::string(t.AfterValue()), t.text);
        }
    }
    EXPECT_EQ(joined, css) << "the tokens give the text back";
    // Once the scanner has given End, calling Next again still gives End.
    EXPECT_EQ(scanner.Next().kind, CssTokenKind::End);
    return out;
}

using V = std::vector<std::string>;

}  // namespace

TEST(CssScanner, ReferencesAndTheTextBetween) {
    struct Case { std::string css; V tokens; } cases[] = {
        {"", {}},
        {"a{color:red}", {"T:a{color:red}"}},
        {"b{background:url(img/b.png) no-repeat}", {"T:b{background:", "U:img/b.png", "T: no-repeat}"}},
        {"b{background:URL( \"q x.png\" )}", {"T:b{background:", "U:q x.png", "T:}"}},
        {"@font-face{src:url('f.woff2') format('woff2'),url(f.woff)}",
         {"T:@font-face{src:", "U:f.woff2", "T: format('woff2'),", "U:f.woff", "T:}"}},
        {"@import \"base.css\";", {"T:@import ", "I:base.css", "T:;"}},
        {"@IMPORT 'print.css' print;", {"T:@IMPORT ", "I:print.css", "T: print;"}},
        {"@import url(more.css);", {"T:@import ", "U:more.css", "T:;"}},
        {"u{background:url(data:image/png;base64,AAAA)}", {"T:u{background:", "U:data:image/png;base64,AAAA", "T:}"}},
        {"/* url(not.png) */ a{}", {"T:/* url(not.png) */ a{}"}},
        {"a::after{content:\"url(no.png)\"}", {"T:a::after{content:\"url(no.png)\"}"}},
        {"a{x:myurl(n.png)}", {"T:a{x:myurl(n.png)}"}},
        {"a{b:url(open", {"T:a{b:url(open"}},
        {"a{b:url(a b.png)}", {"T:a{b:url(a b.png)}"}},
        {"a{b:url()}", {"T:a{b:", "U:", "T:}"}},
        {"p{quote:\"@import\"} \"x.css\"", {"T:p{quote:\"@import\"} \"x.css\""}},
        {"@importer \"x.css\";", {"T:@importer \"x.css\";"}},
    };
    // The row index in the message shows which case failed.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Tokens(cases[i].css), cases[i].tokens) << "row " << i;
}

TEST(SrcsetList, CandidateUrls) {
    struct Case { std::string value; V urls; } cases[] = {
        {"", {}},
        {" , ,", {}},
        {"a.png", {"a.png"}},
        {"a.png 1x, b.png 2x", {"a.png", "b.png"}},
        {"  small.jpg 480w,\n large.jpg 1080w  ", {"small.jpg", "large.jpg"}},
        {"a.png,b.png", {"a.png,b.png"}},  // one URL, as browsers read it: only a blank ends one
        {"a.png,, b.png", {"a.png", "b.png"}},
        {"img?x=1,2.png 2x, c.png", {"img?x=1,2.png", "c.png"}},
        {"a.png 1x (odd, descriptor), b.png", {"a.png", "b.png"}},
        {"data:image/png;base64,AA== 1x", {"data:image/png;base64,AA=="}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        V urls;
        // Offsets are taken within the value, so "a.png 1x, b.png 2x" gives begin 0 with length 5,
        // then begin 10 with length 5.
        for (const SrcsetCandidate& c : SrcsetCandidates(cases[i].value))
            urls.push_back(cases[i].value.substr(c.urlBegin, c.urlLength));
        EXPECT_EQ(urls, cases[i].urls) << "row " << i;
    }
}
