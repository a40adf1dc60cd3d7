#pragma once
// A scripted peer on 127.0.0.1 (port chosen by the system): accepts
// connections one after the other and plays a script with each.
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace txtest {

// One accepted connection, from the server's side. Every wait is bounded.
class Peer {
public:
    explicit Peer(int fd) : fd_(fd) {}
    void Send(std::string_view bytes);
    // Reads until the text ends with `until` (or the peer closes, or 10 s pass).
    std::string ReadUntil(std::string_view until);
    // Everything until the client closes (at most 10 s).
    std::string ReadAll();
    void Pause(int ms);
    void Close();
    int fd() const { return fd_; }

private:
    int fd_;
};

class ScriptServer {
public:
    // Plays the script once per connection, for `connections` connections.
    explicit ScriptServer(std::function<void(Peer&)> script, int connections = 1);
    ~ScriptServer();
    int Port() const { return port_; }
    // Waits (at most 20 s) until the scripts have ended.
    void Join();

private:
    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort();

}  // namespace txtest
