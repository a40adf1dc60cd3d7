#pragma once
// Ports of 127.0.0.1 for servers that a test starts.
namespace txtest {

// The first of `count` consecutive ports of 127.0.0.1 that nothing listens
// on at this moment, chosen at random below the range the system hands out
// for outgoing connections (so a client of another test cannot take one);
// 0 when 50 tries found none. A server started on them may still lose a
// race with another process: callers retry on a new run.
int FreePortRun(int count);

// True when a TCP connection to 127.0.0.1:port (with ipv6: [::1]:port) is
// accepted (it is closed at once).
bool PortAccepts(int port, bool ipv6 = false);

}  // namespace txtest
