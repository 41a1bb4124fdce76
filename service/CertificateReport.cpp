#include "CertificateReport.h"

#include "OrphanFunctions.h"

#include <QHostAddress>
#include <QLocale>

#include <algorithm>

namespace {

QString flag(bool passes)
{
    return passes ? u"1"_qs : u"0"_qs;
}

QString firstNonEmpty(const QStringList &values)
{
    const auto found
        = std::find_if(values.begin(), values.end(), [](const QString &v) { return !v.isEmpty(); });
    return found == values.end() ? QString() : *found;
}

QString issuerName(const QSslCertificate &certificate)
{
    const QString organization = firstNonEmpty(certificate.issuerInfo(QSslCertificate::Organization));
    return organization.isEmpty() ? firstNonEmpty(certificate.issuerInfo(QSslCertificate::CommonName))
                                  : organization;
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

bool isIssuedForHost(const QSslCertificate &certificate, const QString &host)
{
    const auto names = certificate.subjectAlternativeNames();
    const QHostAddress address(host);
    if (!address.isNull()) {
        const QStringList addresses = names.values(QSsl::IpAddressEntry);
        return std::any_of(addresses.begin(), addresses.end(),
            [&address](const QString &entry) { return QHostAddress(entry).isEqual(address); });
    }
    const QString name = withoutTrailingDot(host.toLower());
    const QStringList dnsNames = names.values(QSsl::DnsEntry);
    return std::any_of(dnsNames.begin(), dnsNames.end(),
        [&name](const QString &pattern) { return dnsNameCovers(pattern, name); });
}

QString answerDateText(const QDateTime &instant)
{
    return QLocale::c().toString(instant.toUTC(), u"yyyy-MM-dd HH:mm:ss"_qs) + u'Z';
}

CheckResult reportCertificate(const CheckTarget &target, const HandshakeFacts &facts, const QDateTime &now)
{
    const QSslCertificate &certificate = facts.certificate;
    const QDateTime expiry = certificate.expiryDate();
    return CheckResult {
        target.displayName(),
        issuerName(certificate),
        answerDateText(certificate.effectiveDate()),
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
