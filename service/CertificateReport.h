#pragma once

#include <core/CertificateDetails.h>
#include <core/CheckAnswer.h>
#include <service/CheckTarget.h>

#include <QDateTime>

#include <openssl/types.h>

// What the TLS handshake with a target showed: the certificate it served (borrowed, alive
// for the call), and whether its chain verified against the CAs the service trusts (apart
// from the leaf's expiry).
struct HandshakeFacts
{
    X509 *certificate = nullptr;
    bool trustedChain = false;
};

// The answer to a check of `target`: its display name, the issuer's organisation (else
// its common name), the validity start and end in UTC, whole days left rounded down, and
// the flags "not expired", "trusted" and "issued for this host" ("0" or "1").
//
// A certificate that is not valid yet has not expired, but no client accepts it now: it
// reports "1" for not expired, with its days left, and "0" for trusted.
CheckResult reportCertificate(const CheckTarget &target, const HandshakeFacts &facts, const QDateTime &now);

// The details of `leaf`, served in `chain` (leaf first, as sent) over `tlsVersion`.
CertificateDetails reportDetails(X509 *leaf, STACK_OF(X509) * chain, const QString &tlsVersion);

// The type and size of the certificate's key ("RSA 2048", "EC P-256", "Ed25519").
QString certificateKeyType(X509 *certificate);

// The start and end of the certificate's validity.
QDateTime certificateNotBefore(X509 *certificate);
QDateTime certificateNotAfter(X509 *certificate);

// An ASN.1 time as a UTC date and time; invalid when it cannot be read.
QDateTime asn1DateTime(const ASN1_TIME *time);

// "yyyy-MM-dd HH:mm UTC", for the dates that trust reasons name.
QString reasonDateText(const QDateTime &instant);

// "yyyy-MM-dd HH:mm:ssZ" in UTC.
QString answerDateText(const QDateTime &instant);

// The answer text: the fields joined by "|||", the details after them. Vertical bars and
// control characters from the certificate become harmless look-alikes and blanks, so that
// no text a host puts in its certificate can add, split or shift a field or a list entry.
QString answerText(const CheckResult &result);
QString answerText(const CheckResult &result, const CertificateDetails &details);
// ... and the reason the certificate is not trusted (empty when it is) after the details.
QString answerText(
    const CheckResult &result, const CertificateDetails &details, const QString &untrustedReason);
