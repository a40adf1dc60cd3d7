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
//
// Options: listening on [::1] instead of 127.0.0.1, and TLS demanded for
// logins and data channels (with a certificate made for the test).
#include <string>

#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace txtest {

struct VsftpdOptions {
    bool ipv6 = false;  // listen on [::1] only
    // With both: TLS is demanded for every login and data channel
    // (force_local_logins_ssl, force_local_data_ssl), sessions reused.
    std::string certificateFile, keyFile;
};

class Vsftpd {
public:
    static constexpr const char* kUser = "txftp";
    static constexpr const char* kPassword = "tovalex-test";

    explicit Vsftpd(VsftpdOptions options = {});
    bool Running() const { return process_.Running(); }
    int Port() const { return port_; }
    // The folder the user sees as "/" (native path, no final "/").
    std::string Root() const { return dir_ / "root"; }
    // vsftpd's own log and whatever it wrote to standard error.
    std::string Log() const;

private:
    bool StartOn(int firstPort);
    VsftpdOptions options_;
    TempDir dir_;
    ServerProcess process_;
    int port_ = 0;
};

// The vsftpd program, "" when it is not installed.
std::string VsftpdBinary();

}  // namespace txtest
