/*
 * Builds a small certificate authority with the openssl command. The constructor writes a
 * self-contained configuration and makes two self-signed authorities. Then, for each server kind,
 * it makes a key and a signing request and has the first authority sign it, stopping at the first
 * failed command. Every command runs in the object's folder, so relative file names land there,
 * and failures collect into log_. TrustedCaScope swaps two OpenSSL environment variables for its
 * lifetime and then puts back their earlier values, unset ones included.
 */
#include "support/TestCertificates.h"

#include <cstdlib>
#include <filesystem>

#include "support/RunProgram.h"

namespace txtest {

namespace {

std::string OpensslBinary() {
    // Takes the first of the two usual paths that exists; when neither does, the first is returned
    // and the run then fails into the log.
    for (const char* p : {"/usr/bin/openssl", "/usr/local/bin/openssl"})
        if (std::filesystem::exists(p)) return p;
    return "/usr/bin/openssl";
}

const char* BaseName(TestCertificates::Server server) {
    switch (server) {
        case TestCertificates::Server::Localhost:
            return "localhost";
        case TestCertificates::Server::OtherName:
            return "other-name";
        case TestCertificates::Server::Expired:
            return "expired";
    }
    // Reached only for a value outside the three listed.
    return "unknown";
}

// One configuration for every openssl call, so the system's openssl.cnf plays no part.
std::string Configuration(const std::string& dir) {
    // copy_extensions = none means a request's own extensions are ignored. Each certificate's
    // names and key use come only from the section passed with -extensions, and the any_name
    // policy asks only for a common name.
    return "[ req ]\ndistinguished_name = dn\nprompt = no\n[ dn ]\nCN = unused\n"
           "[ authority ]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
           "subjectKeyIdentifier = hash\n"
           "[ ca ]\ndefault_ca = test_ca\n"
           "[ test_ca ]\ndatabase = " + dir + "/index.txt\nnew_certs_dir = " + dir + "/issued\n"
           "serial = " + dir + "/serial\ndefault_md = sha256\npolicy = any_name\nunique_subject = no\n"
           "copy_extensions = none\ncertificate = " + dir + "/ca.pem\nprivate_key = " + dir + "/ca.key\n"
           "[ any_name ]\ncommonName = supplied\n"
           "[ localhost ]\nbasicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature\n"
           "extendedKeyUsage = serverAuth\nsubjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1\n"
           "[ other_name ]\nbasicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature\n"
           "extendedKeyUsage = serverAuth\nsubjectAltName = DNS:other.invalid\n";
}

}  // namespace

std::string TestCertificates::CertificateFile(Server server) const { return dir_ / (BaseName(server) + std::string(".pem")); }
std::string TestCertificates::KeyFile(Server server) const { return dir_ / (BaseName(server) + std::string(".key")); }

bool TestCertificates::Run(const std::vector<std::string>& args) {
    ProgramResult r = RunProgram(OpensslBinary(), args, dir_.Path(), 30);
    // A failed run, including a timeout (exitCode -1), appends the command and its output to log_.
    if (r.exitCode == 0) return true;
    log_ += "openssl";
    for (const std::string& a : args) log_ += " " + a;
    log_ += "\n" + r.out + r.err;
    return false;
}

TestCertificates::TestCertificates() {
    const std::string& d = dir_.Path();
    std::filesystem::create_directories(d + "/issued");
    std::filesystem::create_directories(EmptyFolder());
    dir_.Write("openssl.cnf", Configuration(d));
    dir_.Write("index.txt", "");
    // The ca command reads the next serial number from this file, and index.txt, which starts
    // empty, is its record of issued certificates.
    dir_.Write("serial", "1000\n");
    const std::string conf = d + "/openssl.cnf";
    // Every key is an unencrypted P-256 key (-nodes), so a server can load it without a
    // passphrase.
    const std::vector<std::string> ecKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};
    auto request = [&](std::vector<std::string> args) {
        std::vector<std::string> all = {"req", "-config", conf};
        all.insert(all.end(), ecKey.begin(), ecKey.end());
        all.insert(all.end(), args.begin(), args.end());
        return Run(all);
    };
    // Both authorities are self-signed with the authority section and are valid for 2 days; the
    // second signs nothing here.
    ready_ = request({"-x509", "-extensions", "authority", "-days", "2", "-subj", "/CN=Tovalex Test CA", "-keyout",
                      "ca.key", "-out", "ca.pem"}) &&
             request({"-x509", "-extensions", "authority", "-days", "2", "-subj", "/CN=Tovalex Other CA",
                      "-keyout", "other-ca.key", "-out", "other-ca.pem"});
    struct Issue {
        Server server;
        const char* commonName;
        const char* extensions;
        std::vector<std::string> validity;
    } const issues[] = {
        {Server::Localhost, "localhost", "localhost", {"-days", "2"}},
        {Server::OtherName, "other.invalid", "other_name", {"-days", "2"}},
        {Server::Expired, "localhost", "localhost", {"-startdate", "20200101000000Z", "-enddate", "20200131000000Z"}},
    };
    for (const Issue& issue : issues) {
        // After the first failure, ready_ stays false and no further command runs.
        if (!ready_) break;
        std::string base = BaseName(issue.server);
        ready_ = request({"-new", "-subj", std::string("/CN=") + issue.commonName, "-keyout", base + ".key", "-out",
                          base + ".csr"});
        std::vector<std::string> sign = {"ca", "-batch", "-notext", "-config", conf, "-extensions", issue.extensions,
                                         "-in", base + ".csr", "-out", base + ".pem"};
        sign.insert(sign.end(), issue.validity.begin(), issue.validity.end());
        // Signing runs only when the request succeeded; the explicit dates for Expired take the
        // place of -days.
        ready_ = ready_ && Run(sign);
    }
}

namespace {
std::optional<std::string> Saved(const char* name) {
    const char* value = std::getenv(name);
    // The optional tells an unset variable apart from one set to an empty string, so Restore can
    // unset it again.
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}
void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
}
}  // namespace

TrustedCaScope::TrustedCaScope(const std::string& caFile, const std::string& emptyFolder)
    : savedFile_(Saved("SSL_CERT_FILE")), savedDir_(Saved("SSL_CERT_DIR")) {
    // The third argument, 1, overwrites a value that is already set.
    setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    setenv("SSL_CERT_DIR", emptyFolder.c_str(), 1);
}

TrustedCaScope::~TrustedCaScope() {
    Restore("SSL_CERT_FILE", savedFile_);
    Restore("SSL_CERT_DIR", savedDir_);
}

}  // namespace txtest
