// Downloads one file over HTTPS with the TLS connection alone, for the
// benchmark script: https_download HOST PORT PATH OUTPUT. Trusts what
// OpenSSL's defaults (SSL_CERT_FILE, SSL_CERT_DIR) name. Exit 0 when the
// whole body (Content-Length bytes) was written, 1 otherwise.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "net/TcpConnection.h"
#include "net/TlsContext.h"

int main(int argc, char** argv) {
    // A wrong argument count exits with 2, so it is told apart from a failed download, which exits
    // with 1.
    if (argc != 5) {
        std::cerr << "usage: https_download HOST PORT PATH OUTPUT\n";
        return 2;
    }
    const std::string host = argv[1], path = argv[3];
    tx::TcpStartup();
    tx::TlsContext context;
    tx::TcpConnection c;
    // std::stoi throws when the port is not a number, and nothing here catches it.
    if (!c.Open(host, std::stoi(argv[2]))) {
        std::cerr << "cannot connect to " << host << "\n";
        return 1;
    }
    if (tx::TlsResult r = c.StartTls(context, host); r != tx::TlsResult::Ok) {
        std::cerr << "TLS with " << host << " failed: " << c.TlsProblem() << "\n";
        return 1;
    }
    (void)c.SendLine("GET " + path + " HTTP/1.1");
    (void)c.SendLine("Host: " + host);
    (void)c.SendLine("Connection: close");
    (void)c.SendLine("");
    std::string line;
    // The status line is accepted if it contains " 200 " anywhere.
    if (!c.WaitData(0) || !c.ReadLine(line) || line.find(" 200 ") == std::string::npos) {
        std::cerr << "no 200 answer: " << line << "\n";
        return 1;
    }
    long long length = -1;
    // Header lines are read up to the blank line. Only an exact, case-sensitive "Content-Length: "
    // prefix sets the length, so without it the length stays -1 and the program exits with 1.
    while (c.WaitData(0) && c.ReadLine(line) && !line.empty())
        if (line.rfind("Content-Length: ", 0) == 0) length = std::stoll(line.substr(16));
    std::FILE* out = std::fopen(argv[4], "wb");
    if (out == nullptr || length < 0) return 1;
    // 65535 is the largest size that fits the uint16_t count ReadBlock takes.
    std::vector<char> block(65535);
    long long total = 0;
    while (total < length) {
        uint16_t count = 0;
        if (!c.ReadBlock(block.data(), static_cast<uint16_t>(block.size()), count)) {
            // A false ReadBlock without a failure means no data yet, so the loop waits for more.
            // It stops when the connection has failed or the wait fails.
            if (c.Failed() || !c.WaitData(0)) break;
            continue;
        }
        if (std::fwrite(block.data(), 1, count, out) != count) break;
        total += count;
    }
    bool written = std::fclose(out) == 0;
    // The exit is 0 only when the file closed without error and the bytes written match
    // Content-Length exactly.
    return written && total == length ? 0 : 1;
}
