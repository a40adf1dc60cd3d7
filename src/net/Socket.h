#pragma once
// The socket layer: one plain function per socket call the system needs,
// over POSIX IPv4 stream sockets. -1 is the error result throughout.
#include <cstdint>
#include <string_view>

namespace tx {

// An IPv4 socket address: address and port in network byte order.
struct SocketAddress {
    uint32_t addr = 0;
    uint16_t port = 0;
};

int SockStartup();  // 0; also makes sends to closed peers come back as errors
int SockSocket(uint16_t family, uint16_t type, uint16_t protocol);  // 2, 1, 0: IPv4 stream
int SockConnect(int handle, const SocketAddress& address);              // 0 or -1
int SockClose(int handle);
int SockSend(int handle, const void* data, int length, int flags);  // bytes sent or -1; never raises SIGPIPE
int SockRecv(int handle, void* buffer, int size, int flags);        // flags 2: look without consuming
int SockSetBlocking(int handle, bool blocking);
int SockAvailable(int handle);  // bytes waiting; 0 on any error
// 1 when writable, 0 on time-out, -1 on error.
int SockSelectWrite(int handle, int milliseconds);
// 1 when data (or the peer's close) can be read, 0 on time-out, -1 on error.
int SockSelectRead(int handle, int milliseconds);
uint16_t SockSwap16(uint16_t value);
// The first IPv4 address of the host, network order; 0 when unknown.
uint32_t SockResolve(std::string_view host);

inline constexpr int kMsgPeek = 2;
// True when the last failed call would have blocked (nothing there yet).
bool SockWouldBlock();


// ---- Added for the FTP session (new functions only) ----

// The IPv4 address of the connected peer, network order; 0 when the handle
// is not a connected IPv4 socket.
uint32_t SockPeerAddress(int handle);

// Connects without waiting longer than `milliseconds`: 0 when connected,
// -1 when refused, unreachable or not connected in time. The handle is left
// in non-blocking mode.
int SockConnectWithin(int handle, const SocketAddress& address, int milliseconds);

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
