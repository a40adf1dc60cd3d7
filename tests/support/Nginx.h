#pragma once
// A real nginx on 127.0.0.1 serving a folder, started and stopped by a test.
// Its configuration, logs and temporary files live in a folder of its own.
#include <string>
#include <sys/types.h>

#include "support/TempDir.h"

namespace txtest {

class Nginx {
public:
    // Serves docRoot (a native path) on a free port of 127.0.0.1.
    explicit Nginx(const std::string& docRoot);
    ~Nginx();
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;
    bool Running() const { return pid_ > 0; }
    int Port() const { return port_; }
    // The request lines nginx has logged so far, one per line (once the log
    // has stood still for a tenth of a second).
    std::string AccessLog() const;
    std::string ErrorLog() const;

private:
    bool StartOn(int port, const std::string& docRoot);
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

std::string NginxBinary();

}  // namespace txtest
