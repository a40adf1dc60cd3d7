#pragma once
// Which servers a crawl follows links to: the HOSTS list of an assignment,
// host patterns separated by ";" ("www.example.com;*.example.org"). "*"
// stands for any characters (dots too) and "?" for one; letter case does
// not count. A pattern matches a host as its URL names it (a name, a
// dotted quad, "[v6 address]") or, written with a port, the host and port
// ("127.0.0.1:8080" follows that server only). Blanks around a pattern and
// empty pieces are passed over. An empty list follows every server; the
// hosts the crawl is rooted at (the start URL's, and the one its redirects
// end at) are always followed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tx {

class HostRules {
public:
    // Every host followed.
    HostRules() = default;
    // The HOSTS value of an assignment.
    static HostRules Of(std::string_view patterns);

    // Follows host (a URL's host, any port) from now on as well.
    void Add(std::string_view host);
    // True when links to host at port are followed.
    bool Follows(std::string_view host, uint16_t port) const;
    bool FollowsEvery() const { return patterns_.empty(); }

private:
    std::vector<std::string> patterns_;  // lower case; empty: every host
    std::vector<std::string> hosts_;     // followed whatever the patterns say, lower case, as written
};

}  // namespace tx
