/*
 * Maps each upgrade protocol to its scheme name, standard port and dialogue factory, all from one
 * constant table. Lookups by scheme or by port scan that table first and then the extra names or
 * ports. Lookups by protocol go through entryOf(), which finds no row for None. Each accessor
 * turns that missing row into its None answer: an empty scheme, port 443, or a null dialogue.
 */
#include <service/starttls/UpgradeProtocols.h>

#include <algorithm>
#include <iterator>

namespace {

struct ProtocolEntry
{
    UpgradeProtocol protocol;
    QLatin1StringView scheme;
    quint16 defaultPort;
    std::unique_ptr<UpgradeDialogue> (*dialogue)(const UpgradeContext &);
};

// Each protocol other than None has exactly one row. The scans return the first match, so a scheme
// or port listed twice resolves to the earlier row.
constexpr ProtocolEntry protocols[] {
    { UpgradeProtocol::Smtp, QLatin1StringView("smtp"), 25, smtpDialogue },
    { UpgradeProtocol::Imap, QLatin1StringView("imap"), 143, imapDialogue },
    { UpgradeProtocol::Pop3, QLatin1StringView("pop3"), 110, pop3Dialogue },
    { UpgradeProtocol::Ftp, QLatin1StringView("ftp"), 21, ftpDialogue },
    { UpgradeProtocol::Ldap, QLatin1StringView("ldap"), 389, ldapDialogue },
    { UpgradeProtocol::Xmpp, QLatin1StringView("xmpp"), 5222, xmppDialogue },
    { UpgradeProtocol::Postgres, QLatin1StringView("postgres"), 5432, postgresDialogue },
    { UpgradeProtocol::Mysql, QLatin1StringView("mysql"), 3306, mysqlDialogue },
};

// Second names and ports beside each protocol's own.
constexpr std::pair<QLatin1StringView, UpgradeProtocol> otherSchemes[] {
    { QLatin1StringView("postgresql"), UpgradeProtocol::Postgres },
};
// This table is read only after the default ports, so an entry here can add a port but never
// override one.
constexpr std::pair<quint16, UpgradeProtocol> otherPorts[] {
    { 587, UpgradeProtocol::Smtp }, // submission
};

const ProtocolEntry *entryOf(UpgradeProtocol protocol)
{
    const auto found = std::find_if(std::begin(protocols), std::end(protocols),
        [protocol](const ProtocolEntry &entry) { return entry.protocol == protocol; });
    return found == std::end(protocols) ? nullptr : found;
}

} // namespace

std::optional<UpgradeProtocol> protocolForScheme(QStringView scheme)
{
    for (const ProtocolEntry &entry : protocols) {
        // The comparison ignores case, so "SMTP" and "Smtp" both give Smtp.
        if (scheme.compare(entry.scheme, Qt::CaseInsensitive) == 0)
            return entry.protocol;
    }
    for (const auto &[name, protocol] : otherSchemes) {
        if (scheme.compare(name, Qt::CaseInsensitive) == 0)
            return protocol;
    }
    return std::nullopt;
}

UpgradeProtocol protocolForPort(quint16 port)
{
    for (const ProtocolEntry &entry : protocols) {
        if (entry.defaultPort == port)
            return entry.protocol;
    }
    // For example, 587 matches no default port and is found here as Smtp, while 8080 matches
    // neither table and falls through to None.
    for (const auto &[otherPort, protocol] : otherPorts) {
        if (otherPort == port)
            return protocol;
    }
    return UpgradeProtocol::None;
}

QLatin1StringView schemeOf(UpgradeProtocol protocol)
{
    const ProtocolEntry *entry = entryOf(protocol);
    return entry ? entry->scheme : QLatin1StringView();
}

quint16 defaultPortOf(UpgradeProtocol protocol)
{
    const ProtocolEntry *entry = entryOf(protocol);
    // None means TLS from the first byte, so its port is the HTTPS one.
    return entry ? entry->defaultPort : 443;
}

std::unique_ptr<UpgradeDialogue> upgradeDialogue(UpgradeProtocol protocol, const UpgradeContext &context)
{
    const ProtocolEntry *entry = entryOf(protocol);
    return entry ? entry->dialogue(context) : nullptr;
}
