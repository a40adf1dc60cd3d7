#pragma once
// What one run has learned of the servers its crawls asked: which could
// not be reached and why, how many links to them were left untried since,
// and the robots.txt rules each gave. A server that could not be reached
// is not tried again within the run: a name that could not be found (or
// whose look-up got no answer) for any port, an address that refused the
// connection, let it time out or has no route to it for that port (no
// route: for every port). Other failures (the system out of sockets) are
// not remembered.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mirror/RobotsRules.h"
#include "net/Socket.h"

namespace tx {

class HostMemory {
public:
    // host as its URL names it (lower case); port the port dialled.
    void NoteUnreachable(std::string_view host, uint16_t port, ConnectFailure why);
    // Why host:port is not to be tried again; None when it may be.
    ConnectFailure Unreachable(std::string_view host, uint16_t port) const;

    // Counts one link to a server not tried again (Unreachable said why).
    void NoteLinkLeft(std::string_view host, uint16_t port);
    struct LinksLeft {
        std::string server;  // as the memory holds it: "host" for a name not found, else "host:port"
        ConnectFailure why = ConnectFailure::None;
        uint32_t links = 0;
    };
    // The links left since the last call, one entry per server in the order
    // the servers were remembered; the counts start again from 0.
    std::vector<LinksLeft> TakeLinksLeft();

    // The robots.txt rules of a server ("http://host:port") for a robot's
    // product token; null until KeepRobots was told them.
    const RobotsRules* Robots(std::string_view server, std::string_view agent) const;
    void KeepRobots(std::string_view server, std::string_view agent, RobotsRules rules);

private:
    struct Unreached {
        std::string server;
        ConnectFailure why;
        uint32_t linksLeft = 0;
    };
    static constexpr size_t kNone = static_cast<size_t>(-1);
    // The entry host:port falls under; kNone when there is none.
    size_t IndexOf(std::string_view host, uint16_t port) const;

    std::vector<Unreached> unreached_;  // few: one per server that failed
    std::map<std::pair<std::string, std::string>, RobotsRules, std::less<>> robots_;  // (server, AGENT)
};

}  // namespace tx
