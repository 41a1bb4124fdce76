/*
 * Turns an X509 leaf and the chain sent with it into the text fields of a check answer.
 * reportCertificate fills the short CheckResult: issuer, dates, days left and three 0/1 flags.
 * reportDetails reads alternative names, key type, signature algorithm, serial number, SHA-256
 * fingerprint, TLS version and the chain's subjects. The answerText overloads join fields with
 * answerFieldSeparator, each longer form extending the shorter one. Every field passes through
 * harmlessFieldText first, so no entry in the joined answer carries a '|' or a control character.
 */
#include <service/CertificateReport.h>

#include <core/OrphanFunctions.h>
#include <service/HostMatch.h>

#include <QHostAddress>
#include <QLocale>
#include <QtEndian>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <memory>

namespace {

QString flag(bool passes)
{
    // The flags are the text "1" and "0" so they can go straight into the answer.
    return passes ? u"1"_qs : u"0"_qs;
}

QString utf8Text(const ASN1_STRING *text)
{
    // ASN1_STRING_to_UTF8 converts any ASN.1 string type into a buffer it allocates; a negative
    // length means it failed and there is nothing to free.
    unsigned char *utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, text);
    if (length < 0)
        return {};
    const QString decoded = QString::fromUtf8(reinterpret_cast<const char *>(utf8), length);
    OPENSSL_free(utf8);
    return decoded;
}

QString firstNonEmptyEntry(const X509_NAME *name, int nid)
{
    // Every entry of this type is walked, so an empty first entry does not hide a later one.
    for (int at = X509_NAME_get_index_by_NID(name, nid, -1); at >= 0;
         at = X509_NAME_get_index_by_NID(name, nid, at)) {
        const QString value = utf8Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QString issuerName(X509 *certificate)
{
    const X509_NAME *issuer = X509_get_issuer_name(certificate);
    const QString organization = firstNonEmptyEntry(issuer, NID_organizationName);
    // The organization is preferred; the common name is used only when the issuer has no non-empty
    // organization.
    return organization.isEmpty() ? firstNonEmptyEntry(issuer, NID_commonName) : organization;
}

QString harmlessFieldText(QString text)
{
    for (QChar &c : text) {
        // Each '|' becomes U+00A6 and each control character, line breaks included, becomes a
        // space; the length stays the same.
        if (c == u'|')
            c = QChar(0x00A6); // broken bar
        else if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return text;
}

QString asn1Text(const ASN1_STRING *text)
{
    // The bytes are taken as they stand, with no ASN.1 string-type conversion, and read as UTF-8.
    return QString::fromUtf8(
        reinterpret_cast<const char *>(ASN1_STRING_get0_data(text)), ASN1_STRING_length(text));
}

QString ipAddressText(const ASN1_OCTET_STRING *bytes)
{
    const unsigned char *data = ASN1_STRING_get0_data(bytes);
    QHostAddress address;
    // 4 bytes are read as IPv4 in network order and 16 as IPv6; any other length leaves the
    // address null, so it falls through to hex.
    if (ASN1_STRING_length(bytes) == 4)
        address.setAddress(qFromBigEndian<quint32>(data));
    else if (ASN1_STRING_length(bytes) == 16)
        address.setAddress(data);
    if (address.isNull()) // an address with a mask belongs in name constraints, not here
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(data), ASN1_STRING_length(bytes)).toHex());
    return address.toString();
}

QString generalNameText(const GENERAL_NAME *name)
{
    // Only DNS, IP, email and URI names are shown; any other kind gives an empty text, which
    // subjectAltNames skips.
    switch (name->type) {
    case GEN_DNS:
        return u"DNS:"_qs + asn1Text(name->d.dNSName);
    case GEN_IPADD:
        return u"IP:"_qs + ipAddressText(name->d.iPAddress);
    case GEN_EMAIL:
        return u"email:"_qs + asn1Text(name->d.rfc822Name);
    case GEN_URI:
        return u"URI:"_qs + asn1Text(name->d.uniformResourceIdentifier);
    default:
        return {};
    }
}

QStringList subjectAltNames(X509 *certificate)
{
    // Without the extension this is null: sk_GENERAL_NAME_num then returns -1 and
    // GENERAL_NAMES_free accepts null, so the result is an empty list.
    auto *names
        = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    QStringList texts;
    for (int at = 0; at < sk_GENERAL_NAME_num(names); ++at) {
        const QString text = generalNameText(sk_GENERAL_NAME_value(names, at));
        if (!text.isEmpty())
            texts << text;
    }
    GENERAL_NAMES_free(names);
    return texts;
}

QString signatureAlgorithm(X509 *certificate)
{
    const int nid = X509_get_signature_nid(certificate);
    // The algorithm's long name, or empty when OpenSSL has no NID for it.
    return nid == NID_undef ? QString() : QString::fromLatin1(OBJ_nid2ln(nid));
}

QString serialNumber(X509 *certificate)
{
    // The serial goes through a BIGNUM into upper-case hex. Either step may give null, and both
    // frees accept null.
    BIGNUM *number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr);
    char *hex = number ? BN_bn2hex(number) : nullptr;
    const QString text = hex ? QString::fromLatin1(hex) : QString();
    OPENSSL_free(hex);
    BN_free(number);
    return text;
}

QString sha256Fingerprint(X509 *certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!X509_digest(certificate, EVP_sha256(), digest, &length))
        return {};
    // Upper-case hex bytes joined by colons, such as "AB:01:...".
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), length).toHex(':').toUpper());
}

QString subjectText(X509 *certificate)
{
    // RFC 2253 with its escapes, but UTF-8 left as it is.
    const std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
    // ASN1_STRFLGS_ESC_MSB is removed so that bytes above 0x7F are not escaped and the output
    // stays UTF-8.
    if (X509_NAME_print_ex(
            out.get(), X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB)
        < 0)
        return {};
    char *data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    // The memory BIO owns the data, which is copied into the QString before the BIO is freed.
    return QString::fromUtf8(data, length);
}

QStringList chainSubjects(STACK_OF(X509) * chain)
{
    QStringList subjects;
    for (int at = 0; at < sk_X509_num(chain); ++at)
        subjects << subjectText(sk_X509_value(chain, at));
    return subjects;
}

QStringList harmlessEntries(const QStringList &entries)
{
    QStringList harmless;
    harmless.reserve(entries.size());
    for (const QString &entry : entries)
        harmless << harmlessFieldText(entry);
    return harmless;
}

} // namespace

QString certificateKeyType(X509 *certificate)
{
    const EVP_PKEY *key = X509_get0_pubkey(certificate);
    if (!key)
        return {};
    // Most families are shown with their size, such as "RSA 2048"; EC keys show the curve instead,
    // by its NIST name when it has one (such as P-256), or else by OpenSSL's group name.
    const int bits = EVP_PKEY_get_bits(key);
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
    case EVP_PKEY_RSA_PSS:
        return u"RSA %1"_qs.arg(bits);
    case EVP_PKEY_DSA:
        return u"DSA %1"_qs.arg(bits);
    case EVP_PKEY_EC: {
        char group[80] = {};
        if (!EVP_PKEY_get_group_name(key, group, sizeof group, nullptr))
            return u"EC %1"_qs.arg(bits);
        const char *nistName = EC_curve_nid2nist(OBJ_sn2nid(group));
        return u"EC "_qs + QString::fromLatin1(nistName ? nistName : group);
    }
    case EVP_PKEY_ED25519:
        return u"Ed25519"_qs;
    case EVP_PKEY_ED448:
        return u"Ed448"_qs;
    default:
        // Any other key type shows OpenSSL's short name followed by the bit size.
        return u"%1 %2"_qs.arg(QString::fromLatin1(OBJ_nid2sn(EVP_PKEY_get_base_id(key)))).arg(bits);
    }
}

QDateTime certificateNotBefore(X509 *certificate)
{
    return asn1DateTime(X509_get0_notBefore(certificate));
}

QDateTime certificateNotAfter(X509 *certificate)
{
    return asn1DateTime(X509_get0_notAfter(certificate));
}

QDateTime asn1DateTime(const ASN1_TIME *time)
{
    std::tm parts {};
    // A missing or unparsable time gives an invalid QDateTime.
    if (!time || !ASN1_TIME_to_tm(time, &parts))
        return {};
    // struct tm counts years from 1900 and months from 0.
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
        QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

QString reasonDateText(const QDateTime &instant)
{
    // The C locale keeps the digits and pattern fixed whatever the system locale is.
    return QLocale::c().toString(instant.toUTC(), u"yyyy-MM-dd HH:mm"_qs) + u" UTC"_qs;
}

QString answerDateText(const QDateTime &instant)
{
    // Same fixed locale, with seconds, and a trailing Z for UTC.
    return QLocale::c().toString(instant.toUTC(), u"yyyy-MM-dd HH:mm:ss"_qs) + u'Z';
}

CheckResult reportCertificate(const CheckTarget &target, const HandshakeFacts &facts, const QDateTime &now)
{
    X509 *certificate = facts.certificate;
    // Expiry is read once and serves the date text, the days left and the validity flag.
    const QDateTime expiry = certificateNotAfter(certificate);
    // The validity flag compares now with the expiry only; a host match is judged against
    // target.host.
    return CheckResult {
        target.displayName(),
        issuerName(certificate),
        answerDateText(certificateNotBefore(certificate)),
        answerDateText(expiry),
        QString::number(daysUntil(expiry, now)),
        flag(now <= expiry),
        flag(facts.trustedChain),
        flag(isIssuedForHost(certificate, target.host)),
    };
}

CertificateDetails reportDetails(X509 *leaf, STACK_OF(X509) * chain, const QString &tlsVersion)
{
    return CertificateDetails {
        subjectAltNames(leaf),
        certificateKeyType(leaf),
        signatureAlgorithm(leaf),
        serialNumber(leaf),
        sha256Fingerprint(leaf),
        tlsVersion,
        chainSubjects(chain),
    };
}

QString answerText(const CheckResult &result)
{
    // The eight result fields keep this fixed order and each passes through harmlessFieldText.
    return harmlessEntries(
        { result.hostName, result.issuerText, result.issuedOnText, result.expiresOnText, result.daysLeftText,
            result.validFlag, result.trustedFlag, result.hostMatchFlag })
        .join(answerFieldSeparator);
}

QString answerText(const CheckResult &result, const CertificateDetails &details)
{
    // Entries are made harmless one by one, so that the line breaks between them stay.
    const CertificateDetails harmless {
        harmlessEntries(details.subjectAltNames),
        harmlessFieldText(details.keyType),
        harmlessFieldText(details.signatureAlgorithm),
        harmlessFieldText(details.serialNumber),
        harmlessFieldText(details.sha256Fingerprint),
        harmlessFieldText(details.tlsVersion),
        harmlessEntries(details.chainSubjects),
    };
    // The detail fields follow the result fields after one more separator.
    return answerText(result) + answerFieldSeparator + detailFieldTexts(harmless).join(answerFieldSeparator);
}

QString answerText(
    const CheckResult &result, const CertificateDetails &details, const QString &untrustedReason)
{
    // The distrust reason is the last field; an empty reason still adds a separator followed by an
    // empty field.
    return answerText(result, details) + answerFieldSeparator + harmlessFieldText(untrustedReason);
}
