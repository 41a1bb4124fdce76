#include <service/TrustStore.h>

#include <service/CertificateReport.h>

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

struct Fault
{
    int error = X509_V_OK;
    int depth = 0;
    X509 *certificate = nullptr;
};

struct Verification
{
    QDateTime now;
    Fault first;
};

// Faults of the structure rules that the trust anchor may have: it is trusted as the
// store holds it, as browsers do, and old system roots predate some of these rules.
bool isStructureFault(int error)
{
    switch (error) {
    case X509_V_ERR_CA_BCONS_NOT_CRITICAL:
    case X509_V_ERR_CA_CERT_MISSING_KEY_USAGE:
    case X509_V_ERR_MISSING_AUTHORITY_KEY_IDENTIFIER:
    case X509_V_ERR_MISSING_SUBJECT_KEY_IDENTIFIER:
    case X509_V_ERR_AUTHORITY_KEY_IDENTIFIER_CRITICAL:
    case X509_V_ERR_SUBJECT_KEY_IDENTIFIER_CRITICAL:
    case X509_V_ERR_PATHLEN_WITHOUT_KU_KEY_CERT_SIGN:
    case X509_V_ERR_EXTENSIONS_REQUIRE_VERSION_3:
    case X509_V_ERR_SIGNATURE_ALGORITHM_INCONSISTENCY:
    case X509_V_ERR_EMPTY_SUBJECT_SAN_NOT_CRITICAL:
    case X509_V_ERR_ISSUER_NAME_EMPTY:
        return true;
    default:
        return false;
    }
}

bool isIgnored(int error, int depth, X509 *certificate, X509_STORE_CTX *context, const QDateTime &now)
{
    if (error == X509_V_ERR_CERT_HAS_EXPIRED) {
        // The leaf's expiry is the answer's own flag; notAfter is the last valid second
        // (RFC 5280: "through"), which OpenSSL already counts as expired.
        return depth == 0 || certificateNotAfter(certificate).toSecsSinceEpoch() == now.toSecsSinceEpoch();
    }
    const bool anchor = depth == sk_X509_num(X509_STORE_CTX_get0_chain(context)) - 1 && depth > 0;
    return anchor && isStructureFault(error);
}

// Goes on past faults instead of stopping at the first, so that an expired leaf cannot hide
// an unknown issuer behind it; keeps the first that counts.
int noteFault(int ok, X509_STORE_CTX *context)
{
    if (ok)
        return 1;
    auto *verification = static_cast<Verification *>(X509_STORE_CTX_get_app_data(context));
    const int error = X509_STORE_CTX_get_error(context);
    const int depth = X509_STORE_CTX_get_error_depth(context);
    X509 *certificate = X509_STORE_CTX_get_current_cert(context);
    if (verification->first.error == X509_V_OK
        && !isIgnored(error, depth, certificate, context, verification->now))
        verification->first = { error, depth, certificate };
    return 1;
}

QString faultReason(const Fault &fault, int maximumIntermediates)
{
    const bool leaf = fault.depth == 0;
    switch (fault.error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        // Web authorities issue leaves from intermediates: a leaf whose issuer is nowhere
        // came without its intermediate.
        return leaf ? u"the host did not send its intermediate certificate"_qs
                    : u"issued by an authority this machine does not trust"_qs;
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return u"issued by an authority this machine does not trust"_qs;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        return u"self-signed"_qs;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return (leaf ? u"the certificate is not valid until %1"_qs
                     : u"an intermediate certificate is not valid until %1"_qs)
            .arg(reasonDateText(certificateNotBefore(fault.certificate)));
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return u"an intermediate certificate expired on %1"_qs.arg(
            reasonDateText(certificateNotAfter(fault.certificate)));
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        return u"a signature in the chain does not verify"_qs;
    case X509_V_ERR_CERT_CHAIN_TOO_LONG:
        return u"the chain has more than %1 intermediate certificates"_qs.arg(maximumIntermediates);
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        return u"the chain is longer than an authority in it allows"_qs;
    case X509_V_ERR_INVALID_CA:
        return u"a certificate that issued another is not a certificate authority"_qs;
    case X509_V_ERR_INVALID_PURPOSE:
        return leaf ? u"the certificate is not meant for web servers (no serverAuth)"_qs
                    : u"an intermediate certificate is not meant for web servers (no serverAuth)"_qs;
    case X509_V_ERR_PERMITTED_VIOLATION:
    case X509_V_ERR_EXCLUDED_VIOLATION:
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
        return u"a name of the certificate is outside its issuer's name constraints"_qs;
    default:
        return u"the chain breaks the rules of X.509 (%1)"_qs.arg(
            QString::fromLatin1(X509_verify_cert_error_string(fault.error)));
    }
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

X509_STORE *TrustStore::openSslStore() const
{
    return m_store->store;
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
    return verify(leaf, sent, now).fault.isEmpty();
}

ChainVerification TrustStore::verify(
    X509 *leaf, STACK_OF(X509) * sent, const QDateTime &now, int maximumIntermediates) const
{
    const std::unique_ptr<X509_STORE_CTX, ContextDeleter> context(X509_STORE_CTX_new());
    if (!leaf || !context || !X509_STORE_CTX_init(context.get(), m_store->store, leaf, sent))
        return { u"the certificate cannot be read"_qs, nullptr };
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
    X509_STORE_CTX_set_time(context.get(), 0, time_t(now.toSecsSinceEpoch()));
    X509_STORE_CTX_set_flags(context.get(), X509_V_FLAG_X509_STRICT);
    X509_STORE_CTX_set_depth(context.get(), maximumIntermediates);
    Verification verification { now, {} };
    X509_STORE_CTX_set_app_data(context.get(), &verification);
    X509_STORE_CTX_set_verify_cb(context.get(), noteFault);
    const bool verified = X509_verify_cert(context.get()) > 0;
    if (verification.first.error != X509_V_OK)
        return { faultReason(verification.first, maximumIntermediates), nullptr };
    if (!verified)
        return { u"the chain does not verify"_qs, nullptr };
    return { QString(), OwnedChain(X509_STORE_CTX_get1_chain(context.get())) };
}
