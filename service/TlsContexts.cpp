#include <service/TlsContexts.h>

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <optional>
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

struct LeafOnlyChain
{
    STACK_OF(X509) *certificates = sk_X509_new_null();
    int count = 0;
    ~LeafOnlyChain() { sk_X509_pop_free(certificates, X509_free); }
};

void freeLeafOnlyChain(void *, void *chain, CRYPTO_EX_DATA *, int, long, void *)
{
    delete static_cast<LeafOnlyChain *>(chain);
}

// The chain kept of a connection that sent too many certificates.
int leafOnlyChainIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, freeLeafOnlyChain);
    return index;
}

size_t bigEndian(const unsigned char *bytes, int octets)
{
    size_t value = 0;
    for (int at = 0; at < octets; ++at)
        value = value << 8 | bytes[at];
    return value;
}

// Where the entries of a Certificate message (RFC 8446 4.4.2, RFC 5246 7.4.2) are, read
// without parsing them.
struct CertificateList
{
    size_t lengthAt = 0; // of the list's three-octet length
    int count = 0;
    const unsigned char *leaf = nullptr;
    size_t leafLength = 0;
};

std::optional<CertificateList> certificateList(const unsigned char *message, size_t length, bool tls13)
{
    constexpr size_t headerLength = 4; // type and three-octet length
    CertificateList list;
    size_t at = headerLength;
    if (tls13) {
        if (at >= length)
            return std::nullopt;
        at += 1 + message[at]; // the request context
    }
    if (at + 3 > length)
        return std::nullopt;
    list.lengthAt = at;
    at += 3;
    while (at + 3 <= length) {
        const size_t entryLength = bigEndian(message + at, 3);
        at += 3;
        if (entryLength > length - at)
            return std::nullopt;
        if (list.count++ == 0) {
            list.leaf = message + at;
            list.leafLength = entryLength;
        }
        at += entryLength;
        if (tls13) {
            if (at + 2 > length)
                return std::nullopt;
            at += 2 + bigEndian(message + at, 2); // the entry's extensions
        }
    }
    return list;
}

// Sees each handshake message the host sends before OpenSSL reads it. A Certificate message
// with too many entries gets its leaf read here, then a list length that cannot be right, so
// that OpenSSL ends the handshake with a decode error instead of reading every certificate.
// OpenSSL hands over its own message buffer, read-only by type only.
void watchCertificates(int sent, int, int contentType, const void *message, size_t length, SSL *ssl, void *)
{
    const auto *bytes = static_cast<const unsigned char *>(message);
    if (sent || contentType != SSL3_RT_HANDSHAKE || length < 4 || bytes[0] != SSL3_MT_CERTIFICATE)
        return;
    const auto list = certificateList(bytes, length, SSL_version(ssl) >= TLS1_3_VERSION);
    if (!list || list->count <= maximumSentCertificates)
        return;
    const unsigned char *leafBytes = list->leaf;
    X509 *leaf = d2i_X509(nullptr, &leafBytes, long(list->leafLength));
    if (!leaf)
        return; // OpenSSL refuses the message itself
    auto *kept = new LeafOnlyChain;
    sk_X509_push(kept->certificates, leaf);
    kept->count = list->count;
    SSL_set_ex_data(ssl, leafOnlyChainIndex(), kept);
    std::fill_n(const_cast<unsigned char *>(bytes) + list->lengthAt, 3, 0xff);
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
    SSL_CTX_set_msg_callback(context, watchCertificates);
    return tls;
}

SentChain sentChain(SSL *ssl)
{
    if (const auto *kept = static_cast<const LeafOnlyChain *>(SSL_get_ex_data(ssl, leafOnlyChainIndex())))
        return { kept->certificates, kept->count };
    STACK_OF(X509) *certificates = SSL_get_peer_cert_chain(ssl);
    return { certificates, std::max(sk_X509_num(certificates), 0) };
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
