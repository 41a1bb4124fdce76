#pragma once

#include <service/starttls/UpgradeDialogue.h>

#include <QLatin1StringView>
#include <QStringView>

#include <memory>
#include <optional>

// How a check reaches TLS: from the first byte, or through a protocol that speaks plain
// text first and then upgrades the same connection.
enum class UpgradeProtocol {
    None, // TLS from the first byte
    Smtp,
    Imap,
    Pop3,
    Ftp,
    Ldap,
    Xmpp,
    Postgres,
    Mysql,
};

// The protocol that a scheme names ("smtp", "postgresql"); nothing for any other scheme.
std::optional<UpgradeProtocol> protocolForScheme(QStringView scheme);
// The protocol that a standard plain-text port picks when no scheme names one; None for
// every other port.
UpgradeProtocol protocolForPort(quint16 port);
// The scheme by which answers name the protocol; empty for None.
QLatin1StringView schemeOf(UpgradeProtocol protocol);
// The protocol's standard port; 443 for None.
quint16 defaultPortOf(UpgradeProtocol protocol);
// A new dialogue for the protocol's upgrade; null for None.
std::unique_ptr<UpgradeDialogue> upgradeDialogue(UpgradeProtocol protocol, const UpgradeContext &context);
