#pragma once
// A real nginx on 127.0.0.1 serving a folder, started and stopped by a test.
// Its configuration, logs and temporary files live in a folder of its own;
// it is stopped by its process id when the object goes.
#include <string>

#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace txtest {

class Nginx {
public:
    // Serves docRoot (a native path) on a free port of 127.0.0.1 (with
    // ipv6: of [::1]).
    explicit Nginx(const std::string& docRoot, bool ipv6 = false);
    bool Running() const { return process_.Running(); }
    int Port() const { return port_; }
    // The request lines nginx has logged so far, one per line (once the log
    // has stood still for a tenth of a second).
    std::string AccessLog() const;
    std::string ErrorLog() const { return dir_.Read("error.log"); }

private:
    bool Start(int port, const std::string& docRoot, bool ipv6);
    TempDir dir_;
    ServerProcess process_;
    int port_ = 0;
};

// The nginx program: its full path where it is installed, else "nginx".
std::string NginxBinary();

}  // namespace txtest
