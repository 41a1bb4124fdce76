#include <core/HostIdentity.h>

#include <core/ServiceRequests.h>

#include <QRegularExpression>
#include <QUrl>

#include <array>

namespace {

constexpr qsizetype maximumDnsNameLength = 253;
// Scheme, brackets, port and the readable form of a name fit well within this; a longer text
// is refused before any parsing.
constexpr qsizetype maximumIdentityLength = 1024;
constexpr int defaultTlsPort = 443;

bool isStartTlsProtocol(const QString &scheme)
{
    return std::find(std::cbegin(upgradeProtocolSchemes), std::cend(upgradeProtocolSchemes), scheme)
        != std::cend(upgradeProtocolSchemes);
}

bool isPlainTextProtocolPort(int port)
{
    return std::find(std::cbegin(plainTextProtocolPorts), std::cend(plainTextProtocolPorts), port)
        != std::cend(plainTextProtocolPorts);
}

bool isDnsName(const QString &asciiName)
{
    // Labels of letters, digits, hyphens and underscores (some real hosts have them), 1 to 63
    // characters each; the IDNA conversion before has refused hyphens at either end.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral(R"([a-z0-9_-]{1,63}(\.[a-z0-9_-]{1,63})*)")));
    return asciiName.size() <= maximumDnsNameLength && form.match(asciiName).hasMatch();
}

bool isIpv4Address(const QString &host)
{
    // QUrl has already written any IPv4 form ("127.1", "0x7f.0.0.1") as four decimal parts.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})")));
    return form.match(host).hasMatch();
}

// The URL that the text is as an address: "https://" unless it names its protocol.
std::optional<QUrl> urlOf(const QString &text, QString &protocol)
{
    QString rest = text;
    const qsizetype schemeEnd = text.indexOf(u"://"_qs);
    if (schemeEnd >= 0) {
        protocol = text.left(schemeEnd).toLower();
        if (protocol != u"https"_qs && !isStartTlsProtocol(protocol))
            return std::nullopt;
        rest = text.mid(schemeEnd + 3);
    }
    // Only host and port: no user, path, query or fragment may hide behind the host.
    static const QString notInAnIdentity = u"/?#@\\"_qs;
    if (std::any_of(rest.cbegin(), rest.cend(), [](QChar c) { return notInAnIdentity.contains(c); }))
        return std::nullopt;
    // "::1" without brackets cannot be read as host and port.
    if (rest.count(u':') > 1 && !rest.startsWith(u'['))
        rest = u'[' + rest + u']';
    const QUrl url(u"https://"_qs + rest, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

std::optional<QString> canonicalHostIdentity(const QString &text)
{
    if (text.isEmpty() || text.size() > maximumIdentityLength || text.endsWith(u':'))
        return std::nullopt;
    QString protocol;
    const auto url = urlOf(text, protocol);
    if (!url)
        return std::nullopt;
    const int port = url->port();
    if (port == 0)
        return std::nullopt;

    // FullyEncoded: the ASCII form of an international name, as DNS and certificates use it.
    QString host = url->host(QUrl::FullyEncoded).toLower();
    if (host.endsWith(u'.'))
        host.chop(1);
    const bool ipv6 = host.contains(u':');
    if (ipv6 && host.contains(u'%')) // zone-scoped: only meaningful on this machine's links
        return std::nullopt;
    if (!ipv6 && !isIpv4Address(host)) {
        if (!isDnsName(host))
            return std::nullopt;
        host = QUrl::fromAce(host.toLatin1());
    }

    // "https://" names an endpoint only where the service writes it: TLS from the first byte
    // on a port that would otherwise pick its plain-text protocol. Elsewhere it is a URL.
    if (protocol == u"https"_qs && !isPlainTextProtocolPort(port))
        return std::nullopt;
    const bool showPort = port > 0 && (!protocol.isEmpty() || port != defaultTlsPort);
    QString identity = protocol.isEmpty() ? QString() : protocol + u"://"_qs;
    identity += ipv6 && (showPort || !protocol.isEmpty()) ? u'[' + host + u']' : host;
    if (showPort)
        identity += u':' + QString::number(port);
    return identity;
}

bool isSameHostIdentity(const QString &left, const QString &right)
{
    if (left == right)
        return true;
    const auto canonicalLeft = canonicalHostIdentity(left);
    return canonicalLeft && canonicalLeft == canonicalHostIdentity(right);
}
