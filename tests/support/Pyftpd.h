#pragma once
// A real pyftpdlib server (Debian's python3-pyftpdlib under /usr/bin/python3)
// on a free port of 127.0.0.1, serving a writable folder of its own to one
// user with a password, with a passive port range of its own. Needs no root.
// Its log lives in a folder of its own.
#include <string>

#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace txtest {

class Pyftpd {
public:
    static constexpr const char* kUser = "txpy";
    static constexpr const char* kPassword = "tovalex-py";

    Pyftpd();
    bool Running() const { return process_.Running(); }
    int Port() const { return port_; }
    // The folder the user sees as "/" (native path, no final "/").
    std::string Root() const { return dir_ / "root"; }
    // What the server wrote (its log goes to standard error).
    std::string Log() const { return dir_.Read("server.log"); }

private:
    TempDir dir_;
    ServerProcess process_;
    int port_ = 0;
};

// True when /usr/bin/python3 has the pyftpdlib module.
bool PyftpdlibAvailable();

}  // namespace txtest
