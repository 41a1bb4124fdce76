#pragma once

#include <service/PublicSuffixList.h>

#include <QByteArray>
#include <QString>

#include <openssl/x509.h>

#include <optional>

// The rules browsers apply to a web server's chain beyond a verification by RFC 5280: what
// the leaf and the intermediate CAs may be. Each rule is a pure function of certificates
// that gives the problem it finds, in plain words, or nothing.

// Which certificate of a chain a rule looks at: the reasons name it.
enum class ChainRole { Leaf, Intermediate };

// The leaf names serverAuth in its extended key usage; an intermediate that has one names
// serverAuth or any usage.
std::optional<QString> extendedKeyUsageProblem(X509 *certificate, ChainRole role);
// The leaf carries a subject alternative name.
std::optional<QString> subjectAltNameProblem(X509 *leaf);
// No DNS name of the leaf is a wildcard whose base is a public suffix ("*.co.uk").
std::optional<QString> publicSuffixWildcardProblem(X509 *leaf, const PublicSuffixList &suffixes);
// RSA of at least 2048 bits in whole octets, or ECDSA on P-256, P-384 or P-521.
std::optional<QString> keyProblem(X509 *certificate, ChainRole role);
// Signed with neither SHA-1 nor MD5 (the trust anchor's own signature does not count).
std::optional<QString> signatureHashProblem(X509 *certificate);
// A positive serial number of at most 20 octets.
std::optional<QString> serialNumberProblem(X509 *certificate, ChainRole role);

// Whether DNS `name` lies in the subtree of name constraint `constraint`: the name itself
// or one of its subdomains; a constraint with a leading dot only its subdomains.
bool dnsNameWithin(const QByteArray &name, const QByteArray &constraint);
// The DNS name constraints of every CA over the DNS names of every certificate below it,
// with a wildcard name ("*.example.com") taken as every name it matches: excluded when one
// of them is excluded, permitted only when all of them are.
std::optional<QString> nameConstraintProblem(STACK_OF(X509) * chain);

// The first problem of a verified `chain` (leaf first, trust anchor last, the anchor
// itself not judged) by every rule above.
std::optional<QString> chainPolicyProblem(STACK_OF(X509) * chain, const PublicSuffixList &suffixes);
