#pragma once
// Helpers of the FTP session and transfer tests: a data-channel listener
// for scripted servers, a client that records its events as lines, and a
// measure of the processor time a call takes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "ftp/FtpClient.h"
#include "support/ScriptServer.h"

namespace ftptest {

// A listening socket on 127.0.0.1 (port chosen by the system) for the
// passive data channel of a scripted server.
class DataListener {
public:
    DataListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        listen(fd_, 4);
        socklen_t len = sizeof sa;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
    }
    ~DataListener() {
        if (fd_ >= 0) close(fd_);
    }
    int Port() const { return port_; }
    // "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" naming `host` ("127,0,0,2").
    std::string Reply227(const std::string& host = "127,0,0,1") const {
        return "227 Entering Passive Mode (" + host + "," + std::to_string(port_ / 256) + "," +
               std::to_string(port_ % 256) + ")\r\n";
    }
    // The next connection within 10 s, as a peer; fd -1 when none came.
    txtest::Peer Accept() {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return txtest::Peer(-1);
        return txtest::Peer(accept(fd_, nullptr, nullptr));
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Reads one command line from the client ("" when none came within 10 s).
inline std::string Command(txtest::Peer& peer) {
    std::string line = peer.ReadUntil("\r\n");
    if (line.size() >= 2) line.resize(line.size() - 2);
    return line;
}

// What a scripted server answers to FEAT: features, but not EPSV, so the
// client opens its data channels with PASV.
inline constexpr const char* kFeatures = "211-Features:\r\n UTF8\r\n211 End\r\n";

// Answers the login of a scripted server: greeting, USER, PASS, FEAT.
inline void GreetAndLogin(txtest::Peer& peer) {
    peer.Send("220 scripted\r\n");
    Command(peer);
    peer.Send("331 password please\r\n");
    Command(peer);
    peer.Send("230 in\r\n");
    Command(peer);  // FEAT
    peer.Send(kFeatures);
}

// Records the client's events as lines: "status 1 text",
// "file 3 a.txt", and every progress value.
class EventRecord : public tx::FtpObserver {
public:
    std::vector<std::string> events;
    std::vector<double> progress;
    std::vector<std::string> statusReplies;  // the last reply given with each status event

    void OnStatus(tx::FtpEvent event, std::string_view text, std::string_view lastReply) override {
        events.push_back("status " + std::to_string(static_cast<int>(event)) +
                         (text.empty() ? "" : " " + std::string(text)));
        statusReplies.emplace_back(lastReply);
    }
    void OnFileEvent(tx::FtpEvent event, const tx::FtpEntry& entry) override {
        events.push_back("file " + std::to_string(static_cast<int>(event)) + " " + entry.name);
    }
    void OnProgress(double percent) override { progress.push_back(percent); }
    void OnReceived(int64_t) override {}
};

// A client given an EventRecord of its own: its events become lines
// ("status Connecting 1", "file Downloading a.txt 12", "progress -1").
class RecordingClient : private EventRecord, public tx::FtpClient {
public:
    explicit RecordingClient(std::string_view debugLog = {})
        : tx::FtpClient(static_cast<EventRecord&>(*this), debugLog) {}
    using EventRecord::events;
    using EventRecord::progress;
    using EventRecord::statusReplies;
    using tx::FtpClient::Control;
};

inline std::string Status(tx::FtpEvent e, const std::string& text = "") {
    return "status " + std::to_string(static_cast<int>(e)) + (text.empty() ? "" : " " + text);
}
inline std::string File(tx::FtpEvent e, const std::string& name) {
    return "file " + std::to_string(static_cast<int>(e)) + " " + name;
}

// Processor time (user + system) of this process so far, in milliseconds.
inline long ProcessorMilliseconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000L + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000L;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline bool Has(const std::vector<std::string>& v, const std::string& s) {
    for (const auto& x : v)
        if (x == s) return true;
    return false;
}

}  // namespace ftptest
