#include "net/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Process.h"

namespace tx {

int SockStartup() {
    platform::IgnoreBrokenPipe();
    return 0;
}

int SockSocket(uint16_t family, uint16_t type, uint16_t protocol) {
    if (family != 2 || type != 1) return -1;
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, protocol);
}

int SockConnect(int handle, const SocketAddress& address) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = address.port;
    sa.sin_addr.s_addr = address.addr;
    int rc;
    do rc = connect(handle, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : -1;
}

int SockClose(int handle) { return handle >= 0 ? close(handle) : -1; }

int SockSend(int handle, const void* data, int length, int flags) {
    (void)flags;
    ssize_t n;
    do n = send(handle, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int SockRecv(int handle, void* buffer, int size, int flags) {
    ssize_t n;
    do n = recv(handle, buffer, static_cast<size_t>(size), (flags & kMsgPeek) ? MSG_PEEK : 0);
    while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

bool SockWouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

int SockSetBlocking(int handle, bool blocking) {
    int fl = fcntl(handle, F_GETFL);
    if (fl < 0) return -1;
    fl = blocking ? (fl & ~O_NONBLOCK) : (fl | O_NONBLOCK);
    return fcntl(handle, F_SETFL, fl) == 0 ? 0 : -1;
}

int SockAvailable(int handle) {
    int n = 0;
    if (handle < 0 || ioctl(handle, FIONREAD, &n) != 0) return 0;
    return n < 0 ? 0 : n;
}

namespace {
int PollOne(int handle, short events, int ms) {
    if (handle < 0) return -1;
    pollfd p{handle, events, 0};
    int rc;
    do rc = poll(&p, 1, ms < 0 ? 0 : ms);
    while (rc < 0 && errno == EINTR);
    if (rc < 0 || (rc > 0 && (p.revents & POLLNVAL))) return -1;
    if (rc > 0 && (p.revents & POLLERR) && !(p.revents & events)) return -1;
    return rc > 0 ? 1 : 0;
}
}  // namespace

int SockSelectWrite(int handle, int milliseconds) { return PollOne(handle, POLLOUT, milliseconds); }
int SockSelectRead(int handle, int milliseconds) { return PollOne(handle, POLLIN, milliseconds); }

uint16_t SockSwap16(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

uint32_t SockResolve(std::string_view host) {
    if (host.empty() || host.size() > 254) return 0;
    std::string name(host);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) return 0;
    uint32_t addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(res);
    return addr;
}


// ---- Added for the FTP session ----

uint32_t SockPeerAddress(int handle) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (handle < 0 || getpeername(handle, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
        return 0;
    return sa.sin_addr.s_addr;
}

int SockConnectWithin(int handle, const SocketAddress& address, int milliseconds) {
    if (SockSetBlocking(handle, false) != 0) return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = address.port;
    sa.sin_addr.s_addr = address.addr;
    int rc = connect(handle, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (rc == 0) return 0;
    if (errno != EINPROGRESS && errno != EINTR) return -1;
    if (PollOne(handle, POLLOUT, milliseconds) != 1) return -1;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return -1;
    return 0;
}

int SockPollMany(SockWatch* watches, int count, int milliseconds) {
    pollfd fds[8];
    if (count < 0 || count > 8) return -1;
    for (int i = 0; i < count; ++i) {
        short events = 0;
        if (watches[i].wantRead) events |= POLLIN;
        if (watches[i].wantWrite) events |= POLLOUT;
        fds[i] = pollfd{watches[i].handle, events, 0};  // a negative handle is passed over by poll
        watches[i].readable = watches[i].writable = false;
    }
    int rc;
    do rc = poll(fds, static_cast<nfds_t>(count), milliseconds < 0 ? 0 : milliseconds);
    while (rc < 0 && errno == EINTR);
    if (rc <= 0) return rc < 0 ? -1 : 0;
    for (int i = 0; i < count; ++i) {
        short r = fds[i].revents;
        bool trouble = (r & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        watches[i].readable = (r & POLLIN) != 0 || (trouble && watches[i].wantRead);
        watches[i].writable = (r & POLLOUT) != 0 || (trouble && watches[i].wantWrite);
    }
    return rc;
}

}  // namespace tx
