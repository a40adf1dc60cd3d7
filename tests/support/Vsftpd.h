#pragma once
// A real vsftpd on a free port of 127.0.0.1, serving a folder of its own to
// one test login, started and stopped by a test.
//
// The login is a local account that exists only for this server: vsftpd
// runs in a private mount namespace over bind-mounted copies of
// /etc/passwd, /etc/shadow and /etc/pam.d that add it, so the machine's
// accounts stay untouched. The account has user id 0, as the tests that
// put files into Root() do: uploads and test files can then replace each
// other, and listings show the owner and group as "0 0". The user is locked
// into Root() (chroot), which is writable. Needs root and vsftpd.
// Configuration, logs and the copies live in a folder of its own.
#include <string>

#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace txtest {

class Vsftpd {
public:
    static constexpr const char* kUser = "txftp";
    static constexpr const char* kPassword = "tovalex-test";

    Vsftpd();
    bool Running() const { return process_.Running(); }
    int Port() const { return port_; }
    // The folder the user sees as "/" (native path, no final "/").
    std::string Root() const { return dir_ / "root"; }
    // vsftpd's own log and whatever it wrote to standard error.
    std::string Log() const;

private:
    bool StartOn(int firstPort);
    TempDir dir_;
    ServerProcess process_;
    int port_ = 0;
};

// The vsftpd program, "" when it is not installed.
std::string VsftpdBinary();

}  // namespace txtest
