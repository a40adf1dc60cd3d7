#include "net/TlsContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace tx {

void TlsContext::Release::operator()(ssl_ctx_st* context) const { SSL_CTX_free(context); }

TlsContext::TlsContext(TrustStoreLoading loading) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) {
        problem_ = "OpenSSL could not make a TLS context";
        ERR_clear_error();
        return;
    }
    context_.reset(context);
    (void)SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // Writes behave like send(): a part may go, and a retry may come from a
    // copy of the same bytes. Reads take several records per system call.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_read_ahead(context, 1);
    SSL_CTX_set_default_read_buffer_len(context, 64 * 1024);
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    if (loading == TrustStoreLoading::Now) LoadTrustStoreOnce();
}

void TlsContext::LoadTrustStoreOnce() const {
    if (!trustStoreLoaded_) return;  // moved from: no context either
    std::call_once(*trustStoreLoaded_, [this] {
        // The default locations, or SSL_CERT_FILE / SSL_CERT_DIR when set. A
        // missing store is no error here: every certificate is then refused.
        if (context_ && SSL_CTX_set_default_verify_paths(context_.get()) != 1) ERR_clear_error();
    });
}

TlsContext::~TlsContext() = default;
TlsContext::TlsContext(TlsContext&&) noexcept = default;
TlsContext& TlsContext::operator=(TlsContext&&) noexcept = default;

}  // namespace tx
