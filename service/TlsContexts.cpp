#include <service/TlsContexts.h>

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <vector>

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

constexpr const char *inspectionGroups = "X25519:P-256:P-384:P-521:X448:ffdhe2048:ffdhe3072:ffdhe4096:"
                                         "ffdhe6144:ffdhe8192:P-224:P-192:secp256k1:brainpoolP256r1:"
                                         "brainpoolP384r1:brainpoolP512r1";
constexpr const char *inspectionSignatureAlgorithms
    = "ECDSA+SHA256:ECDSA+SHA384:ECDSA+SHA512:ed25519:ed448:rsa_pss_pss_sha256:rsa_pss_pss_sha384:"
      "rsa_pss_pss_sha512:rsa_pss_rsae_sha256:rsa_pss_rsae_sha384:rsa_pss_rsae_sha512:RSA+SHA256:RSA+SHA384:"
      "RSA+SHA512:ECDSA+SHA224:RSA+SHA224:DSA+SHA256:DSA+SHA384:DSA+SHA512:DSA+SHA224:ECDSA+SHA1:RSA+SHA1:"
      "DSA+SHA1";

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

struct X509Deleter
{
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
struct KeyDeleter
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Certificate = std::unique_ptr<X509, X509Deleter>;
using PrivateKey = std::unique_ptr<EVP_PKEY, KeyDeleter>;

std::vector<Certificate> certificatesIn(const QByteArray &pem)
{
    std::vector<Certificate> certificates;
    const Bio bio = memoryBio(pem);
    while (X509 *next = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        certificates.emplace_back(next);
    ERR_clear_error(); // the end of the PEM data reads as an error
    return certificates;
}

PrivateKey privateKeyIn(const QByteArray &pem)
{
    const Bio bio = memoryBio(pem);
    // No pass phrase: an encrypted key fails instead of prompting.
    PrivateKey key(PEM_read_bio_PrivateKey(
        bio.get(), nullptr, [](char *, int, int, void *) { return 0; }, nullptr));
    ERR_clear_error();
    return key;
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
    std::vector<Certificate> chain = certificatesIn(chainPem);
    if (chain.empty())
        return ServerTlsError::NoCertificate;
    const PrivateKey key = privateKeyIn(keyPem);
    if (!key)
        return ServerTlsError::NoPrivateKey;
    // The key first: OpenSSL refuses a key that does not fit a certificate already set, but
    // takes a certificate that does not fit the key, which the check below then finds.
    SSL_CTX_use_PrivateKey(context, key.get());
    SSL_CTX_use_certificate(context, chain.front().get());
    for (auto next = chain.begin() + 1; next != chain.end(); ++next) {
        if (SSL_CTX_add0_chain_cert(context, next->get()) == 1)
            next->release(); // the context owns it now
    }
    const bool keyFits = SSL_CTX_check_private_key(context) == 1;
    ERR_clear_error();
    if (!keyFits)
        return ServerTlsError::KeyDoesNotMatch;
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
    // X25519 first: TLS 1.3 sends a key share for the first group only, so the others cost
    // nothing unless a host picks one of them.
    SSL_CTX_set1_groups_list(context, inspectionGroups);
    SSL_CTX_set1_sigalgs_list(context, inspectionSignatureAlgorithms);
    SSL_CTX_set_tlsext_status_type(context, TLSEXT_STATUSTYPE_ocsp);
    return tls;
}

QByteArray stapledResponse(SSL *ssl)
{
    const unsigned char *response = nullptr;
    const long length = SSL_get_tlsext_status_ocsp_resp(ssl, &response);
    if (!response || length <= 0)
        return {};
    return QByteArray(reinterpret_cast<const char *>(response), length);
}

bool hostRequestedCertificate(SSL *ssl)
{
    return SSL_get_ex_data(ssl, certificateRequestIndex()) != nullptr;
}
