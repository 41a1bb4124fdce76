#include <service/TrustStore.h>

#include <QSet>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

struct StackDeleter
{
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); } // borrowed certificates
};
struct ContextDeleter
{
    void operator()(X509_STORE_CTX *context) const { X509_STORE_CTX_free(context); }
};

// The OpenSSL certificate behind a QSslCertificate: Qt on Linux runs on its OpenSSL backend.
X509 *x509Of(const QSslCertificate &certificate)
{
    return static_cast<X509 *>(certificate.handle());
}

struct Verification
{
    bool faultless = true;
};

// Looks at every fault instead of stopping at the first: an expired leaf must not hide an
// unknown issuer behind it.
int noteFault(int ok, X509_STORE_CTX *context)
{
    if (!ok) {
        auto *verification = static_cast<Verification *>(X509_STORE_CTX_get_app_data(context));
        const bool leafExpired = X509_STORE_CTX_get_error(context) == X509_V_ERR_CERT_HAS_EXPIRED
            && X509_STORE_CTX_get_error_depth(context) == 0;
        if (!leafExpired)
            verification->faultless = false;
    }
    return 1;
}

} // namespace

struct TrustStore::Store
{
    X509_STORE *store = X509_STORE_new();
    ~Store() { X509_STORE_free(store); }
};

TrustStore::TrustStore(const QList<QSslCertificate> &cas)
    : m_store(new Store)
{
    QSet<QByteArray> added;
    for (const QSslCertificate &ca : cas) {
        // The system folder holds each CA twice, as its file and as its hash link.
        if (X509 *x509 = x509Of(ca); x509 && !added.contains(ca.digest())) {
            X509_STORE_add_cert(m_store->store, x509);
            added.insert(ca.digest());
        }
    }
    m_size = added.size();
}

TrustStore::~TrustStore()
{
    delete m_store;
}

bool TrustStore::isTrusted(const QList<QSslCertificate> &chain, const QDateTime &now) const
{
    if (chain.isEmpty() || !x509Of(chain.first()))
        return false;
    const std::unique_ptr<STACK_OF(X509), StackDeleter> sent(sk_X509_new_null());
    for (qsizetype i = 1; i < chain.size(); ++i) {
        if (X509 *x509 = x509Of(chain[i]))
            sk_X509_push(sent.get(), x509);
    }
    return isTrusted(x509Of(chain.first()), sent.get(), now);
}

bool TrustStore::isTrusted(X509 *leaf, STACK_OF(X509) * sent, const QDateTime &now) const
{
    const std::unique_ptr<X509_STORE_CTX, ContextDeleter> context(X509_STORE_CTX_new());
    if (!leaf || !context || !X509_STORE_CTX_init(context.get(), m_store->store, leaf, sent))
        return false;
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
    X509_STORE_CTX_set_time(context.get(), 0, time_t(now.toSecsSinceEpoch()));
    Verification verification;
    X509_STORE_CTX_set_app_data(context.get(), &verification);
    X509_STORE_CTX_set_verify_cb(context.get(), noteFault);
    return X509_verify_cert(context.get()) > 0 && verification.faultless;
}
