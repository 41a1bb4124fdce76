#pragma once

#include <QDateTime>
#include <QList>
#include <QSslCertificate>

#include <openssl/x509.h>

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

    qsizetype size() const { return m_size; }

private:
    struct Store;
    Store *m_store;
    qsizetype m_size = 0;
};
