#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

inline constexpr QLatin1StringView dateConversionFailedMessage {
    "ERROR: Date conversion failed due to mismatched format."
};

// Converts the service's date text, "yyyy-MM-dd HH:mm:ss" followed at once by "Z" or a
// "+hh:mm"/"-hh:mm" offset, to the instant it names. Only that exact form is accepted,
// whatever the user's language, region or clock settings; anything else logs
// dateConversionFailedMessage and gives no instant.
std::optional<QDateTime> stringToDate(const QString &text);

// The instant in the user's time zone and locale as "yyyy-MM-dd HH:mm:ss", zone not shown.
QString dateToString(const QDateTime &instant);

// Whole days from now until the instant, rounded toward minus infinity: 36 hours ahead
// gives 1, one second ahead 0, one second ago -1.
qint64 daysUntil(const QDateTime &instant, const QDateTime &now = QDateTime::currentDateTimeUtc());
