/*
 * Checks that walking a page hands each link to an action, with whether it applies at every level
 * and its syntax, and writes the action's text back in its place. It also checks the attribute,
 * stylesheet, srcset and LINK element mappers on their own. WalkOf writes the HTML to a temporary
 * page, opens it with PageRewriter and runs WalkPage with a recording action and a text sink.
 * Recorder logs each link and returns it wrapped as "[link]", so the written text shows exactly
 * which spans were replaced.
 */
#include "mirror/PageLinks.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

using namespace tx;
using txtest::TempDir;

namespace {

// One link as the walk hands it to the action.
struct Met {
    // The link text exactly as handed to the action, after any character references are decoded.
    std::string link;
    bool everyLevel;
    LinkSyntax syntax;
    // Defaulted equality lets EXPECT_EQ compare whole vectors of Met against a table row.
    bool operator==(const Met&) const = default;
};

// Lets gtest print a Met in failure messages instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Met& m) {
    return out << "{" << m.link << ", " << (m.everyLevel ? "every level" : "above the last")
               << (m.syntax == LinkSyntax::Attribute ? ", attribute}" : ", embedded}");
}

constexpr Met Attr(const char* link, bool everyLevel) { return {link, everyLevel, LinkSyntax::Attribute}; }
// Embedded links are always built with everyLevel true, so only Attr rows can say "above the
// last".
Met Embedded(const char* link) { return {link, true, LinkSyntax::Embedded}; }

// Every link met, in order; each is written back as "[link]".
struct Walked {
    std::vector<Met> links;
    std::string text;
};

// The action holds a reference to links, so that vector must outlive every call to the action.
LinkAction Recorder(std::vector<Met>& links) {
    return [&links](std::string_view link, bool everyLevel, LinkSyntax syntax) {
        links.push_back({std::string(link), everyLevel, syntax});
        return "[" + std::string(link) + "]";
    };
}

// The TempDir and the page live only inside this call, so the walk must finish before it returns.
Walked WalkOf(const std::string& html) {
    TempDir d;
    d.Write("page.html", html);
    PageRewriter page;
    // EXPECT rather than ASSERT: a failed open is reported, and the walk still runs and yields
    // whatever it yields.
    EXPECT_TRUE(page.OpenPage(d / "page.html"));
    Walked w;
    // The sink appends every piece of text the walk writes, so w.text is the rewritten page whole.
    WalkPage(page, Recorder(w.links), [&w](std::string_view text) { w.text += text; });
    return w;
}

}  // namespace

TEST(PageLinks, EveryKindOfLinkInAPageTable) {
    struct Case {
        const char* name;
        std::string html;
        std::vector<Met> links;
        std::string written;
    } cases[] = {
        {"a page link, above the last level", "<a href=\"a.html\">a</a>", {Attr("a.html", false)},
         "<a href=\"[a.html]\">a</a>"},
        {"an image, at every level", "<img src=\"i.gif\" alt=\"\">", {Attr("i.gif", true)},
         "<img src=\"[i.gif]\" alt=\"\">"},
        {"a BASE element is left out", "<head><base href=\"http://h/\"><title>t</title>",
         {},
         "<head><title>t</title>"},
        {"srcset candidates, each", "<img srcset=\"a.png 1x, b.png 2x\">",
         {Embedded("a.png"), Embedded("b.png")},
         "<img srcset=\"[a.png] 1x, [b.png] 2x\">"},
        {"a style attribute's url()", "<p style=\"background: url(bg.png)\">",
         {Embedded("bg.png")},
         "<p style=\"background: url([bg.png])\">"},
        {"a STYLE element's @import and url()",
         "<style>@import \"s.css\"; p { background: url('x.png') }</style><p>",
         {Embedded("s.css"), Embedded("x.png")},
         "<style>@import \"[s.css]\"; p { background: url('[x.png]') }</style><p>"},
        {"a STYLE element the page never ends", "<style>p { background: url(y.png) }",
         {Embedded("y.png")},
         "<style>p { background: url([y.png]) }"},
        {"a stylesheet LINK at every level, another LINK above the last",
         "<link rel=\"stylesheet\" href=\"s.css\"><link rel=\"next\" href=\"n.html\">",
         {Attr("s.css", true), Attr("n.html", false)},
         "<link rel=\"stylesheet\" href=\"[s.css]\"><link rel=\"next\" href=\"[n.html]\">"},
        {"an icon LINK at every level", "<link rel=\"icon\" href=\"f.ico\">", {Attr("f.ico", true)},
         "<link rel=\"icon\" href=\"[f.ico]\">"},
        {"plain text stays as it is", "<p>no links &amp;\r\nno style</p>", {}, "<p>no links &amp;\r\nno style</p>"},
    };
    // Each row checks both the links met, in order, and the text written back.
    for (const Case& c : cases) {
        Walked w = WalkOf(c.html);
        EXPECT_EQ(w.links, c.links) << c.name;
        EXPECT_EQ(w.text, c.written) << c.name;
    }
}

TEST(PageLinks, AnAttributeThatHoldsLinksKeepsItsSpellingUnlessALinkChanged) {
    // Character references are decoded for the action and encoded again
    // only where the value changed.
    const std::string token = "srcset=\"a.png?x=1&amp;y=2 1x\"";
    std::vector<std::string> seen;
    // The identity mapping records what it sees and changes nothing, so the token must come back
    // byte for byte, with &amp; still spelled as &amp;.
    auto same = [&](const std::string& value) {
        seen.push_back(value);
        return value;
    };
    EXPECT_EQ(MapAttributeText(token, same), token);
    EXPECT_EQ(seen, (std::vector<std::string>{"a.png?x=1&y=2 1x"}));
    // A changed value is encoded again: & becomes &amp; and each quote becomes &quot;, so the
    // value stays inside its quotes.
    EXPECT_EQ(MapAttributeText(token, [](const std::string&) { return std::string("b&c \"q\""); }),
              "srcset=\"b&amp;c &quot;q&quot;\"");
}

TEST(PageLinks, StylesheetSrcsetAndLinkElementTables) {
    struct Css {
        const char* css;
        std::vector<Met> links;
        const char* written;
    } sheets[] = {
        {"a { background: url(\"i.png\") }", {Embedded("i.png")}, "a { background: url(\"[i.png]\") }"},
        {"@import url(base.css); @import 'more.css';", {Embedded("base.css"), Embedded("more.css")},
         "@import url([base.css]); @import '[more.css]';"},
        {"/* url(not.png) */ p { color: red }", {}, "/* url(not.png) */ p { color: red }"},
    };
    // In the third sheet, url() inside a comment is not a link, so no action runs and the text is
    // unchanged.
    for (const Css& c : sheets) {
        std::vector<Met> links;
        EXPECT_EQ(MapStylesheet(c.css, Recorder(links)), c.written) << c.css;
        EXPECT_EQ(links, c.links) << c.css;
    }

    struct Srcset {
        const char* value;
        std::vector<Met> links;
        const char* written;
    } sets[] = {
        {"a.png", {Embedded("a.png")}, "[a.png]"},
        {" a.png 480w ,b.png 800w", {Embedded("a.png"), Embedded("b.png")}, " [a.png] 480w ,[b.png] 800w"},
        {"", {}, ""},
    };
    // In the second row, spaces and the spot of the comma are kept around each replaced URL, and
    // the empty value gives no links.
    for (const Srcset& s : sets) {
        std::vector<Met> links;
        EXPECT_EQ(MapSrcset(s.value, Recorder(links)), s.written) << s.value;
        EXPECT_EQ(links, s.links) << s.value;
    }

    struct Element {
        const char* element;
        std::vector<Met> links;
        const char* written;
    } elements[] = {
        {"<link rel=\"stylesheet\" href=\"s.css\">", {Attr("s.css", true)}, "<link rel=\"stylesheet\" href=\"[s.css]\">"},
        {"<LINK REL=\"Shortcut Icon\" HREF = \"f.ico\">", {Attr("f.ico", true)},
         "<LINK REL=\"Shortcut Icon\" HREF = \"[f.ico]\">"},
        {"<link rel=\"alternate\" href=\"feed.xml\">", {Attr("feed.xml", false)},
         "<link rel=\"alternate\" href=\"[feed.xml]\">"},
        // Only a whole href attribute with a quoted value counts.
        {"<link data-href=\"x\" rel=\"next\">", {}, "<link data-href=\"x\" rel=\"next\">"},
        {"<link rel=\"next\" href=n.html>", {}, "<link rel=\"next\" href=n.html>"},
    };
    // The element mapper alone decides the level from rel: stylesheet and icon values (any case)
    // apply at every level, while others such as alternate apply above the last.
    for (const Element& e : elements) {
        std::vector<Met> links;
        EXPECT_EQ(MapLinkElement(e.element, Recorder(links)), e.written) << e.element;
        EXPECT_EQ(links, e.links) << e.element;
    }
}
