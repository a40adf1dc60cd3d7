#include "support/Nginx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/ScriptServer.h"

namespace txtest {

std::string NginxBinary() {
    for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"})
        if (access(p, X_OK) == 0) return p;
    return "nginx";
}

namespace {
bool CanConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    close(fd);
    return ok;
}
}  // namespace

Nginx::Nginx(const std::string& docRoot) {
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) StartOn(ClosedPort(), docRoot);
}

bool Nginx::StartOn(int port, const std::string& docRoot) {
    std::string d = dir_.Path();
    std::filesystem::create_directories(d + "/tmp");
    std::string conf =
        "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        "error_log " + d + "/error.log;\npid " + d + "/nginx.pid;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  log_format reqs '$request';\n"
        "  access_log " + d + "/access.log reqs;\n"
        "  client_body_temp_path " + d + "/tmp/body;\n  proxy_temp_path " + d + "/tmp/proxy;\n"
        "  fastcgi_temp_path " + d + "/tmp/fastcgi;\n  uwsgi_temp_path " + d + "/tmp/uwsgi;\n"
        "  scgi_temp_path " + d + "/tmp/scgi;\n"
        "  types { text/html html htm; image/gif gif; image/png png; text/css css; text/plain txt; }\n"
        "  default_type application/octet-stream;\n"
        "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    server_name localhost;\n"
        "    root " + docRoot + ";\n    autoindex off;\n  }\n"
        "}\n";
    WriteFile(d + "/nginx.conf", conf);
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        std::string c = d + "/nginx.conf", e = d + "/error.log";
        execl(NginxBinary().c_str(), "nginx", "-p", d.c_str(), "-c", c.c_str(), "-e", e.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 100; ++i) {
        if (CanConnect(port)) {
            pid_ = pid;
            port_ = port;
            return true;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;  // it gave up (port taken?)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

Nginx::~Nginx() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string Nginx::AccessLog() const {
    // nginx logs a request after it has answered it: wait until the log stands still.
    std::string last = ReadFile(dir_.Path() + "/access.log");
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::string now = ReadFile(dir_.Path() + "/access.log");
        if (now == last) break;
        last = now;
    }
    return last;
}
std::string Nginx::ErrorLog() const { return ReadFile(dir_.Path() + "/error.log"); }

}  // namespace txtest
