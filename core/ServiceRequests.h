#pragma once

#include <QString>
#include <QUrl>

// Requests to the check service and the information pages service.

inline constexpr QLatin1StringView checkServicePath { "/kestrave/app/checker.php" };
inline constexpr QLatin1StringView infoPagesPath { "/kestrave/app/app_info.php" };

// Schemes by which a host text names a protocol that the check service reaches TLS through
// ("smtp://mail.example.org:587"); its answers keep the scheme in the host's name.
inline constexpr QLatin1StringView upgradeProtocolSchemes[] { QLatin1StringView("smtp"),
    QLatin1StringView("imap"), QLatin1StringView("pop3"), QLatin1StringView("ftp"), QLatin1StringView("ldap"),
    QLatin1StringView("xmpp"), QLatin1StringView("postgres"), QLatin1StringView("postgresql"),
    QLatin1StringView("mysql") };

// Ports on which a host without a scheme is checked through its plain-text protocol; TLS from
// the first byte on one of them is written "https://host:port" to say so.
inline constexpr int plainTextProtocolPorts[] { 21, 25, 110, 143, 389, 587, 3306, 5222, 5432 };

enum class CheckKind {
    UserCheck,
    AutomaticRecheck, // the background re-check of monitored hosts: adds "&action=auto"
};

// The built-in base URLs: the stand-in service on loopback. A process uses those of its
// ServiceSettings, which fall back to these.
QString checkServiceBaseUrl();
QString infoPagesBaseUrl();

// Puts a text into a query value without letting it change the URL's structure: ASCII
// letters, digits and "-._~:/" stay as typed, every other byte of the UTF-8 form becomes
// %XX. So ordinary host texts, with a scheme, a port or a path, are sent exactly as typed,
// while "&", "#", "%", blanks and the like can no longer add parameters or cut the query.
QString encodeQueryValue(const QString &text);

// base + "/kestrave/app/checker.php?host=" + host [+ "&action=auto"]
QUrl checkRequestUrl(const QString &host, CheckKind kind, const QString &baseUrl = checkServiceBaseUrl());

// base + "/kestrave/app/app_info.php?page=" + page title
QUrl infoPageUrl(const QString &pageTitle, const QString &baseUrl = infoPagesBaseUrl());
