#pragma once
// A real nginx on 127.0.0.1 serving one folder over TLS: one port for each
// server certificate of a TestCertificates, and one port without TLS that
// serves the folder too or, as sites do, redirects every request to the
// same path over TLS (the "localhost" certificate's port).
// Its configuration, logs and temporary files live in a folder of its own;
// it is stopped by its process id when the object goes.
#include <map>
#include <string>

#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace txtest {

class TlsNginx {
public:
    enum class PlainService {
        Serves,          // the plain port serves the folder
        RedirectsToTls,  // the plain port answers 301 to https://localhost:<TLS port> + the same path
    };
    TlsNginx(const std::string& docRoot, const TestCertificates& certificates, PlainService plain = PlainService::Serves);
    bool Running() const { return process_.Running(); }
    // The TLS port that presents the given certificate (0 when not running).
    int Port(TestCertificates::Server server) const;
    int PlainPort() const { return plainPort_; }
    // The request lines nginx has logged so far, one per line.
    std::string AccessLog() const;
    std::string ErrorLog() const { return dir_.Read("error.log"); }

private:
    bool Start(int firstPort, const std::string& docRoot, const TestCertificates& certificates, PlainService plain);
    TempDir dir_;
    ServerProcess process_;
    std::map<TestCertificates::Server, int> ports_;
    int plainPort_ = 0;
};

}  // namespace txtest
