/*
 * Builds request URLs for the check and information pages services from a base URL, a fixed path
 * and one percent-encoded query value.
 */
#include <core/ServiceRequests.h>

QString checkServiceBaseUrl()
{
    return u"https://localhost:8443"_qs;
}

QString infoPagesBaseUrl()
{
    return checkServiceBaseUrl();
}

QString encodeQueryValue(const QString &text)
{
    // ':' and '/' stay unencoded, so a host with a scheme or port reaches the service as typed.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral(":/")));
}

QUrl checkRequestUrl(const QString &host, CheckKind kind, const QString &baseUrl)
{
    QString text = baseUrl + checkServicePath + u"?host="_qs + encodeQueryValue(host);
    if (kind == CheckKind::AutomaticRecheck)
        text += u"&action=auto"_qs;
    return QUrl(text, QUrl::StrictMode);
}

QUrl infoPageUrl(const QString &pageTitle, const QString &baseUrl)
{
    return QUrl(baseUrl + infoPagesPath + u"?page="_qs + encodeQueryValue(pageTitle), QUrl::StrictMode);
}
