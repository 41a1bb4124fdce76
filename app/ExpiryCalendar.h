#pragma once

#include <store/CheckedHost.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>

inline constexpr QLatin1StringView calendarEventSummaryPrefix { "Certificate expires: " };

// The monitored hosts' expiries as an iCalendar file (RFC 5545): one event per host at its
// expiry with an alarm two days before, as the reminder comes. Each event's UID is made from
// the host name alone, so that a calendar that imports a newer file moves the event instead
// of adding another. Lines end with CRLF and are folded at 75 octets. `now` is the stamp.
QByteArray expiryCalendar(const QList<CheckedHost> &hosts, const QDateTime &now);
