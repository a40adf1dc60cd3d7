#include "mirror/RobotsRules.h"

#include "common/Strings.h"

namespace tx {
namespace {

bool IsTokenChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-'; }

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The path or pattern as compared: bytes above 127, blanks and control
// bytes as %XX, the hex digits of every %xx in upper case.
std::string Normalised(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '%' && i + 2 < text.size() && HexByteValue(text.substr(i + 1, 2)) >= 0) {
            out += '%';
            out += UpperCase(text.substr(i + 1, 2));
            i += 2;
        } else if (c <= 0x20 || c >= 0x7F) {
            out += "%" + HexByte(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// True when pattern ("*" any characters, a final "$" the end) matches
// path from its start. Each piece between stars is found at its leftmost
// place after the one before, which finds a match whenever there is one.
bool PatternMatches(std::string_view pattern, std::string_view path) {
    const bool toTheEnd = !pattern.empty() && pattern.back() == '$';
    if (toTheEnd) pattern.remove_suffix(1);
    size_t star = pattern.find('*');
    std::string_view first = pattern.substr(0, star);
    if (path.substr(0, first.size()) != first) return false;
    if (star == std::string_view::npos) return !toTheEnd || path.size() == first.size();
    size_t at = first.size();
    pattern.remove_prefix(star + 1);
    for (;;) {
        star = pattern.find('*');
        std::string_view piece = pattern.substr(0, star);
        if (star == std::string_view::npos) {
            // The last piece: anywhere after at, or, to the end, at the very end.
            if (!toTheEnd) return path.find(piece, at) != std::string_view::npos;
            return path.size() >= at + piece.size() && path.substr(path.size() - piece.size()) == piece;
        }
        size_t found = path.find(piece, at);
        if (found == std::string_view::npos) return false;
        at = found + piece.size();
        pattern.remove_prefix(star + 1);
    }
}

}  // namespace

RobotsRules RobotsRules::DisallowAll() {
    RobotsRules rules;
    rules.rules_.push_back({"/", false});
    return rules;
}

std::string RobotsRules::ProductToken(std::string_view userAgent) {
    size_t end = 0;
    while (end < userAgent.size() && IsTokenChar(userAgent[end])) ++end;
    return std::string(userAgent.substr(0, end));
}

RobotsRules RobotsRules::Parse(std::string_view text, std::string_view agent) {
    text = text.substr(0, kMaxTextBytes);
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const std::string ownToken = UpperCase(agent);
    std::vector<Rule> own, anyone;
    bool ownGroupSeen = false;  // a group for this robot, even one without rules, hides "*"
    bool inAgentLines = false;  // the last field was a User-agent line: a further one joins the group
    bool forOwn = false, forAnyone = false;  // whom the current group is for
    while (!text.empty()) {
        size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = TrimBlanks(line.substr(0, line.find('#')));
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = UpperCase(TrimBlanks(line.substr(0, colon)));
        const std::string_view value = TrimBlanks(line.substr(colon + 1));
        if (name == "USER-AGENT") {
            if (!inAgentLines) forOwn = forAnyone = false;  // a new group begins
            inAgentLines = true;
            if (value == "*") {
                forAnyone = true;
            } else if (!ownToken.empty() && UpperCase(ProductToken(value)) == ownToken) {
                forOwn = true;
                ownGroupSeen = true;
            }
        } else if (name == "ALLOW" || name == "DISALLOW") {
            inAgentLines = false;
            if (value.empty()) continue;  // "Disallow:" disallows nothing
            Rule rule{Normalised(value), name == "ALLOW"};
            if (forOwn) own.push_back(rule);
            if (forAnyone) anyone.push_back(std::move(rule));
        }
    }
    RobotsRules rules;
    rules.rules_ = ownGroupSeen ? std::move(own) : std::move(anyone);
    return rules;
}

bool RobotsRules::Allows(std::string_view path) const {
    const std::string asCompared = Normalised(path);
    if (asCompared == "/robots.txt") return true;
    size_t longest = 0;
    bool allowed = true;
    bool any = false;
    for (const Rule& rule : rules_) {
        if (!PatternMatches(rule.pattern, asCompared)) continue;
        const size_t length = rule.pattern.size();
        if (!any || length > longest) {
            allowed = rule.allow;
            longest = length;
            any = true;
        } else if (length == longest && rule.allow) {
            allowed = true;
        }
    }
    return allowed;
}

}  // namespace tx
