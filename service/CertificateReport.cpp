#include "CertificateReport.h"

#include "HostMatch.h"
#include "OrphanFunctions.h"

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
        flag(isIssuedForHost(static_cast<X509 *>(certificate.handle()), target.host)),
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
