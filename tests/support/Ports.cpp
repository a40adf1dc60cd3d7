/*
 * Finds runs of free loopback ports and checks whether a port accepts connections.
 */
#include "support/Ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace txtest {

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    return sa;
}

// Binding and closing at once tests whether the port is free without keeping it; a failed socket
// counts as not free.
bool CanBind(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in sa = Loopback(port);
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    close(fd);
    return ok;
}

}  // namespace

int FreePortRun(int count) {
    std::random_device seed;
    std::mt19937 random(seed());
    // 20000 to 32000: below Linux's default range of outgoing ports (32768 on).
    std::uniform_int_distribution<int> pick(20000, 32000 - count);
    for (int attempt = 0; attempt < 50; ++attempt) {
        int first = pick(random);
        bool free = true;
        // One taken port rejects the run, and a new first port is drawn.
        for (int port = first; free && port < first + count; ++port) free = CanBind(port);
        if (free) return first;
    }
    return 0;
}

// Only a connect that completes counts; the socket is closed either way.
bool PortAccepts(int port, bool ipv6) {
    int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    bool ok;
    if (ipv6) {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_addr = in6addr_loopback;
        sa.sin6_port = htons(static_cast<uint16_t>(port));
        ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    } else {
        sockaddr_in sa = Loopback(port);
        ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    close(fd);
    return ok;
}

}  // namespace txtest
