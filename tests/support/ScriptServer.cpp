/*
 * Plays scripted server sides of TCP connections on the loopback address. ScriptServer listens on
 * a port the system picks and, on one background thread, accepts connections one at a time and
 * runs the script on each through a Peer. Peer's reads are bounded in time, so a client that goes
 * silent cannot hang the test.
 */
#include "support/ScriptServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace txtest {

void Peer::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE; a failed send
        // drops the rest of the bytes.
        ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

std::string Peer::ReadUntil(std::string_view until) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (!until.empty() && got.size() >= until.size() && got.compare(got.size() - until.size(), until.size(), until) == 0)
            break;
        // Each poll waits at most 100 ms, so the 10 s deadline is checked often. Reading one byte
        // at a time never takes bytes past the awaited text, which stay for the next read.
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        ssize_t n = recv(fd_, &c, 1, 0);
        if (n <= 0) break;
        got += c;
    }
    return got;
}

std::string Peer::ReadAll() { return ReadUntil(""); }

void Peer::Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void Peer::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

ScriptServer::ScriptServer(std::function<void(Peer&)> script, int connections) {
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = 0;
    bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(listenFd_, 8);
    socklen_t len = sizeof sa;
    // Binding port 0 lets the system choose the port, and getsockname reads back which one it
    // chose.
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this, script, connections] {
        for (int i = 0; i < connections; ++i) {
            pollfd p{listenFd_, POLLIN, 0};
            // Each accept waits at most 20 s; a timeout or a failed accept ends the thread and
            // skips the remaining connections.
            if (poll(&p, 1, 20000) <= 0) return;
            int fd = accept(listenFd_, nullptr, nullptr);
            if (fd < 0) return;
            Peer peer(fd);
            script(peer);
            peer.Close();
        }
    });
}

void ScriptServer::Join() {
    if (thread_.joinable()) thread_.join();
}

ScriptServer::~ScriptServer() {
    Join();
    if (listenFd_ >= 0) close(listenFd_);
}

int ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    close(fd);
    return ntohs(sa.sin_port);
}

}  // namespace txtest
