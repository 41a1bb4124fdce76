/*
 * Converts between the check service's date text and instants, and formats instants for display in
 * the user's zone and locale. stringToDate runs the strict parser and only adds a log line when it
 * refuses. dateToString makes a one-off LocalDateFormatter, which reads the system zone and locale
 * once when made and reuses them for each text call. daysUntil counts whole days by flooring.
 */
#include <core/OrphanFunctions.h>

#include <core/CoreLogging.h>

#include <QRegularExpression>

#include <cmath>

namespace {

std::optional<QDateTime> parseServiceDate(const QString &text)
{
    // [0-9] rather than \d: \d would also accept digits of other scripts.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(QStringLiteral(
        R"(([0-9]{4})-([0-9]{2})-([0-9]{2}) ([0-9]{2}):([0-9]{2}):([0-9]{2})(Z|([+-])([0-9]{2}):([0-9]{2})))")));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;

    // Each captured group holds only ASCII digits, so toInt cannot fail; groups 9 and 10 are read
    // only when group 7 is an offset, not "Z".
    const auto number = [&match](int group) { return match.capturedView(group).toInt(); };
    // QDate refuses impossible days such as month 13 or February 30, and the hour, minute and
    // second limits are checked by hand.
    const QDate date(number(1), number(2), number(3));
    if (!date.isValid() || number(4) > 23 || number(5) > 59 || number(6) > 59)
        return std::nullopt;

    int offsetSeconds = 0;
    if (match.capturedView(7) != u"Z") {
        if (number(9) > 23 || number(10) > 59)
            return std::nullopt;
        // "+05:30" gives (5 * 60 + 30) * 60 = 19800 seconds, so a wall time of 12:00:00 becomes
        // 06:30:00 UTC.
        offsetSeconds = (number(9) * 60 + number(10)) * 60;
        if (match.capturedView(8) == u"-")
            offsetSeconds = -offsetSeconds;
    }
    // The wall time minus its offset is the UTC instant.
    return QDateTime(date, QTime(number(4), number(5), number(6)), Qt::UTC).addSecs(-offsetSeconds);
}

} // namespace

std::optional<QDateTime> stringToDate(const QString &text)
{
    auto instant = parseServiceDate(text);
    if (!instant)
        qCWarning(lcCore).noquote() << dateConversionFailedMessage;
    return instant;
}

QString dateToString(const QDateTime &instant)
{
    return LocalDateFormatter().text(instant);
}

LocalDateFormatter::LocalDateFormatter()
    : m_zone(QTimeZone::systemTimeZone())
    , m_locale(QLocale::system())
{
}

QString LocalDateFormatter::text(const QDateTime &instant) const
{
    static const QString pattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The wall-clock time as a UTC value: formatting it needs no zone at all.
    const QDateTime wallClock
        = m_zone.isValid() ? instant.toUTC().addSecs(m_zone.offsetFromUtc(instant)) : instant.toLocalTime();
    // wallClock already has the zone's offset for that very instant added, daylight saving
    // included, or is Qt's local time when the system zone is invalid.
    return m_locale.toString(wallClock, pattern);
}

qint64 daysUntil(const QDateTime &instant, const QDateTime &now)
{
    const double seconds = double(now.msecsTo(instant)) / 1000.0;
    // Flooring, not truncation: one second ago is -1 / 86400 of a day, which floors to -1, where
    // truncation would give 0.
    return qint64(std::floor(seconds / 86400.0));
}
