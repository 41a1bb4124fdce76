#include "TlsContexts.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace {

struct BioDeleter
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioDeleter>;

Bio memoryBio(const QByteArray &data)
{
    return Bio(BIO_new_mem_buf(data.constData(), int(data.size())));
}

// Marks an inspection's connection whose host sent a certificate request.
int certificateRequestIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

int noteCertificateRequest(SSL *ssl, X509 **, EVP_PKEY **)
{
    SSL_set_ex_data(ssl, certificateRequestIndex(), ssl);
    return 0; // no certificate: the handshake goes on without one
}

// Replaces OpenSSL's chain verification during the handshake: the inspection verifies the
// chain itself once the host sent it, against the trust store.
int acceptAnyChain(X509_STORE_CTX *, void *)
{
    return 1;
}

bool useChain(SSL_CTX *context, const QByteArray &chainPem)
{
    const Bio bio = memoryBio(chainPem);
    X509 *leaf = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    if (!leaf)
        return false;
    const bool used = SSL_CTX_use_certificate(context, leaf) == 1;
    X509_free(leaf);
    while (X509 *next = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        if (SSL_CTX_add0_chain_cert(context, next) != 1)
            X509_free(next);
    }
    ERR_clear_error(); // the end of the PEM data reads as an error
    return used;
}

bool useKey(SSL_CTX *context, const QByteArray &keyPem)
{
    const Bio bio = memoryBio(keyPem);
    // No pass phrase callback: an encrypted key fails instead of prompting.
    EVP_PKEY *key = PEM_read_bio_PrivateKey(
        bio.get(), nullptr, [](char *, int, int, void *) { return 0; }, nullptr);
    if (!key)
        return false;
    const bool used = SSL_CTX_use_PrivateKey(context, key) == 1;
    EVP_PKEY_free(key);
    return used;
}

} // namespace

std::variant<std::shared_ptr<TlsContext>, ServerTlsError> serverTlsContext(
    const QByteArray &chainPem, const QByteArray &keyPem)
{
    auto tls = std::make_shared<TlsContext>(TlsContext::tls_server);
    SSL_CTX *context = tls->native_handle();
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
    // Idle keep-alive connections hold no read or write buffers.
    SSL_CTX_set_mode(context, SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    const bool hasChain = useChain(context, chainPem);
    if (!hasChain)
        return ServerTlsError::NoCertificate;
    if (!useKey(context, keyPem)) {
        ERR_clear_error();
        return ServerTlsError::NoPrivateKey;
    }
    if (SSL_CTX_check_private_key(context) != 1) {
        ERR_clear_error();
        return ServerTlsError::KeyDoesNotMatch;
    }
    return tls;
}

std::shared_ptr<TlsContext> inspectionTlsContext()
{
    auto tls = std::make_shared<TlsContext>(TlsContext::tls_client);
    SSL_CTX *context = tls->native_handle();
    SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
    // Level 0 lets old hosts (TLS 1.0, SHA-1 signatures, small keys) show their certificate;
    // the trust verification afterwards keeps its own, default rules.
    SSL_CTX_set_security_level(context, 0);
    SSL_CTX_set_cipher_list(context, "ALL:@SECLEVEL=0");
    // Hosts that predate secure renegotiation; nothing is ever renegotiated here.
    SSL_CTX_set_options(context, SSL_OP_LEGACY_SERVER_CONNECT | SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_cert_verify_callback(context, acceptAnyChain, nullptr);
    SSL_CTX_set_client_cert_cb(context, noteCertificateRequest);
    return tls;
}

bool hostRequestedCertificate(SSL *ssl)
{
    return SSL_get_ex_data(ssl, certificateRequestIndex()) != nullptr;
}
