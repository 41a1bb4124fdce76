#include "CertificateReport.h"

#include "OrphanFunctions.h"

#include <QHostAddress>
#include <QLocale>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <memory>

namespace {

QString flag(bool passes)
{
    return passes ? u"1"_qs : u"0"_qs;
}

QString utf8Text(const ASN1_STRING *text)
{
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
    return organization.isEmpty() ? firstNonEmptyEntry(issuer, NID_commonName) : organization;
}

QDateTime dateTimeOf(const ASN1_TIME *time)
{
    std::tm parts {};
    if (!time || !ASN1_TIME_to_tm(time, &parts))
        return {};
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
        QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

struct GeneralNamesDeleter
{
    void operator()(GENERAL_NAMES *names) const { GENERAL_NAMES_free(names); }
};

// The DNS names and IP addresses among the certificate's subject alternative names.
struct AlternativeNames
{
    QStringList dnsNames;
    QList<QHostAddress> addresses;
};

AlternativeNames alternativeNamesOf(X509 *certificate)
{
    AlternativeNames found;
    const std::unique_ptr<GENERAL_NAMES, GeneralNamesDeleter> names(
        static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type == GEN_DNS) {
            const ASN1_STRING *text = name->d.dNSName;
            found.dnsNames << QString::fromLatin1(
                reinterpret_cast<const char *>(ASN1_STRING_get0_data(text)), ASN1_STRING_length(text));
        } else if (name->type == GEN_IPADD) {
            const ASN1_OCTET_STRING *octets = name->d.iPAddress;
            const quint8 *bytes = ASN1_STRING_get0_data(octets);
            if (ASN1_STRING_length(octets) == 4)
                found.addresses << QHostAddress(quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16
                    | quint32(bytes[2]) << 8 | quint32(bytes[3]));
            else if (ASN1_STRING_length(octets) == 16)
                found.addresses << QHostAddress(bytes);
        }
    }
    return found;
}

QString withoutTrailingDot(const QString &name)
{
    return name.endsWith(u'.') ? name.chopped(1) : name;
}

bool dnsNameCovers(const QString &pattern, const QString &host)
{
    const QString name = withoutTrailingDot(pattern.toLower());
    if (name == host)
        return true;
    if (!name.startsWith(u"*."_qs))
        return false;
    // "*.example.com" stands for one label below example.com; "*.com" is refused, as
    // browsers refuse wildcards right under a top-level domain.
    const QString parent = name.mid(2);
    const qsizetype hostDot = host.indexOf(u'.');
    return parent.contains(u'.') && hostDot > 0 && host.mid(hostDot + 1) == parent;
}

QString harmlessFieldText(QString text)
{
    for (QChar &c : text) {
        if (c == u'|')
            c = QChar(0x00A6); // broken bar
        else if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return text;
}

} // namespace

bool isIssuedForHost(X509 *certificate, const QString &host)
{
    const AlternativeNames names = alternativeNamesOf(certificate);
    const QHostAddress address(host);
    if (!address.isNull()) {
        return std::any_of(names.addresses.begin(), names.addresses.end(),
            [&address](const QHostAddress &entry) { return entry.isEqual(address); });
    }
    const QString name = withoutTrailingDot(host.toLower());
    return std::any_of(names.dnsNames.begin(), names.dnsNames.end(),
        [&name](const QString &pattern) { return dnsNameCovers(pattern, name); });
}

QDateTime certificateNotBefore(X509 *certificate)
{
    return dateTimeOf(X509_get0_notBefore(certificate));
}

QDateTime certificateNotAfter(X509 *certificate)
{
    return dateTimeOf(X509_get0_notAfter(certificate));
}

QString answerDateText(const QDateTime &instant)
{
    return QLocale::c().toString(instant.toUTC(), u"yyyy-MM-dd HH:mm:ss"_qs) + u'Z';
}

CheckResult reportCertificate(const CheckTarget &target, const HandshakeFacts &facts, const QDateTime &now)
{
    X509 *certificate = facts.certificate;
    const QDateTime expiry = certificateNotAfter(certificate);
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

QString answerText(const CheckResult &result)
{
    const QStringList fields { result.hostName, result.issuerText, result.issuedOnText, result.expiresOnText,
        result.daysLeftText, result.validFlag, result.trustedFlag, result.hostMatchFlag };
    QStringList harmless;
    harmless.reserve(fields.size());
    for (const QString &field : fields)
        harmless << harmlessFieldText(field);
    return harmless.join(answerFieldSeparator);
}
