#pragma once

#include <service/PublicSuffixList.h>
#include <service/TlsContexts.h>
#include <service/TrustStore.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <openssl/x509.h>

// What the verdict weighs a chain against.
struct TrustRules
{
    const TrustStore &store;
    const PublicSuffixList &publicSuffixes;
    int maximumIntermediates = defaultMaximumIntermediates;
};

// Whether a browser would accept the chain a host sent for a TLS server at `now`: the
// reason it would not, in plain words, or the empty text. `sent` holds every certificate of
// the handshake, leaf first, as far as it was read; `staple` the OCSP response stapled to it
// (DER), if any. In turn: the number of certificates sent (more than maximumSentCertificates
// are not verified), the verification by RFC 5280 (the leaf's own
// expiry aside: the answer reports it apart), the browsers' rules for the leaf and the
// intermediates, and revocation by the staple.
QString untrustedReason(
    const TrustRules &rules, const SentChain &sent, const QByteArray &staple, const QDateTime &now);
