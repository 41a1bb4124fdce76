#pragma once

#include <service/starttls/UpgradeProtocols.h>

#include <QString>

#include <optional>

inline constexpr quint16 defaultTlsPort = 443;

// The endpoint that a check inspects.
struct CheckTarget
{
    // Lower case; a DNS name in its ASCII (punycode) form without a trailing dot, or an IP
    // address without brackets.
    QString host;
    quint16 port = defaultTlsPort;
    UpgradeProtocol protocol = UpgradeProtocol::None;

    bool isAddress() const;
    // How the answer names the endpoint: "smtp://" and the like when a protocol upgrades to
    // TLS, the host as users read it, "[v6]" for IPv6, and ":port" when the port is not the
    // protocol's standard one (443 for TLS from the first byte), so that checking this text
    // again reaches the same endpoint the same way ("https://" before a port that would
    // otherwise pick a plain-text protocol).
    QString displayName() const;

    friend bool operator==(const CheckTarget &, const CheckTarget &) = default;
};

// Finds host, port and protocol in a text as users type it: a host, "host:port",
// "[v6]:port", a bare IP address, or a whole URL with scheme, user, path, query or fragment.
// A scheme of UpgradeProtocols ("smtp://") names its protocol and, when the text gives no
// port, its standard port. Without a scheme, a standard plain-text port (25, 587, 143...)
// picks its protocol. Any other port, and any other scheme, means TLS from the first byte;
// the port is then 443 unless the text gives one. Nothing when the text names no usable host.
std::optional<CheckTarget> checkTargetFrom(const QString &text);
