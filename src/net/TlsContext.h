#pragma once
// The TLS settings that every secured connection of a run shares: TLS 1.2
// or later, the server's certificate verified against the system's trust
// store (OpenSSL's default locations, so SSL_CERT_FILE and SSL_CERT_DIR
// apply as OpenSSL defines them). The store is read when the context is
// made, or, when asked, at the first secured connection: reading a
// system's whole bundle costs tens of milliseconds that a run without
// https need not pay. There is no way to switch verification off. One
// context may serve many connections, also on several threads; each
// session keeps the settings alive for as long as it lives.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct ssl_ctx_st;

namespace tx {

// When the trust store is read.
enum class TrustStoreLoading : uint8_t {
    Now,                // while the context is made
    AtFirstConnection,  // when the first session starts (the environment as it is then)
};

class TlsContext {
public:
    explicit TlsContext(TrustStoreLoading loading = TrustStoreLoading::Now);
    ~TlsContext();
    TlsContext(TlsContext&&) noexcept;
    TlsContext& operator=(TlsContext&&) noexcept;
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    // False when OpenSSL could not make the context (Problem says why);
    // connections then refuse to start TLS.
    bool Ready() const { return context_ != nullptr; }
    const std::string& Problem() const { return problem_; }

private:
    friend class TlsSession;
    struct Release {
        void operator()(ssl_ctx_st* context) const;
    };
    // Reads the trust store into the context the first time it is called;
    // safe from several threads at once.
    void LoadTrustStoreOnce() const;

    std::unique_ptr<ssl_ctx_st, Release> context_;
    std::unique_ptr<std::once_flag> trustStoreLoaded_ = std::make_unique<std::once_flag>();
    std::string problem_;
};

}  // namespace tx
