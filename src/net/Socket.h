#pragma once
// The socket layer: one plain function per socket call the system needs,
// over POSIX stream sockets of both address families (IPv4 and IPv6).
// -1 is the error result of the calls that give a number.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tx {

// An IPv4 or IPv6 address, its bytes in network order.
struct IpAddress {
    bool v6 = false;
    std::array<uint8_t, 16> bytes{};  // IPv4: the first four

    // "192.0.2.7", "::1" (the shortest form, without brackets).
    std::string Text() const;
    bool operator==(const IpAddress&) const = default;
};

// An address and a port (in host order).
struct SocketAddress {
    IpAddress ip;
    uint16_t port = 0;

    // "192.0.2.7:21", "[::1]:21".
    std::string Text() const;
};

// A numeric IPv6 address ("::1", "2001:db8::7", also written "[::1]"); nullopt
// for anything else. IPv4 texts are read by the connection (dotted quads).
std::optional<IpAddress> ParseIpv6Address(std::string_view text);

// Why a connection could not be made.
enum class ConnectFailure {
    None,          // connected
    NoSuchHost,    // the name is not known (or the text is no usable address)
    LookupFailed,  // the name service did not answer (try again later)
    Refused,       // the host answered: nothing listens on that port
    TimedOut,      // no answer within the time allowed
    NoRoute,       // the host or its network cannot be reached from here
    Other,         // any other failure of the system (no socket, no memory ...)
};

// The failure in the words of a message: "no such host", "connection
// refused", "timed out", "no route to the host" ...; "" for None.
const char* ConnectFailureText(ConnectFailure failure);

int SockStartup();  // 0; also makes sends to closed peers come back as errors
// A stream socket of the address's family, closed on exec; -1 on failure.
int SockStreamSocket(bool v6);
int SockClose(int handle);
int SockShutdownWrite(int handle);  // no more bytes will be sent (the peer reads its end); 0 or -1
int SockSend(int handle, const void* data, int length, int flags);  // bytes sent or -1; never raises SIGPIPE
int SockRecv(int handle, void* buffer, int size, int flags);        // flags 2: look without consuming
int SockSetBlocking(int handle, bool blocking);
int SockAvailable(int handle);  // bytes waiting; 0 on any error
// 1 when writable, 0 on time-out, -1 on error.
int SockSelectWrite(int handle, int milliseconds);
// 1 when data (or the peer's close) can be read, 0 on time-out, -1 on error.
int SockSelectRead(int handle, int milliseconds);
uint16_t SockSwap16(uint16_t value);

// Every address of the host, of either family, in the order the system
// prefers (numeric texts are taken as they are, without a look-up).
// NoSuchHost or LookupFailed (addresses empty) when there are none.
ConnectFailure SockResolveAll(std::string_view host, std::vector<IpAddress>& addresses);

inline constexpr int kMsgPeek = 2;
// True when the last failed call would have blocked (nothing there yet).
bool SockWouldBlock();

// The connected peer's address, or the socket's own; nullopt when the
// handle is no connected (bound) socket.
std::optional<SocketAddress> SockPeerAddress(int handle);
std::optional<SocketAddress> SockLocalAddress(int handle);

// Connects without waiting longer than `milliseconds`: None when connected,
// else why not. The handle is left in non-blocking mode.
ConnectFailure SockConnectWithin(int handle, const SocketAddress& address, int milliseconds);

// A socket listening on the address, on a port the system chooses (read it
// with SockLocalAddress), for one connection; -1 on failure.
int SockListenOn(const IpAddress& local);
// The next connection within `milliseconds` (non-blocking, closed on exec),
// with its peer's address; -1 when none came or accept failed.
int SockAcceptWithin(int listening, int milliseconds, SocketAddress& peer);

// One handle for SockPollMany: what to wait for, and what was found.
struct SockWatch {
    int handle = -1;
    bool wantRead = false;   // data, or the peer's close
    bool wantWrite = false;  // room to send
    bool readable = false;   // set by SockPollMany (also on an error or hang-up)
    bool writable = false;   // set by SockPollMany
};

// Sleeps until one of the watched handles is ready or the milliseconds
// pass (0: one look). Handles below 0 are passed over. Count of ready
// handles, 0 on time-out, -1 on an error of poll itself.
int SockPollMany(SockWatch* watches, int count, int milliseconds);

}  // namespace tx
