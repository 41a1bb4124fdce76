#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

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

// dateToString for many instants: the user's time zone and locale are read once, when it is
// made, where each dateToString reads them again (the zone from the disk). Made for one list.
class LocalDateFormatter
{
public:
    LocalDateFormatter();
    QString text(const QDateTime &instant) const;

private:
    QTimeZone m_zone;
    QLocale m_locale;
};

// Whole days from now until the instant, rounded toward minus infinity: 36 hours ahead
// gives 1, one second ahead 0, one second ago -1.
qint64 daysUntil(const QDateTime &instant, const QDateTime &now = QDateTime::currentDateTimeUtc());
