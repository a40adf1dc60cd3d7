/*
 * Starts an nginx that serves a folder on a loopback port. Its configuration goes into the
 * object's own temporary folder, and ServerProcess runs it.
 */
#include "support/Nginx.h"

#include <unistd.h>

#include "support/NginxConfig.h"
#include "support/Ports.h"

namespace txtest {

std::string NginxBinary() {
    // Falls back to a search of PATH when neither usual location is executable.
    for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"})
        if (access(p, X_OK) == 0) return p;
    return "nginx";
}

Nginx::Nginx(const std::string& docRoot, bool ipv6) {
    // Up to five tries, each on a fresh random port, stopping once the server runs; port_ stays 0
    // if none succeeds.
    for (int attempt = 0; attempt < 5 && !Running(); ++attempt) {
        int port = FreePortRun(1);
        if (port > 0) (void)Start(port, docRoot, ipv6);
    }
}

bool Nginx::Start(int port, const std::string& docRoot, bool ipv6) {
    const std::string& d = dir_.Path();
    std::string conf = WriteNginxConfig(d, "  server {\n    listen " + std::string(ipv6 ? "[::1]:" : "127.0.0.1:") +
                                               std::to_string(port) +
                                               ";\n    server_name localhost;\n    root " + docRoot +
                                               ";\n    autoindex off;\n  }\n");
    if (!process_.Start({NginxBinary(), "-p", d, "-c", conf, "-e", d + "/error.log"}, d + "/output.log", port, {},
                        ipv6))
        return false;
    port_ = port;
    return true;
}

std::string Nginx::AccessLog() const { return SettledAccessLog(dir_.Path()); }

}  // namespace txtest
