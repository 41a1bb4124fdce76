#pragma once

#include <QDateTime>
#include <QList>
#include <QSslCertificate>

#include <openssl/x509.h>

#include <memory>

struct X509StackDeleter
{
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
// A stack that owns its certificates.
using OwnedChain = std::unique_ptr<STACK_OF(X509), X509StackDeleter>;

// What the verification of a chain by RFC 5280 found: the first fault in plain words
// (empty when there is none) and, without a fault, the path it built from the leaf to a
// trusted CA.
struct ChainVerification
{
    QString fault;
    OwnedChain path;
};

// Browsers build paths through at most this many intermediate CAs.
inline constexpr int defaultMaximumIntermediates = 6;

// The CAs that inspections trust, the system's plus any extra ones, held in one OpenSSL
// store built once. A TLS socket would copy its CA list into a store of its own for every
// connection, which costs more than the handshake itself; inspections instead complete
// the handshake without verification and verify the chain they were shown here.
class TrustStore
{
public:
    explicit TrustStore(const QList<QSslCertificate> &cas);
    ~TrustStore();
    TrustStore(const TrustStore &) = delete;
    TrustStore &operator=(const TrustStore &) = delete;

    // Whether `chain` (leaf first, as the host sent it) leads to a trusted CA and verifies
    // as a TLS server certificate at `now`, apart from the leaf's own expiry, which answers
    // report on their own. A leaf or CA not valid yet, an expired CA, a bad signature or
    // an unknown issuer all make the chain untrusted.
    bool isTrusted(const QList<QSslCertificate> &chain, const QDateTime &now) const;
    // The same for a leaf and the other certificates the host sent, in any order.
    bool isTrusted(X509 *leaf, STACK_OF(X509) * sent, const QDateTime &now) const;
    // The verification behind isTrusted, in OpenSSL's strict mode (RFC 5280's structure
    // rules) and through at most `maximumIntermediates` intermediate CAs. A CA's notAfter
    // is its last valid second.
    ChainVerification verify(X509 *leaf, STACK_OF(X509) * sent, const QDateTime &now,
        int maximumIntermediates = defaultMaximumIntermediates) const;

    // The OpenSSL store itself, for verifications of other kinds against the same CAs.
    X509_STORE *openSslStore() const;
    qsizetype size() const { return m_size; }

private:
    struct Store;
    Store *m_store;
    qsizetype m_size = 0;
};
