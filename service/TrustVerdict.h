#pragma once

#include <service/PublicSuffixList.h>
#include <service/TrustStore.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <openssl/x509.h>

// A host whose chain holds more certificates than this is not trusted, and its chain is not
// verified: browsers' chains hold two to four, and each certificate costs time to check.
inline constexpr int maximumSentCertificates = 10;

// What the verdict weighs a chain against.
struct TrustRules
{
    const TrustStore &store;
    const PublicSuffixList &publicSuffixes;
    int maximumIntermediates = defaultMaximumIntermediates;
};

// Whether a browser would accept the chain a host sent for a TLS server at `now`: the
// reason it would not, in plain words, or the empty text. `sent` holds every certificate of
// the handshake, leaf first; `staple` the OCSP response stapled to it (DER), if any. In
// turn: the number of certificates sent, the verification by RFC 5280 (the leaf's own
// expiry aside: the answer reports it apart), the browsers' rules for the leaf and the
// intermediates, and revocation by the staple.
QString untrustedReason(
    const TrustRules &rules, STACK_OF(X509) * sent, const QByteArray &staple, const QDateTime &now);
