#include <service/CertificateReport.h>

#include <core/OrphanFunctions.h>
#include <service/HostMatch.h>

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
