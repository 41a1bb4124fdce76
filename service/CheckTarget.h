#pragma once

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

    bool isAddress() const;
    // How the answer names the endpoint: the host as users read it, "[v6]" for IPv6, and
    // ":port" when the port is not 443, so that checking this text again reaches the same
    // endpoint.
    QString displayName() const;

    friend bool operator==(const CheckTarget &, const CheckTarget &) = default;
};

// Finds host and port in a text as users type it: a host, "host:port", "[v6]:port", a bare
// IP address, or a whole URL with scheme, user, path, query or fragment. The port is 443
// unless the text gives one, whatever the scheme. Nothing when the text names no usable host.
std::optional<CheckTarget> checkTargetFrom(const QString &text);
