#include <service/CheckTarget.h>

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace {

constexpr qsizetype maximumDnsNameLength = 253;

bool isDnsName(const QString &name)
{
    // Labels of letters, digits, hyphens and underscores (used by some real hosts), 1 to 63
    // characters each. Anything else (QUrl also lets "&", "$", "!" and the like through in
    // a host) cannot be looked up and would only reach the resolver as noise.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral(R"([a-z0-9_-]{1,63}(\.[a-z0-9_-]{1,63})*)")));
    return name.size() <= maximumDnsNameLength && form.match(name).hasMatch();
}

std::optional<CheckTarget> targetFromAddress(
    const QHostAddress &address, quint16 port, UpgradeProtocol protocol)
{
    // Zone-scoped IPv6 addresses only make sense on this machine's links.
    if (!address.scopeId().isEmpty())
        return std::nullopt;
    return CheckTarget { address.toString(), port, protocol };
}

// The protocol and port of a parsed text; a port of 0 or less when the text's is unusable.
std::pair<UpgradeProtocol, int> protocolAndPort(const QUrl &url, bool schemeTyped)
{
    if (const auto named = protocolForScheme(url.scheme()); named && schemeTyped)
        return { *named, url.port(defaultPortOf(*named)) };
    const int port = url.port(defaultTlsPort);
    const bool portPicks = !schemeTyped && port > 0 && port <= 0xffff;
    return { portPicks ? protocolForPort(quint16(port)) : UpgradeProtocol::None, port };
}

} // namespace

bool CheckTarget::isAddress() const
{
    return !QHostAddress(host).isNull();
}

QString CheckTarget::displayName() const
{
    const QHostAddress address(host);
    // The readable form of an international name where its TLD allows it, as QUrl shows it.
    const QString readable = address.isNull() ? QUrl::fromAce(host.toLatin1()) : host;
    QString schemePrefix = protocol == UpgradeProtocol::None ? QString() : schemeOf(protocol) + u"://"_qs;
    // TLS from the first byte on a port that would otherwise pick its plain-text protocol.
    if (protocol == UpgradeProtocol::None && protocolForPort(port) != UpgradeProtocol::None)
        schemePrefix = u"https://"_qs;
    const bool bracketed = address.protocol() == QAbstractSocket::IPv6Protocol;
    // A bare IPv6 address is unambiguous on the default port and reads better without
    // brackets, unless a scheme comes before it.
    if (port == defaultPortOf(protocol))
        return schemePrefix + (bracketed && !schemePrefix.isEmpty() ? u'[' + host + u']' : readable);
    const QString portSuffix = u':' + QString::number(port);
    return schemePrefix + (bracketed ? u'[' + host + u']' : readable) + portSuffix;
}

std::optional<CheckTarget> checkTargetFrom(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;

    // "::1" or "2001:db8::1" typed without brackets cannot be read as host:port.
    const QHostAddress bareAddress(trimmed);
    if (bareAddress.protocol() == QAbstractSocket::IPv6Protocol)
        return targetFromAddress(bareAddress, defaultTlsPort, UpgradeProtocol::None);

    const bool schemeTyped = trimmed.contains(u"://"_qs);
    const QString urlText = schemeTyped ? trimmed : u"https://"_qs + trimmed;
    // Tolerant: a blank or a stray "%" in a pasted path must not hide the host, which is
    // checked strictly below.
    const QUrl url(urlText, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    const auto [protocol, port] = protocolAndPort(url, schemeTyped);
    if (port <= 0)
        return std::nullopt;

    // FullyEncoded gives the ASCII form of international names, as DNS and certificates use it.
    QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.endsWith(u'.'))
        host.chop(1);
    const QHostAddress address(host);
    if (!address.isNull())
        return targetFromAddress(address, quint16(port), protocol);
    if (!isDnsName(host))
        return std::nullopt;
    return CheckTarget { host, quint16(port), protocol };
}
