/*
 * Judges a verified chain by browser rules that a path verification leaves open. Each rule reads
 * one certificate or the whole chain and gives a problem sentence or nothing. chainPolicyProblem
 * runs the leaf rules first, then the signature hash of every certificate below the anchor and the
 * intermediate rules, and the name constraints last, so only the earliest problem in that order is
 * reported. The helpers in the anonymous namespace read subject alternative names and constraint
 * subtrees into lowercase byte arrays and match wildcard names against subtrees.
 */
#include <service/ChainPolicy.h>

#include <service/CertificateReport.h>

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

// Frees with the matching OpenSSL call, so an extension decoded into a unique_ptr is released on
// every return path.
struct GeneralNamesDeleter
{
    void operator()(GENERAL_NAMES *names) const { GENERAL_NAMES_free(names); }
};
struct NameConstraintsDeleter
{
    void operator()(NAME_CONSTRAINTS *constraints) const { NAME_CONSTRAINTS_free(constraints); }
};
using GeneralNames = std::unique_ptr<GENERAL_NAMES, GeneralNamesDeleter>;

// "the key" of the leaf, "an intermediate certificate's key".
QString owned(ChainRole role, const char *what)
{
    // owned(Leaf, "key is too weak (%1)") gives "the key is too weak (%1)", and Intermediate gives
    // "an intermediate certificate's key is too weak (%1)"; the caller fills in %1.
    return (role == ChainRole::Leaf ? u"the "_qs : u"an intermediate certificate's "_qs)
        + QLatin1StringView(what);
}

QList<QByteArray> dnsNames(X509 *certificate)
{
    const GeneralNames names(
        static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
    QList<QByteArray> found;
    for (int at = 0; at < sk_GENERAL_NAME_num(names.get()); ++at) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(names.get(), at);
        if (name->type != GEN_DNS)
            continue;
        QByteArray text(reinterpret_cast<const char *>(ASN1_STRING_get0_data(name->d.dNSName)),
            ASN1_STRING_length(name->d.dNSName));
        text = text.toLower();
        if (text.endsWith('.'))
            text.chop(1);
        found << text;
    }
    return found;
}

// The DNS bases are lowercased but keep any leading dot, which dnsNameWithin reads as "subdomains
// only". A null stack, meaning no subtrees of that kind, gives an empty list.
QList<QByteArray> dnsSubtrees(STACK_OF(GENERAL_SUBTREE) * subtrees)
{
    QList<QByteArray> bases;
    for (int at = 0; at < sk_GENERAL_SUBTREE_num(subtrees); ++at) {
        const GENERAL_NAME *base = sk_GENERAL_SUBTREE_value(subtrees, at)->base;
        if (base->type == GEN_DNS)
            bases << QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(base->d.dNSName)),
                ASN1_STRING_length(base->d.dNSName))
                         .toLower();
    }
    return bases;
}

// Only a leading "*." counts; a name such as "a*.example.com" is matched as plain text.
bool isWildcard(const QByteArray &name)
{
    return name.startsWith("*.");
}

// Whether every name that `name` matches lies in the subtree: for "*.B", when B does.
bool wholeNameWithin(const QByteArray &name, const QByteArray &constraint)
{
    return dnsNameWithin(isWildcard(name) ? name.mid(2) : name, constraint);
}

// Whether some name that `name` matches lies in the subtree: for "*.B", also when the
// subtree is one label below B ("*.example.com" reaches "mail.example.com").
bool someNameWithin(const QByteArray &name, const QByteArray &constraint)
{
    if (!isWildcard(name))
        return dnsNameWithin(name, constraint);
    const QByteArray base = name.mid(2);
    // For "*.example.com" against ".mail.example.com": the subtree becomes "mail.example.com", dot
    // is 4, and the rest "example.com" equals the base, so the result is true. dot > 0 rules out a
    // one-label subtree such as "com".
    const QByteArray subtree = constraint.startsWith('.') ? constraint.mid(1) : constraint;
    const qsizetype dot = subtree.indexOf('.');
    return dnsNameWithin(base, constraint) || (dot > 0 && subtree.mid(dot + 1) == base);
}

// Exclusion wins: an excluded subtree that any matched name can reach fails the name at once. With
// no DNS permitted subtrees, DNS names are unrestricted; otherwise one permitted subtree must hold
// every name the wildcard matches.
std::optional<QString> constraintProblem(
    const QByteArray &name, const QList<QByteArray> &permitted, const QList<QByteArray> &excluded)
{
    for (const QByteArray &subtree : excluded) {
        if (someNameWithin(name, subtree))
            return u"the name %1 is excluded by its issuer's name constraints"_qs.arg(
                QString::fromLatin1(name));
    }
    if (permitted.isEmpty())
        return std::nullopt;
    for (const QByteArray &subtree : permitted) {
        if (wholeNameWithin(name, subtree))
            return std::nullopt;
    }
    return u"the name %1 is outside its issuer's name constraints"_qs.arg(QString::fromLatin1(name));
}

// Every candidate is computed before this runs, since each is an element of the list; only the
// first present one, in list order, is returned.
std::optional<QString> firstOf(std::initializer_list<std::optional<QString>> problems)
{
    for (const std::optional<QString> &problem : problems) {
        if (problem)
            return problem;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> extendedKeyUsageProblem(X509 *certificate, ChainRole role)
{
    // Without the extension, OpenSSL reports every usage bit set, so serverAuth counts only when
    // the extension is present.
    const bool present = X509_get_extension_flags(certificate) & EXFLAG_XKUSAGE;
    const uint32_t usages = X509_get_extended_key_usage(certificate);
    const bool serverAuth = present && (usages & XKU_SSL_SERVER);
    // The leaf needs the extension with serverAuth. An intermediate passes with no extension, with
    // serverAuth, or with anyExtendedKeyUsage; one limited to clientAuth fails.
    if (role == ChainRole::Leaf ? serverAuth : (!present || serverAuth || (usages & XKU_ANYEKU)))
        return std::nullopt;
    return role == ChainRole::Leaf
        ? u"the certificate is not meant for web servers (no serverAuth)"_qs
        : u"an intermediate certificate is not meant for web servers (no serverAuth)"_qs;
}

std::optional<QString> subjectAltNameProblem(X509 *leaf)
{
    // Only presence is checked; an extension with no DNS entry passes here.
    if (X509_get_ext_by_NID(leaf, NID_subject_alt_name, -1) >= 0)
        return std::nullopt;
    return u"the certificate has no subject alternative name"_qs;
}

std::optional<QString> publicSuffixWildcardProblem(X509 *leaf, const PublicSuffixList &suffixes)
{
    for (const QByteArray &name : dnsNames(leaf)) {
        // A bare "*" fails outright. "*.co.uk" fails when the list calls "co.uk" a public suffix,
        // while "*.example.co.uk" passes unless "example.co.uk" is one.
        if (name == "*" || (isWildcard(name) && suffixes.isPublicSuffix(name.mid(2))))
            return u"the wildcard name %1 covers a public suffix"_qs.arg(QString::fromLatin1(name));
    }
    return std::nullopt;
}

std::optional<QString> keyProblem(X509 *certificate, ChainRole role)
{
    const EVP_PKEY *key = X509_get0_pubkey(certificate);
    const QString type = certificateKeyType(certificate);
    // For RSA, under 2048 bits is weak (1024 fails). A larger size must divide by 8, so 3071 fails
    // and 3072 passes.
    if (key && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
        const int bits = EVP_PKEY_get_bits(key);
        if (bits < 2048)
            return owned(role, "key is too weak (%1)").arg(type);
        if (bits % 8 != 0)
            return owned(role, "key size is not a whole number of octets (%1)").arg(type);
        return std::nullopt;
    }
    if (key && EVP_PKEY_get_base_id(key) == EVP_PKEY_EC) {
        // The curve is found by the group's short name. If the name cannot be read, the buffer
        // stays empty, OBJ_sn2nid finds no curve, and the key falls through to the refusal.
        char group[80] = {};
        EVP_PKEY_get_group_name(key, group, sizeof group, nullptr);
        const int curve = OBJ_sn2nid(group);
        if (curve == NID_X9_62_prime256v1 || curve == NID_secp384r1 || curve == NID_secp521r1)
            return std::nullopt;
    }
    // Every other kind ends here, a missing key included; an empty key type is shown as "unknown".
    return owned(role, "key is of a kind browsers refuse (%1)").arg(type.isEmpty() ? u"unknown"_qs : type);
}

std::optional<QString> signatureHashProblem(X509 *certificate)
{
    int digest = NID_undef;
    // A signature whose digest OpenSSL cannot determine is reported rather than passed.
    if (!X509_get_signature_info(certificate, &digest, nullptr, nullptr, nullptr))
        return u"a certificate in the chain has a signature of an unknown kind"_qs;
    switch (digest) {
    case NID_sha1:
    case NID_md5:
    case NID_md5_sha1:
    case NID_md4:
    case NID_md2:
        return u"a certificate in the chain is signed with %1"_qs.arg(
            QString::fromLatin1(OBJ_nid2sn(digest)));
    default:
        return std::nullopt;
    }
}

std::optional<QString> serialNumberProblem(X509 *certificate, ChainRole role)
{
    const ASN1_INTEGER *serial = X509_get0_serialNumber(certificate);
    const unsigned char *bytes = ASN1_STRING_get0_data(serial);
    const int length = ASN1_STRING_length(serial);
    // An empty serial counts as zero, since all_of over no bytes is true; bytes[0] below is
    // therefore read only when there is at least one byte.
    const bool zero = std::all_of(bytes, bytes + length, [](unsigned char b) { return b == 0; });
    if (ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER || zero)
        return owned(role, "serial number is not positive");
    // In DER a positive number whose first bit is set takes one more octet.
    const int derOctets = length + ((bytes[0] & 0x80) ? 1 : 0);
    // Twenty bytes starting with 0x9A need a leading zero octet, 21 in all, and fail; the same
    // bytes starting with 0x1A make 20 and pass.
    if (derOctets > 20)
        return owned(role, "serial number is longer than 20 octets");
    return std::nullopt;
}

bool dnsNameWithin(const QByteArray &name, const QByteArray &constraint)
{
    // An empty constraint holds every name.
    if (constraint.isEmpty())
        return true;
    // ".example.com" holds "a.example.com" but not "example.com" itself.
    if (constraint.startsWith('.'))
        return name.size() > constraint.size() && name.endsWith(constraint);
    // "example.com" holds itself and "a.example.com", but not "badexample.com", because the
    // character before the match must be a dot.
    return name == constraint
        || (name.size() > constraint.size() && name.endsWith(constraint)
            && name[name.size() - constraint.size() - 1] == '.');
}

std::optional<QString> nameConstraintProblem(STACK_OF(X509) * chain)
{
    // The loop starts at 1 because the leaf imposes no constraints, and runs to the last
    // certificate, so the trust anchor's own constraints apply too.
    for (int ca = 1; ca < sk_X509_num(chain); ++ca) {
        const std::unique_ptr<NAME_CONSTRAINTS, NameConstraintsDeleter> constraints(
            static_cast<NAME_CONSTRAINTS *>(
                X509_get_ext_d2i(sk_X509_value(chain, ca), NID_name_constraints, nullptr, nullptr)));
        if (!constraints)
            continue;
        const QList<QByteArray> permitted = dnsSubtrees(constraints->permittedSubtrees);
        const QList<QByteArray> excluded = dnsSubtrees(constraints->excludedSubtrees);
        // Each CA's constraints are held against the DNS names of every certificate below it, the
        // intermediates' included, not only the leaf.
        for (int below = 0; below < ca; ++below) {
            for (const QByteArray &name : dnsNames(sk_X509_value(chain, below))) {
                if (auto problem = constraintProblem(name, permitted, excluded))
                    return problem;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> chainPolicyProblem(STACK_OF(X509) * chain, const PublicSuffixList &suffixes)
{
    const int count = sk_X509_num(chain);
    // An empty chain has nothing to judge and passes.
    if (count == 0)
        return std::nullopt;
    X509 *leaf = sk_X509_value(chain, 0);
    // The leaf is judged in this order: usage, names, wildcard suffix, key, serial.
    if (auto problem = firstOf({ extendedKeyUsageProblem(leaf, ChainRole::Leaf), subjectAltNameProblem(leaf),
            publicSuffixWildcardProblem(leaf, suffixes), keyProblem(leaf, ChainRole::Leaf),
            serialNumberProblem(leaf, ChainRole::Leaf) }))
        return problem;
    // Everything below the trust anchor: the anchor is trusted as it is, whatever it holds.
    for (int at = 0; at < count - 1; ++at) {
        X509 *certificate = sk_X509_value(chain, at);
        // The leaf's signature hash is checked here with the others, while its remaining rules ran
        // above. A one-certificate chain skips this loop entirely.
        if (auto problem = signatureHashProblem(certificate))
            return problem;
        if (at == 0)
            continue;
        if (auto problem = firstOf({ extendedKeyUsageProblem(certificate, ChainRole::Intermediate),
                keyProblem(certificate, ChainRole::Intermediate),
                serialNumberProblem(certificate, ChainRole::Intermediate) }))
            return problem;
    }
    // Reached only when every per-certificate rule passed.
    return nameConstraintProblem(chain);
}
