#pragma once
// A certificate authority and server certificates for TLS tests, made with
// the openssl command in a folder of their own (removed with the object).
// Nothing of the system's trust store is read or changed: a test trusts
// the authority through TrustedCaScope, which points OpenSSL's
// SSL_CERT_FILE and SSL_CERT_DIR at test files for as long as it lives.
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace txtest {

class TestCertificates {
public:
    // The server certificates, each with its own key, all but noted issued by the authority.
    enum class Server {
        Localhost,  // "localhost" and the addresses 127.0.0.1 and ::1, valid now
        OtherName,  // only "other.invalid": wrong for localhost and 127.0.0.1
        Expired,    // "localhost" and 127.0.0.1, valid only in January 2020
    };
    static constexpr Server kAllServers[] = {Server::Localhost, Server::OtherName, Server::Expired};

    TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // False when the openssl command failed (Log then holds its output).
    bool Ready() const { return ready_; }
    const std::string& Log() const { return log_; }
    std::string CaFile() const { return dir_ / "ca.pem"; }
    // A second authority that issued none of the servers' certificates.
    std::string OtherCaFile() const { return dir_ / "other-ca.pem"; }
    std::string CertificateFile(Server server) const;
    std::string KeyFile(Server server) const;
    // An empty folder, for SSL_CERT_DIR.
    std::string EmptyFolder() const { return dir_ / "empty"; }

private:
    bool Run(const std::vector<std::string>& args);
    TempDir dir_;
    bool ready_ = false;
    std::string log_;
};

// Makes OpenSSL trust exactly caFile (SSL_CERT_FILE) and an empty folder
// (SSL_CERT_DIR) while it lives; restores the variables after. Set it up
// before the TlsContext that should see it, while no other thread of the
// test reads the environment.
class TrustedCaScope {
public:
    TrustedCaScope(const std::string& caFile, const std::string& emptyFolder);
    ~TrustedCaScope();
    TrustedCaScope(const TrustedCaScope&) = delete;
    TrustedCaScope& operator=(const TrustedCaScope&) = delete;

private:
    std::optional<std::string> savedFile_, savedDir_;
};

}  // namespace txtest
