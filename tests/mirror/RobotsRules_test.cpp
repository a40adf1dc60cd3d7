#include "mirror/RobotsRules.h"

#include <gtest/gtest.h>

using namespace tx;

namespace {

struct Row {
    std::string text;
    std::string agent;
    std::vector<std::pair<std::string, bool>> paths;  // path, allowed
};

void Check(const std::vector<Row>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        RobotsRules rules = RobotsRules::Parse(r.text, r.agent);
        for (const auto& [path, allowed] : r.paths)
            EXPECT_EQ(rules.Allows(path), allowed) << "row " << i << " (" << r.agent << "): " << path;
    }
}

}  // namespace

TEST(RobotsRules, TheGroupForTheRobotElseStar) {
    const std::string groups =
        "User-agent: *\n"
        "Disallow: /private/\n"
        "\n"
        "User-agent: Tovalex\n"
        "User-agent: other-bot\n"
        "Disallow: /tovalex-only/\n"
        "Allow: /tovalex-only/open.html\n"
        "\n"
        "user-agent: Archiver/2.0\n"
        "disallow: /\n";
    Check({
        // The robot's own group, not "*": /private/ is fine for it.
        {groups, "Tovalex", {{"/private/a.html", true}, {"/tovalex-only/x.html", false}, {"/tovalex-only/open.html", true}}},
        {groups, "TOVALEX", {{"/tovalex-only/x.html", false}}},
        {groups, "other-bot", {{"/tovalex-only/x.html", false}, {"/private/a.html", true}}},
        // A token followed by "/version" names the token.
        {groups, "archiver", {{"/", false}, {"/a.html", false}}},
        // Nobody's group: "*".
        {groups, "Visitor", {{"/private/a.html", false}, {"/public/a.html", true}, {"/", true}}},
        // No token of its own: "*".
        {groups, "", {{"/private/a.html", false}}},
        // No group at all, or an empty file: everything allowed.
        {"Disallow: /\n", "Tovalex", {{"/a.html", true}}},
        {"", "Tovalex", {{"/a.html", true}}},
        // A group for the robot without rules hides "*".
        {"User-agent: *\nDisallow: /\n\nUser-agent: Tovalex\n", "Tovalex", {{"/a.html", true}}},
        // Groups for the robot are merged.
        {"User-agent: Tovalex\nDisallow: /a/\n\nUser-agent: *\nDisallow: /b/\n\nUser-agent: tovalex\nDisallow: /c/\n",
         "Tovalex", {{"/a/x", false}, {"/b/x", true}, {"/c/x", false}}},
        // A User-agent line after a rule begins a new group.
        {"User-agent: Tovalex\nDisallow: /a/\nUser-agent: *\nDisallow: /b/\n", "Tovalex", {{"/a/x", false}, {"/b/x", true}}},
        // Another robot whose name begins with ours is another robot.
        {"User-agent: TovalexPlus\nDisallow: /\n", "Tovalex", {{"/a.html", true}}},
    });
}

TEST(RobotsRules, TheLongestMatchDecides) {
    Check({
        {"User-agent: *\nDisallow: /docs/\nAllow: /docs/public/\n", "T",
         {{"/docs/a.html", false}, {"/docs/public/a.html", true}, {"/docs", true}, {"/docsx", true}}},
        {"User-agent: *\nAllow: /docs/\nDisallow: /docs/secret\n", "T",
         {{"/docs/a.html", true}, {"/docs/secret.html", false}, {"/docs/secret/x", false}}},
        // As long: Allow wins.
        {"User-agent: *\nDisallow: /page\nAllow: /page\n", "T", {{"/page.html", true}}},
        {"User-agent: *\nAllow: /page\nDisallow: /page\n", "T", {{"/page.html", true}}},
        // "Disallow:" empty disallows nothing.
        {"User-agent: *\nDisallow:\n", "T", {{"/", true}, {"/a", true}}},
        {"User-agent: *\nDisallow: /\n", "T", {{"/", false}, {"/index.html", false}, {"/robots.txt", true}}},
        // Rules compare exactly: case counts.
        {"User-agent: *\nDisallow: /Private\n", "T", {{"/private", true}, {"/Private", false}}},
    });
}

TEST(RobotsRules, WildcardsAndTheEnd) {
    Check({
        {"User-agent: *\nDisallow: /*.pdf$\n", "T",
         {{"/a.pdf", false}, {"/x/y/z.pdf", false}, {"/a.pdf.html", true}, {"/a.PDF", true}}},
        {"User-agent: *\nDisallow: /*/private/\n", "T", {{"/a/private/x", false}, {"/private/x", true}, {"/a/b/private/", false}}},
        {"User-agent: *\nDisallow: /a*b*c\n", "T", {{"/abc", false}, {"/aXbYc", false}, {"/acb", true}, {"/aXbYcZ", false}}},
        {"User-agent: *\nDisallow: /exact$\n", "T", {{"/exact", false}, {"/exact/", true}, {"/exactly", true}}},
        {"User-agent: *\nDisallow: /*\n", "T", {{"/", false}, {"/x", false}}},
        {"User-agent: *\nDisallow: *\n", "T", {{"/x", false}}},
        {"User-agent: *\nDisallow: /a$b\n", "T", {{"/a$b", false}, {"/a", true}}},  // "$" inside is a character
        // "*" at the end of a piece may match nothing; pieces do not overlap.
        {"User-agent: *\nDisallow: /ab*b$\n", "T", {{"/ab", true}, {"/abb", false}, {"/abxb", false}}},
        {"User-agent: *\nAllow: /*.html$\nDisallow: /\n", "T", {{"/a.html", true}, {"/a.htm", false}}},
    });
}

TEST(RobotsRules, TheTextAsServersWriteIt) {
    Check({
        // Line ends of every kind, comments, blanks and tabs, a byte-order mark.
        {"\xEF\xBB\xBFUser-agent: *\r\nDisallow: /a/ # no\rDisallow:\t/b/\t\n# Disallow: /c/\n", "T",
         {{"/a/x", false}, {"/b/x", false}, {"/c/x", true}}},
        {"USER-AGENT : *\nDISALLOW : /a/\n", "T", {{"/a/x", false}}},
        // Rules before any group, lines without a colon, unknown fields.
        {"Disallow: /a/\nUser-agent *\nUser-agent: *\nSitemap: http://h/s.xml\nCrawl-delay: 10\nDisallow /b/\nDisallow: /c/\n",
         "T", {{"/a/x", true}, {"/b/x", true}, {"/c/x", false}}},
        // Bytes above 127 compare as their %XX; %xx in either case as one.
        {"User-agent: *\nDisallow: /caf\xC3\xA9/\nDisallow: /%e2%82%ac/\n", "T",
         {{"/caf%C3%A9/x", false}, {"/caf\xC3\xA9/x", false}, {"/%E2%82%AC/y", false}, {"/cafe/x", true}}},
        // An encoded character is not the character: %62 is not "b".
        {"User-agent: *\nDisallow: /a%62c\n", "T", {{"/abc", true}, {"/a%62c", false}}},
        {"User-agent: *\nDisallow: /a b\n", "T", {{"/a%20b", false}}},
    });
}

TEST(RobotsRules, OnlyTheFirst512KiBAreRead) {
    std::string text = "User-agent: *\n" + std::string(RobotsRules::kMaxTextBytes, '#') + "\nDisallow: /late/\n";
    EXPECT_TRUE(RobotsRules::Parse(text, "T").Allows("/late/x"));
    text = "User-agent: *\nDisallow: /early/\n" + std::string(RobotsRules::kMaxTextBytes, '#');
    EXPECT_FALSE(RobotsRules::Parse(text, "T").Allows("/early/x"));
}

TEST(RobotsRules, DisallowAllAndProductTokens) {
    RobotsRules none = RobotsRules::DisallowAll();
    EXPECT_FALSE(none.Allows("/"));
    EXPECT_FALSE(none.Allows("/a/b"));
    EXPECT_TRUE(none.Allows("/robots.txt"));
    EXPECT_TRUE(RobotsRules().Allows("/a"));
    EXPECT_EQ(RobotsRules::ProductToken("Tovalex/1.15.5"), "Tovalex");
    EXPECT_EQ(RobotsRules::ProductToken("Mozilla/5.0 (X11)"), "Mozilla");
    EXPECT_EQ(RobotsRules::ProductToken("my_robot-2"), "my_robot-");
    EXPECT_EQ(RobotsRules::ProductToken("(compatible)"), "");
}
