#pragma once
// The TLS settings that every secured connection of a run shares: TLS 1.2
// or later, the server's certificate verified against the system's trust
// store (OpenSSL's default locations, so SSL_CERT_FILE and SSL_CERT_DIR
// apply as OpenSSL defines them, read when the context is made). There is
// no way to switch verification off. One context may serve many
// connections, also on several threads; each session keeps the settings
// alive for as long as it lives.
#include <memory>
#include <string>

struct ssl_ctx_st;

namespace tx {

class TlsContext {
public:
    TlsContext();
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
    std::unique_ptr<ssl_ctx_st, Release> context_;
    std::string problem_;
};

}  // namespace tx
