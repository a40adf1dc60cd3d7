/*
 * Wraps POSIX socket calls as plain functions on integer handles, converting between the program's
 * address types and sockaddr forms with ToNative and FromNative. Interrupted calls are retried,
 * waits go through poll, and connect errors become ConnectFailure values. A connect runs
 * non-blocking: it polls the socket and then reads SO_ERROR. Listening and accepting follow the
 * same non-blocking pattern, one connection at a time.
 */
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

namespace {

// The system's form of an address; its length.
socklen_t ToNative(const SocketAddress& address, sockaddr_storage& out) {
    // Zeroing leaves the IPv6 flow and scope fields at 0.
    std::memset(&out, 0, sizeof out);
    if (address.ip.v6) {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&out);
        sa->sin6_family = AF_INET6;
        sa->sin6_port = htons(address.port);
        std::memcpy(&sa->sin6_addr, address.ip.bytes.data(), 16);
        return sizeof(sockaddr_in6);
    }
    auto* sa = reinterpret_cast<sockaddr_in*>(&out);
    sa->sin_family = AF_INET;
    sa->sin_port = htons(address.port);
    std::memcpy(&sa->sin_addr, address.ip.bytes.data(), 4);
    return sizeof(sockaddr_in);
}

std::optional<SocketAddress> FromNative(const sockaddr_storage& in) {
    SocketAddress out;
    if (in.ss_family == AF_INET6) {
        const auto* sa = reinterpret_cast<const sockaddr_in6*>(&in);
        out.ip.v6 = true;
        std::memcpy(out.ip.bytes.data(), &sa->sin6_addr, 16);
        out.port = ntohs(sa->sin6_port);
        // An IPv4 peer of a dual-stack socket ("::ffff:192.0.2.7") is that IPv4 address.
        static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        // The IpAddress built here keeps v6 false, so Text and comparisons treat the mapped peer
        // as IPv4.
        if (std::memcmp(out.ip.bytes.data(), kMapped, 12) == 0) {
            IpAddress v4;
            std::memcpy(v4.bytes.data(), out.ip.bytes.data() + 12, 4);
            out.ip = v4;
        }
        return out;
    }
    if (in.ss_family == AF_INET) {
        const auto* sa = reinterpret_cast<const sockaddr_in*>(&in);
        std::memcpy(out.ip.bytes.data(), &sa->sin_addr, 4);
        out.port = ntohs(sa->sin_port);
        return out;
    }
    // Families other than IPv4 and IPv6 give nullopt, which every caller here treats as no
    // address.
    return std::nullopt;
}

// Any connect error not listed here becomes Other.
ConnectFailure FailureOfErrno(int error) {
    switch (error) {
        case ECONNREFUSED: return ConnectFailure::Refused;
        case ETIMEDOUT: return ConnectFailure::TimedOut;
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ENETDOWN:
        case EHOSTDOWN:
        case EADDRNOTAVAIL: return ConnectFailure::NoRoute;
        default: return ConnectFailure::Other;
    }
}

// Gives 1 when the asked-for events are ready, 0 on time-out, and -1 for a negative handle or a
// poll failure.
int PollOne(int handle, short events, int ms) {
    if (handle < 0) return -1;
    pollfd p{handle, events, 0};
    int rc;
    // A negative time is one look rather than an endless wait; after EINTR the full time starts
    // again.
    do rc = poll(&p, 1, ms < 0 ? 0 : ms);
    while (rc < 0 && errno == EINTR);
    if (rc < 0 || (rc > 0 && (p.revents & POLLNVAL))) return -1;
    // An error reported together with an asked-for event still counts as ready, so the caller's
    // next read or write reports the error itself.
    if (rc > 0 && (p.revents & POLLERR) && !(p.revents & events)) return -1;
    return rc > 0 ? 1 : 0;
}

}  // namespace

std::string IpAddress::Text() const {
    char text[INET6_ADDRSTRLEN] = {};
    // "?" stands for an address inet_ntop cannot print.
    if (inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text) == nullptr) return "?";
    return text;
}

std::string SocketAddress::Text() const {
    // IPv6 addresses get brackets so the port's colon stays apart.
    return (ip.v6 ? "[" + ip.Text() + "]" : ip.Text()) + ":" + std::to_string(port);
}

std::optional<IpAddress> ParseIpv6Address(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    // The colon test turns away IPv4 texts and host names; the length test bounds the copy below.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN || text.find(':') == std::string_view::npos) return std::nullopt;
    // inet_pton needs a NUL-terminated string, which a string_view does not guarantee.
    std::string copy(text);
    IpAddress address;
    address.v6 = true;
    if (inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) != 1) return std::nullopt;
    return address;
}

const char* ConnectFailureText(ConnectFailure failure) {
    switch (failure) {
        case ConnectFailure::None: return "";
        case ConnectFailure::NoSuchHost: return "no such host";
        case ConnectFailure::LookupFailed: return "the name service did not answer";
        case ConnectFailure::Refused: return "connection refused";
        case ConnectFailure::TimedOut: return "timed out";
        case ConnectFailure::NoRoute: return "no route to the host";
        case ConnectFailure::Other: return "the system could not connect";
    }
    return "";
}

int SockStartup() {
    platform::IgnoreBrokenPipe();
    return 0;
}

int SockStreamSocket(bool v6) { return socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

int SockClose(int handle) { return handle >= 0 ? close(handle) : -1; }

int SockShutdownWrite(int handle) { return handle >= 0 ? shutdown(handle, SHUT_WR) : -1; }

int SockSend(int handle, const void* data, int length, int flags) {
    (void)flags;
    ssize_t n;
    // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE; the flags argument is not
    // used.
    do n = send(handle, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int SockRecv(int handle, void* buffer, int size, int flags) {
    ssize_t n;
    // Only kMsgPeek is honoured; other flag bits are ignored.
    do n = recv(handle, buffer, static_cast<size_t>(size), (flags & kMsgPeek) ? MSG_PEEK : 0);
    while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

// Reads errno, so call it right after the failing call, before anything else can change errno.
bool SockWouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

int SockSetBlocking(int handle, bool blocking) {
    int fl = fcntl(handle, F_GETFL);
    if (fl < 0) return -1;
    // Only O_NONBLOCK changes; the other file status flags are written back as they were read.
    fl = blocking ? (fl & ~O_NONBLOCK) : (fl | O_NONBLOCK);
    return fcntl(handle, F_SETFL, fl) == 0 ? 0 : -1;
}

int SockAvailable(int handle) {
    int n = 0;
    // FIONREAD gives the bytes queued for reading without consuming them.
    if (handle < 0 || ioctl(handle, FIONREAD, &n) != 0) return 0;
    return n < 0 ? 0 : n;
}

int SockSelectWrite(int handle, int milliseconds) { return PollOne(handle, POLLOUT, milliseconds); }
int SockSelectRead(int handle, int milliseconds) { return PollOne(handle, POLLIN, milliseconds); }

// Swaps the two bytes: 0x1234 becomes 0x3412.
uint16_t SockSwap16(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

ConnectFailure SockResolveAll(std::string_view host, std::vector<IpAddress>& addresses) {
    addresses.clear();
    // Names longer than 254 bytes, or holding a NUL (which would cut c_str short), are refused
    // before any look-up.
    if (host.empty() || host.size() > 254 || host.find('\0') != std::string_view::npos) return ConnectFailure::NoSuchHost;
    std::string name(host);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(name.c_str(), nullptr, &hints, &res);
    if (rc != 0 || res == nullptr) {
        if (res != nullptr) freeaddrinfo(res);
        // Temporary, system and memory failures of the look-up become LookupFailed, so a caller
        // may try again; every other code means the name is not known.
        return rc == EAI_AGAIN || rc == EAI_SYSTEM || rc == EAI_MEMORY ? ConnectFailure::LookupFailed
                                                                      : ConnectFailure::NoSuchHost;
    }
    for (addrinfo* at = res; at != nullptr; at = at->ai_next) {
        if (at->ai_family != AF_INET && at->ai_family != AF_INET6) continue;
        sockaddr_storage storage{};
        // Copies no more than the storage holds, whatever ai_addrlen says.
        std::memcpy(&storage, at->ai_addr, at->ai_addrlen < sizeof storage ? at->ai_addrlen : sizeof storage);
        std::optional<SocketAddress> address = FromNative(storage);
        if (!address) continue;
        bool seen = false;
        // An address already in the list is skipped, so each address appears once, in the order
        // first met.
        for (const IpAddress& a : addresses) seen = seen || a == address->ip;
        if (!seen) addresses.push_back(address->ip);
    }
    freeaddrinfo(res);
    return addresses.empty() ? ConnectFailure::NoSuchHost : ConnectFailure::None;
}

std::optional<SocketAddress> SockPeerAddress(int handle) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (handle < 0 || getpeername(handle, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return std::nullopt;
    return FromNative(sa);
}

std::optional<SocketAddress> SockLocalAddress(int handle) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (handle < 0 || getsockname(handle, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return std::nullopt;
    return FromNative(sa);
}

ConnectFailure SockConnectWithin(int handle, const SocketAddress& address, int milliseconds) {
    // Non-blocking, so connect returns at once and poll can bound the wait.
    if (SockSetBlocking(handle, false) != 0) return ConnectFailure::Other;
    sockaddr_storage sa{};
    socklen_t len = ToNative(address, sa);
    int rc = connect(handle, reinterpret_cast<const sockaddr*>(&sa), len);
    if (rc == 0) return ConnectFailure::None;
    // EINTR is treated like EINPROGRESS: the connection attempt goes on in the background and is
    // awaited below.
    if (errno != EINPROGRESS && errno != EINTR) return FailureOfErrno(errno);
    int ready = PollOne(handle, POLLOUT, milliseconds);
    // With milliseconds 5000 and no answer within five seconds, the result is TimedOut.
    if (ready == 0) return ConnectFailure::TimedOut;
    int err = 0;
    socklen_t errLen = sizeof err;
    // After the poll, SO_ERROR holds the connection's own result, such as ECONNREFUSED.
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0) return ConnectFailure::Other;
    if (err != 0) return FailureOfErrno(err);
    // A poll error with no socket error gives Other.
    return ready > 0 ? ConnectFailure::None : ConnectFailure::Other;
}

int SockListenOn(const IpAddress& local) {
    int handle = SockStreamSocket(local.v6);
    if (handle < 0) return -1;
    sockaddr_storage sa{};
    // Port 0 asks the system for a free port.
    socklen_t len = ToNative(SocketAddress{local, 0}, sa);
    if (bind(handle, reinterpret_cast<const sockaddr*>(&sa), len) != 0 || listen(handle, 1) != 0 ||
        SockSetBlocking(handle, false) != 0) {
        close(handle);
        return -1;
    }
    return handle;
}

int SockAcceptWithin(int listening, int milliseconds, SocketAddress& peer) {
    // Waits first, so that accept on the non-blocking socket runs only when a connection is
    // queued.
    if (PollOne(listening, POLLIN, milliseconds) != 1) return -1;
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    int handle;
    do handle = accept4(listening, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    while (handle < 0 && errno == EINTR);
    if (handle < 0) return -1;
    std::optional<SocketAddress> from = FromNative(sa);
    // A peer of an unknown family is closed, not handed out.
    if (!from) {
        close(handle);
        return -1;
    }
    peer = *from;
    return handle;
}

int SockPollMany(SockWatch* watches, int count, int milliseconds) {
    pollfd fds[8];
    // Only 8 watches fit the fixed pollfd array; more than 8 is an error.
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
        // An error, hang-up or invalid handle marks the wanted direction ready, so the caller's
        // next read or write meets the failure itself.
        watches[i].readable = (r & POLLIN) != 0 || (trouble && watches[i].wantRead);
        watches[i].writable = (r & POLLOUT) != 0 || (trouble && watches[i].wantWrite);
    }
    return rc;
}

}  // namespace tx
