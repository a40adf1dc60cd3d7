/*
 * Starts a real nginx whose TLS server blocks, one per certificate in
 * TestCertificates::kAllServers, take consecutive ports from a free run, followed by one plain
 * port. The constructor retries with fresh port runs, and Start records the ports only once nginx
 * accepts on the plain port.
 */
#include "support/TlsNginx.h"

#include "support/Nginx.h"
#include "support/NginxConfig.h"
#include "support/Ports.h"

namespace txtest {

TlsNginx::TlsNginx(const std::string& docRoot, const TestCertificates& certificates, PlainService plain) {
    // Without ready certificates nothing starts, so Running() is false and every Port() is 0.
    if (!certificates.Ready()) return;
    // One port per TLS server plus the plain one: three certificates need a run of four ports.
    constexpr int kPorts = static_cast<int>(std::size(TestCertificates::kAllServers)) + 1;
    // A port found free can be taken before nginx binds it, so each attempt asks for a new run.
    for (int attempt = 0; attempt < 5 && !Running(); ++attempt) {
        int first = FreePortRun(kPorts);
        if (first > 0) (void)Start(first, docRoot, certificates, plain);
    }
}

bool TlsNginx::Start(int firstPort, const std::string& docRoot, const TestCertificates& certificates,
                     PlainService plain) {
    const std::string& d = dir_.Path();
    std::string servers;
    std::map<TestCertificates::Server, int> ports;
    // Ports follow the order of kAllServers, and after the loop port is the one after the last TLS
    // port.
    int port = firstPort;
    for (TestCertificates::Server server : TestCertificates::kAllServers) {
        ports[server] = port;
        servers += "  server {\n    listen 127.0.0.1:" + std::to_string(port++) +
                   " ssl;\n    server_name localhost;\n    root " + docRoot + ";\n    ssl_certificate " +
                   certificates.CertificateFile(server) + ";\n    ssl_certificate_key " + certificates.KeyFile(server) +
                   ";\n    ssl_protocols TLSv1.2 TLSv1.3;\n  }\n";
    }
    int plainPort = port;
    std::string plainBody = plain == PlainService::Serves
                                ? "root " + docRoot + ";"
                                : "return 301 https://localhost:" + std::to_string(ports[TestCertificates::Server::Localhost]) +
                                      "$request_uri;";
    servers += "  server {\n    listen 127.0.0.1:" + std::to_string(plainPort) + ";\n    server_name localhost;\n    " +
               plainBody + "\n  }\n";
    std::string conf = WriteNginxConfig(d, servers);
    // The plain port opens last of all; once it accepts, every port does.
    if (!process_.Start({NginxBinary(), "-p", d, "-c", conf, "-e", d + "/error.log"}, d + "/output.log",
                        plainPort))
        return false;
    // Stored only after a successful start, so a failed attempt leaves Port() at 0.
    ports_ = ports;
    plainPort_ = plainPort;
    return true;
}

int TlsNginx::Port(TestCertificates::Server server) const {
    auto found = ports_.find(server);
    return found == ports_.end() ? 0 : found->second;
}

std::string TlsNginx::AccessLog() const { return SettledAccessLog(dir_.Path()); }

}  // namespace txtest
