// robots.txt as any server may send it: the rules for a robot's name, and
// the decision for a path. The decision never depends on how lines end
// (LF, CR LF or CR); /robots.txt itself is always allowed; a text that
// disallows everything refuses every other path beginning with "/".
//
// Input: the robot's name, the text and the path, separated by bytes 0xFF.
#include <string>

#include "FuzzInput.h"
#include "mirror/RobotsRules.h"

using namespace tx;

namespace {

// The text with every line end written as `end`.
std::string WithLineEnds(std::string_view text, std::string_view end) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += end;
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string_view> parts = txfuzz::Parts(txfuzz::AsText(data, size), 3);
    const std::string agent = RobotsRules::ProductToken(parts[0]);
    const std::string_view text = parts[1], path = parts[2];
    RobotsRules rules = RobotsRules::Parse(text, agent);
    const bool allowed = rules.Allows(path);
    FUZZ_CHECK(rules.Allows("/robots.txt"));
    if (text.size() < RobotsRules::kMaxTextBytes / 2) {
        FUZZ_CHECK(RobotsRules::Parse(WithLineEnds(text, "\r\n"), agent).Allows(path) == allowed);
        FUZZ_CHECK(RobotsRules::Parse(WithLineEnds(text, "\r"), agent).Allows(path) == allowed);
    }
    if (!path.empty() && path.front() == '/' && path != "/robots.txt") {
        FUZZ_CHECK(!RobotsRules::Parse("User-agent: *\nDisallow: /\n", agent).Allows(path));
        FUZZ_CHECK(!RobotsRules::DisallowAll().Allows(path));
    }
    return 0;
}
