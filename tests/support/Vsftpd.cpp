/*
 * Builds a private folder holding the chroot target, an empty secure_chroot_dir and copies of
 * /etc/passwd, /etc/shadow and /etc/pam.d with the test user appended. It then starts vsftpd on a
 * run of free ports, with the control port first and the passive ports after it. StartOn writes
 * the configuration and hands ServerProcess a step that runs in the new process before vsftpd.
 * That step enters a new mount namespace and bind-mounts the copies over /etc. Without root or an
 * installed binary nothing starts and Port() stays 0.
 */
#include "support/Vsftpd.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include "support/Ports.h"

namespace fs = std::filesystem;

namespace txtest {

namespace {

// SHA-512 crypt of kPassword with a fixed salt, for the shadow copy.
constexpr const char* kPasswordHash =
    "$6$txtestsalt$QFHSeLgvmkqPwIGliMpkZejL3HdRdpijzJdoU/DScPMsXKtUReHYt6.8sYwvkcR0b6sioqG0sR2sZJSlvWmTe.";

// The passive range follows the control port: with a first port of 40000, passive ports run from
// 40001 to 40010.
constexpr int kPassivePorts = 10;

}  // namespace

// Returns the first of the two paths that is executable.
std::string VsftpdBinary() {
    for (const char* p : {"/usr/sbin/vsftpd", "/usr/bin/vsftpd"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

Vsftpd::Vsftpd(VsftpdOptions options) : options_(std::move(options)) {
    // The constructor returns early here, leaving Running() false and port_ at 0.
    if (VsftpdBinary().empty() || geteuid() != 0) return;
    std::string d = dir_.Path();
    std::error_code ec;
    fs::create_directories(d + "/root", ec);
    fs::create_directories(d + "/empty", ec);  // vsftpd's secure_chroot_dir: empty, owned by root
    fs::copy("/etc/pam.d", d + "/pam.d", fs::copy_options::recursive, ec);
    // The appended account has uid 0 and gid 0, and its home is the folder Root() names.
    WriteFile(d + "/passwd", ReadFile("/etc/passwd") + std::string(kUser) + ":x:0:0:tovalex test:" + d +
                                 "/root:/bin/bash\n");
    WriteFile(d + "/shadow", ReadFile("/etc/shadow") + std::string(kUser) + ":" + kPasswordHash + ":19000:0:99999:7:::\n");
    // Owner read and write only, like the machine's shadow file.
    fs::permissions(d + "/shadow", fs::perms::owner_read | fs::perms::owner_write, ec);
    // A service of our own: the machine's vsftpd service may deny lists or shells.
    WriteFile(d + "/pam.d/tovalex-ftp",
              "auth required pam_unix.so\naccount required pam_unix.so\nsession required pam_unix.so\n");
    // A port found free may be taken before vsftpd binds it, so each attempt asks for a new run of
    // eleven ports.
    for (int attempt = 0; attempt < 5 && !Running(); ++attempt) {
        int first = FreePortRun(1 + kPassivePorts);
        if (first > 0) StartOn(first);
    }
}

bool Vsftpd::StartOn(int firstPort) {
    std::string d = dir_.Path();
    // The IPv4 form also sets the passive address to 127.0.0.1.
    std::string where = options_.ipv6 ? "listen=NO\nlisten_ipv6=YES\nlisten_address6=::1\n"
                                      : "listen=YES\nlisten_address=127.0.0.1\npasv_address=127.0.0.1\n";
    std::string tls;
    // TLS is switched on by certificateFile alone, and keyFile is used as given.
    if (!options_.certificateFile.empty())
        tls = "ssl_enable=YES\nrsa_cert_file=" + options_.certificateFile + "\nrsa_private_key_file=" +
              options_.keyFile +
              "\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\nrequire_ssl_reuse=YES\n"
              "ssl_sslv2=NO\nssl_sslv3=NO\nssl_tlsv1=NO\nssl_ciphers=HIGH\n";
    // With background=NO vsftpd stays in the started process itself.
    std::string conf =
        where + "background=NO\n"
        "listen_port=" + std::to_string(firstPort) + "\n"
        "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
        "pam_service_name=tovalex-ftp\n" + tls +
        "pasv_enable=YES\n"
        "pasv_min_port=" + std::to_string(firstPort + 1) + "\n"
        "pasv_max_port=" + std::to_string(firstPort + kPassivePorts) + "\n"
        "seccomp_sandbox=NO\nchroot_local_user=YES\nallow_writeable_chroot=YES\n"
        "secure_chroot_dir=" + d + "/empty\n"
        "local_root=" + d + "/root\n"
        "use_localtime=NO\n"
        "xferlog_enable=YES\nvsftpd_log_file=" + d + "/vsftpd.log\n"
        "dual_log_enable=NO\nsyslog_enable=NO\n";
    WriteFile(d + "/vsftpd.conf", conf);

    // Prepared here: the new process may only make system calls.
    std::string passwd = d + "/passwd", shadow = d + "/shadow", pam = d + "/pam.d";
    // The strings are built before this point and captured by reference. The step stops at the
    // first failing call and returns false.
    auto privateAccounts = [&]() {
        if (unshare(CLONE_NEWNS) != 0) return false;
        // Nothing mounted here may reach the machine's namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
        return mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0 &&
               mount(shadow.c_str(), "/etc/shadow", nullptr, MS_BIND, nullptr) == 0 &&
               mount(pam.c_str(), "/etc/pam.d", nullptr, MS_BIND, nullptr) == 0;
    };
    if (!process_.Start({VsftpdBinary(), d + "/vsftpd.conf"}, d + "/stderr.log", firstPort, privateAccounts,
                        options_.ipv6))
        return false;
    // port_ is set only once the server is up.
    port_ = firstPort;
    return true;
}

// The text is vsftpd's log followed by its standard error.
std::string Vsftpd::Log() const { return ReadFile(dir_ / "vsftpd.log") + ReadFile(dir_ / "stderr.log"); }

}  // namespace txtest
