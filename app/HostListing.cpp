/*
 * Renders the history and monitoring lists as terminal text and as JSON, keeping the order of the
 * list it is given. The text forms pad host names to a shared width from widestHostName, measured
 * after escaping for the terminal, and colour the output through TerminalStyle. The JSON forms
 * carry the same facts with dates as UTC ISO 8601 strings or null. The days badge comes from
 * daysBadge against the caller's `now`, and details on unanswered hosts are looked up by host name
 * in the UnansweredHosts map.
 */
#include <app/HostListing.h>

#include <app/TerminalStyle.h>
#include <core/DaysBadge.h>
#include <core/OrphanFunctions.h>

#include <QJsonObject>

#include <algorithm>

namespace {

const QString monitoredMark = u"monitored"_qs;
const QString missing = u"-"_qs;
// Badges are right-justified to this width so that the name column lines up across rows.
constexpr qsizetype badgeWidth = 7; // "EXPIRED"
// Names are padded to the widest of the list up to this width; a longer name pushes only its
// own row's columns, not every row of the list.
constexpr qsizetype widestPaddedHostName = 48;

QString displayDate(const LocalDateFormatter &dates, const std::optional<QDateTime> &instant)
{
    // An absent date shows as "-".
    return instant ? dates.text(*instant) : missing;
}

QJsonValue jsonDate(const std::optional<QDateTime> &instant)
{
    // An absent date becomes JSON null; a present one is converted to UTC first, so every file
    // states its dates in one zone.
    return instant ? QJsonValue(instant->toUTC().toString(Qt::ISODate)) : QJsonValue();
}

QString shownHostName(const CheckedHost &host)
{
    // Widths are measured on this escaped form, so the padding matches what the terminal actually
    // prints.
    return escapedForTerminal(host.hostName());
}

qsizetype widestHostName(const QList<CheckedHost> &hosts)
{
    qsizetype widest = 0;
    for (const CheckedHost &host : hosts)
        widest = std::max(widest, shownHostName(host).size());
    // For example, with names of 10 and 60 characters the width is 48: the short name is padded to
    // 48, and only the long name's row is pushed wider.
    return std::min(widest, widestPaddedHostName);
}

QString statusName(ExpiryCategory status)
{
    switch (status) {
    case ExpiryCategory::Expired:
        return u"expired"_qs;
    case ExpiryCategory::ExpiringSoon:
        return u"expiringSoon"_qs;
    case ExpiryCategory::Safe:
        return u"safe"_qs;
    }
    // Reached only for a value outside the three named categories, and gives an empty name.
    return {};
}

// A monitored host has an expiry; one that lacks it is shown without a badge.
std::optional<DaysBadge> badgeOf(const CheckedHost &host, const QDateTime &now)
{
    const auto expiresOn = host.expiresOn();
    if (!expiresOn)
        return std::nullopt;
    return daysBadge(*expiresOn, now);
}

} // namespace

QString historyText(const QList<CheckedHost> &hosts, const TerminalStyle &style)
{
    if (hosts.isEmpty())
        return emptyHistoryText + u'\n';
    const qsizetype hostWidth = widestHostName(hosts);
    const LocalDateFormatter dates;
    QString text;
    for (const CheckedHost &host : hosts) {
        // Styling is applied after padding, so any style codes do not count towards the column
        // width.
        QString row = style.bold(shownHostName(host).leftJustified(hostWidth)) + u"  "_qs
            + displayDate(dates, host.lastChecked());
        if (host.isMonitoring())
            row += u"  "_qs + monitoredMark;
        text += row + u'\n';
    }
    return text;
}

QJsonArray historyJson(const QList<CheckedHost> &hosts)
{
    QJsonArray array;
    for (const CheckedHost &host : hosts)
        array.append(QJsonObject { { u"host"_qs, host.hostName() },
            { u"lastChecked"_qs, jsonDate(host.lastChecked()) }, { u"monitored"_qs, host.isMonitoring() } });
    return array;
}

void insertAnswering(QJsonObject &object, const CheckedHost &host, const UnansweredHosts &unanswered)
{
    const auto found = unanswered.constFind(host.hostName());
    // A host is answering exactly when it has no entry in the unanswered map.
    const bool answering = found == unanswered.cend();
    object.insert(u"answering"_qs, answering);
    object.insert(u"unanswered_since"_qs, answering ? QJsonValue() : jsonDate(found->unansweredSince));
    object.insert(u"last_error"_qs, answering ? QJsonValue() : QJsonValue(found->lastError));
}

QString monitoringText(const QList<CheckedHost> &hosts, const UnansweredHosts &unanswered,
    const QDateTime &now, const TerminalStyle &style)
{
    if (hosts.isEmpty())
        return emptyMonitoringText + u'\n';
    const qsizetype hostWidth = widestHostName(hosts);
    const LocalDateFormatter dates;
    QString text;
    for (const CheckedHost &host : hosts) {
        const auto badge = badgeOf(host, now);
        // A host without an expiry shows an uncoloured "-" in the badge column.
        const QString badgeText = (badge ? badge->text : missing).rightJustified(badgeWidth);
        const QString name = shownHostName(host).leftJustified(hostWidth);
        text += (badge ? style.badge(badgeText, badge->color) : badgeText) + u"  "_qs
            + (badge ? style.coloured(name, badge->color) : name) + u"  "_qs
            + escapedForTerminal(host.issuer().value_or(missing)) + u"  "_qs
            + displayDate(dates, host.issuedOn()) + u" to "_qs + displayDate(dates, host.expiresOn())
            + u"  checked "_qs + displayDate(dates, host.lastChecked());
        // Only a host whose latest check gave no certificate gets this tail, coloured like an
        // expired badge so that it stands out.
        const auto found = unanswered.constFind(host.hostName());
        if (found != unanswered.cend())
            text += u"  "_qs
                + style.coloured(noAnswerSinceCaption + u' ' + displayDate(dates, found->unansweredSince)
                        + u": "_qs + escapedForTerminal(found->lastError),
                    expiryCategoryColor(ExpiryCategory::Expired));
        text += u'\n';
    }
    return text;
}

QJsonArray monitoringJson(
    const QList<CheckedHost> &hosts, const UnansweredHosts &unanswered, const QDateTime &now)
{
    QJsonArray array;
    for (const CheckedHost &host : hosts) {
        QJsonObject object { { u"host"_qs, host.hostName() },
            { u"issuer"_qs, host.issuer() ? QJsonValue(*host.issuer()) : QJsonValue() },
            { u"issuedOn"_qs, jsonDate(host.issuedOn()) }, { u"expiresOn"_qs, jsonDate(host.expiresOn()) },
            { u"lastChecked"_qs, jsonDate(host.lastChecked()) } };
        // Without an expiry, "daysLeft" and "status" are left out of the object, not set to null.
        if (const auto badge = badgeOf(host, now)) {
            object.insert(u"daysLeft"_qs, badge->text);
            object.insert(u"status"_qs, statusName(badge->status));
        }
        insertAnswering(object, host, unanswered);
        array.append(object);
    }
    return array;
}
