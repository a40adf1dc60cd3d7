/*
 * Remembers for one run the servers that could not be reached, keyed by the host alone when the
 * name itself failed and by "host:port" otherwise, with a count of links skipped since the last
 * report; and robots.txt rules keyed by server and upper-cased agent. NoteUnreachable adds
 * entries, Unreachable and NoteLinkLeft find them through IndexOf, and TakeLinksLeft reports the
 * counts and resets them.
 */
#include "mirror/HostMemory.h"

#include "common/Strings.h"

namespace tx {
namespace {

// Failures of the name: no port of it can be reached.
bool ConcernsEveryPort(ConnectFailure why) {
    // These three are keyed by the host alone.
    return why == ConnectFailure::NoSuchHost || why == ConnectFailure::LookupFailed || why == ConnectFailure::NoRoute;
}

std::string ServerOf(std::string_view host, uint16_t port) { return std::string(host) + ":" + std::to_string(port); }

}  // namespace

void HostMemory::NoteUnreachable(std::string_view host, uint16_t port, ConnectFailure why) {
    // None and Other are not kept; a server already covered is not added again, so its first
    // reason stays.
    if (why == ConnectFailure::None || why == ConnectFailure::Other || IndexOf(host, port) != kNone) return;
    // NoSuchHost for "a.example" on port 80 stores "a.example", which then covers port 443 too;
    // Refused stores "a.example:80".
    unreached_.push_back({ConcernsEveryPort(why) ? std::string(host) : ServerOf(host, port), why, 0});
}

size_t HostMemory::IndexOf(std::string_view host, uint16_t port) const {
    const std::string server = ServerOf(host, port);
    for (size_t i = 0; i < unreached_.size(); ++i)
        if (unreached_[i].server == host || unreached_[i].server == server) return i;
    return kNone;
}

ConnectFailure HostMemory::Unreachable(std::string_view host, uint16_t port) const {
    size_t i = IndexOf(host, port);
    return i == kNone ? ConnectFailure::None : unreached_[i].why;
}

void HostMemory::NoteLinkLeft(std::string_view host, uint16_t port) {
    // A server not remembered counts nothing.
    if (size_t i = IndexOf(host, port); i != kNone) ++unreached_[i].linksLeft;
}

std::vector<HostMemory::LinksLeft> HostMemory::TakeLinksLeft() {
    std::vector<LinksLeft> left;
    for (Unreached& u : unreached_) {
        if (u.linksLeft == 0) continue;
        left.push_back({u.server, u.why, u.linksLeft});
        // The count restarts, so each skipped link is reported once.
        u.linksLeft = 0;
    }
    return left;
}

const RobotsRules* HostMemory::Robots(std::string_view server, std::string_view agent) const {
    // The agent is upper-cased on both lookup and store, so product tokens compare without regard
    // to case.
    auto found = robots_.find(std::make_pair(std::string(server), UpperCase(agent)));
    return found == robots_.end() ? nullptr : &found->second;
}

void HostMemory::KeepRobots(std::string_view server, std::string_view agent, RobotsRules rules) {
    // Rules given again for the same server and agent replace the earlier ones.
    robots_.insert_or_assign(std::make_pair(std::string(server), UpperCase(agent)), std::move(rules));
}

}  // namespace tx
