#pragma once

#include <QDateTime>
#include <QString>

// How long ago an instant was, in the largest calendar unit that fits ("3 days ago",
// "1 month ago", "Just now"). Units are stepped forward from the earlier of the two instants
// in the local calendar and time zone, so a month is a calendar month and a day keeps the
// wall-clock time across a daylight-saving change. An instant after `now` reads like one the
// same distance before it. An invalid instant gives the empty text.
QString timeAgoText(const QDateTime &instant, const QDateTime &now = QDateTime::currentDateTimeUtc());
