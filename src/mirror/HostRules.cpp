/*
 * Decides which hosts a crawl may follow: lower-cased wildcard patterns read from a ";"-separated
 * list, plus exact host names added as the crawl goes. Follows tries the exact names first, then
 * matches each pattern against the host alone and against "host:port". When FollowsEvery holds,
 * Add keeps nothing and Follows says yes to any host.
 */
#include "mirror/HostRules.h"

#include <algorithm>

namespace tx {
namespace {

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// True when pattern matches the whole of name ("*" any run, "?" one
// character). The file-name matcher is not used: it matches a pattern
// against the start of a name ("example.com" would take in
// "example.com.elsewhere.net") and compares names part by part at dots.
bool MatchesWhole(std::string_view pattern, std::string_view name) {
    // Matches greedily, going back to the last "*" on a mismatch; a "*" met later discards the
    // earlier backtrack point.
    size_t p = 0, n = 0, starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        // Characters compare exactly, so callers lower-case both pattern and name.
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

HostRules HostRules::Of(std::string_view patterns) {
    HostRules rules;
    while (!patterns.empty()) {
        size_t semicolon = patterns.find(';');
        std::string_view piece = patterns.substr(0, semicolon);
        patterns = semicolon == std::string_view::npos ? std::string_view() : patterns.substr(semicolon + 1);
        while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
        // Blanks and tabs are trimmed and empty pieces dropped, so "a.com; ;b.com" gives two
        // patterns.
        if (!piece.empty()) rules.patterns_.push_back(LowerCase(piece));
    }
    return rules;
}

void HostRules::Add(std::string_view host) {
    if (FollowsEvery() || host.empty()) return;
    std::string name = LowerCase(host);
    // Names are lower-cased, so one written in another case is not added twice.
    if (std::find(hosts_.begin(), hosts_.end(), name) == hosts_.end()) hosts_.push_back(std::move(name));
}

bool HostRules::Follows(std::string_view host, uint16_t port) const {
    if (FollowsEvery()) return true;
    const std::string name = LowerCase(host);
    if (std::find(hosts_.begin(), hosts_.end(), name) != hosts_.end()) return true;
    // A pattern can name a port, such as "*.example.com:8080".
    const std::string withPort = name + ":" + std::to_string(port);
    for (const std::string& pattern : patterns_)
        if (MatchesWhole(pattern, name) || MatchesWhole(pattern, withPort)) return true;
    return false;
}

}  // namespace tx
