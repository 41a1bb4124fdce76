#pragma once

#include <store/CheckedHost.h>
#include <store/LatestCheck.h>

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

// The hosts whose latest check gave no certificate, by name.
using UnansweredHosts = QHash<QString, LatestCheck>;

inline constexpr QLatin1StringView noAnswerSinceCaption { "NO ANSWER SINCE" };

// The monitoring list as text and JSON: soonest expiry first, each with its days badge in
// its status colour, and for a host whose latest check gave no certificate, since when and
// why ("answering", "unanswered_since", "last_error" in JSON).
QString monitoringText(const QList<CheckedHost> &hosts, const UnansweredHosts &unanswered,
    const QDateTime &now, const TerminalStyle &style);
QJsonArray monitoringJson(
    const QList<CheckedHost> &hosts, const UnansweredHosts &unanswered, const QDateTime &now);

// "answering", "unanswered_since" and "last_error" of a host: true, null, null while it
// answers.
void insertAnswering(QJsonObject &object, const CheckedHost &host, const UnansweredHosts &unanswered);
