#include <app/ExpiryCalendar.h>

#include <monitor/ExpiryReminders.h>

#include <QUuid>

namespace {

// Names this program's events; with the host name it makes the event's UID.
const QUuid eventNamespace(u"6f1b7c2e-5a0d-4c8e-9b3f-2d7e4a1c9f60"_qs);
constexpr qsizetype maximumLineOctets = 75;
constexpr qint64 secondsPerDay = 86400;
// The alarm comes when the reminder does, in whole days as calendars show it.
static_assert(reminderLeadTime.count() % secondsPerDay == 0);

QByteArray utcStamp(const QDateTime &date)
{
    return date.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_qs).toLatin1();
}

// A TEXT value: backslash, semicolon, comma and line breaks escaped; other control characters
// are not allowed in the format and are left out.
QByteArray escapedText(const QString &text)
{
    QString escaped;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\' || c == u';' || c == u',')
            escaped += u'\\' + QString(c);
        else if (c == u'\r' && text.mid(i + 1, 1) == u"\n")
            continue;
        else if (c == u'\n' || c == u'\r')
            escaped += u"\\n"_qs;
        else if (c.category() != QChar::Other_Control || c == u'\t')
            escaped += c;
    }
    return escaped.toUtf8();
}

// Cuts a content line into lines of at most 75 octets, each continuation starting with a
// space, never inside a UTF-8 sequence.
QByteArray folded(const QByteArray &line)
{
    QByteArray out;
    qsizetype start = 0;
    qsizetype room = maximumLineOctets;
    while (line.size() - start > room) {
        qsizetype cut = start + room;
        while ((uchar(line[cut]) & 0xC0) == 0x80)
            --cut;
        out += line.mid(start, cut - start) + "\r\n ";
        start = cut;
        room = maximumLineOctets - 1;
    }
    return out + line.mid(start) + "\r\n";
}

QByteArray eventUid(const QString &hostName)
{
    return QUuid::createUuidV5(eventNamespace, hostName).toByteArray(QUuid::WithoutBraces) + "@kestrave";
}

// The file may be read on a machine in another time zone: dates in it say their zone.
QString utcText(const QDateTime &date)
{
    return date.toUTC().toString(u"yyyy-MM-dd HH:mm:ss 'UTC'"_qs);
}

QString descriptionOf(const CheckedHost &host)
{
    QString text = u"Issuer: "_qs + host.issuer().value_or(QString());
    if (const auto issuedOn = host.issuedOn())
        text += u"\nIssued on: "_qs + utcText(*issuedOn);
    return text + u"\nExpires on: "_qs + utcText(*host.expiresOn());
}

QByteArray eventOf(const CheckedHost &host, const QByteArray &stamp)
{
    const QString reminder = reminderBodyPrefix + host.hostName() + reminderBodySuffix;
    const QList<QByteArray> lines {
        "BEGIN:VEVENT",
        "UID:" + eventUid(host.hostName()),
        "DTSTAMP:" + stamp,
        "DTSTART:" + utcStamp(*host.expiresOn()),
        "SUMMARY:" + escapedText(calendarEventSummaryPrefix + host.hostName()),
        "DESCRIPTION:" + escapedText(descriptionOf(host)),
        "TRANSP:TRANSPARENT",
        "BEGIN:VALARM",
        "ACTION:DISPLAY",
        "TRIGGER:-P" + QByteArray::number(reminderLeadTime.count() / secondsPerDay) + "D",
        "DESCRIPTION:" + escapedText(reminder),
        "END:VALARM",
        "END:VEVENT",
    };
    QByteArray text;
    for (const QByteArray &line : lines)
        text += folded(line);
    return text;
}

} // namespace

QByteArray expiryCalendar(const QList<CheckedHost> &hosts, const QDateTime &now)
{
    const QByteArray stamp = utcStamp(now);
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Kestrave//Kestrave//EN\r\n"
                      "CALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\n";
    for (const CheckedHost &host : hosts) {
        // Every monitored host has its expiry; a record without one has no date to show.
        if (host.expiresOn())
            text += eventOf(host, stamp);
    }
    return text + "END:VCALENDAR\r\n";
}
