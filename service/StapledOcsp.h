#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/x509.h>

#include <optional>

// Revocation as the host itself proves it: the OCSP response it staples to its handshake.
// The service fetches no OCSP response and no CRL: the addresses would come from the
// certificates of the hosts it inspects.

enum class StapleStatus {
    None, // no staple, or one that does not count: unreadable, stale, not for this leaf, not signed by its
          // issuer
    Good,
    Revoked,
};

struct StapleFinding
{
    StapleStatus status = StapleStatus::None;
    QString revocation; // for Revoked: "revoked on 2026-01-05 10:00 UTC (keyCompromise)"
};

// What the DER `staple` says of `leaf`, issued by `issuer`: it counts when it is signed by
// the issuer or by a responder the issuer delegated to (checked against `store`) and is
// current.
StapleFinding readStaple(const QByteArray &staple, X509 *leaf, X509 *issuer, X509_STORE *store);

// Whether the leaf demands a staple (the TLS feature "status_request", "must-staple").
bool requiresStaple(X509 *leaf);

// The problem revocation finds with `leaf`: a revoked staple, or a missing one that the
// certificate demands.
std::optional<QString> revocationProblem(X509 *leaf, const StapleFinding &finding);
