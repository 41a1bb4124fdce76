#pragma once

#include <store/CheckedHost.h>

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>

class TerminalStyle;

inline constexpr QLatin1StringView emptyHistoryText { "No hosts checked yet." };
inline constexpr QLatin1StringView emptyMonitoringText { "No hosts under monitoring." };

// The history as text and JSON: one row per host, most recently checked first, with whether
// the host is under monitoring.
QString historyText(const QList<CheckedHost> &hosts, const TerminalStyle &style);
QJsonArray historyJson(const QList<CheckedHost> &hosts);

// The monitoring list as text and JSON: soonest expiry first, each with its days badge in
// its status colour.
QString monitoringText(const QList<CheckedHost> &hosts, const QDateTime &now, const TerminalStyle &style);
QJsonArray monitoringJson(const QList<CheckedHost> &hosts, const QDateTime &now);
