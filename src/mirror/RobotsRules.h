#pragma once
// The rules a server's robots.txt sets for one robot (RFC 9309), read from
// the text as the server sent it, without a socket.
//
// Lines end with CR, LF or CR LF; "#" starts a comment; a field is
// "name: value" with the name in any letter case. A group is one or more
// User-agent lines followed by Allow and Disallow rules. The robot obeys
// the groups whose User-agent names its product token (compared without
// regard to case, up to the first character that cannot be part of a
// token: "Tovalex/1.0" names Tovalex), all of them together; when none
// does, the groups of "*"; when there are none either, nothing is
// disallowed. Rules before any User-agent line, other fields (Sitemap,
// Crawl-delay) and lines without a colon are passed over; an empty
// Disallow disallows nothing.
//
// A rule's path is matched from the start of the path the robot would
// request: "*" stands for any characters, a "$" at its end for the path's
// end; everything else is compared exactly, bytes above 127 and blanks as
// their %XX, %xx in either case as one. Of the rules that match, the
// longest decides; of an Allow and a Disallow as long, the Allow.
// "/robots.txt" itself is always allowed.
//
// Only the first 512 KiB of a text are read (a server's robots.txt may be
// of any size); a longer rest is passed over.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tx {

class RobotsRules {
public:
    static constexpr size_t kMaxTextBytes = 512 * 1024;

    // Nothing disallowed: no robots.txt (4xx), or one without a group for the robot.
    RobotsRules() = default;
    // Everything disallowed: what a robots.txt that could not be read
    // (a 5xx answer, a broken connection) stands for.
    static RobotsRules DisallowAll();
    // The rules text sets for the robot whose product token is agent
    // (see ProductToken).
    static RobotsRules Parse(std::string_view text, std::string_view agent);

    // True when the robot may request path (path and query as sent: "/a/b.html?x").
    bool Allows(std::string_view path) const;
    size_t RuleCount() const { return rules_.size(); }

    // The product token of a User-Agent value: its leading letters, "_" and
    // "-" ("Tovalex/1.15.5" gives "Tovalex"); empty when it begins otherwise.
    static std::string ProductToken(std::string_view userAgent);

private:
    struct Rule {
        std::string pattern;  // as compared: %XX in upper case, a final "$" kept
        bool allow = false;
    };
    std::vector<Rule> rules_;
};

}  // namespace tx
