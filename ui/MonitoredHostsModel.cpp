/*
 * Supplies the monitoring list's rows: the base list model asks hostCount and hostAt for the
 * manager's monitored hosts, and asks hostData for each role, which sends plain fields, the three
 * badge roles and the two no-answer roles to separate helpers. Every value that depends on time
 * (time since the check, days left, no answer since) is computed from m_clock when it is read, so
 * a reload at a later time changes the text though the stored hosts did not change. Removal goes
 * through a MonitoringToggle built from both the manager and the reminders.
 */
#include <ui/MonitoredHostsModel.h>

#include <core/DaysBadge.h>
#include <core/OrphanFunctions.h>
#include <core/VisibleText.h>
#include <monitor/MonitoringToggle.h>
#include <store/SavedHostManager.h>
#include <ui/HostListRoles.h>
#include <ui/timeAgoText.h>

namespace {

// An absent date gives an empty string, so the row then shows only its prefix, e.g. "Expires: "
// with nothing after it.
QString optionalDateText(const std::optional<QDateTime> &date)
{
    return date ? dateToString(*date) : QString();
}

} // namespace

MonitoredHostsModel::MonitoredHostsModel(
    SavedHostManager &hosts, ExpiryReminders &reminders, Clock clock, QObject *parent)
    : HostListModel(hosts, reminders, parent)
    , m_clock(std::move(clock))
{
}

QHash<int, QByteArray> MonitoredHostsModel::roleNames() const
{
    // Qt::DisplayRole is published under the name hostName; every other role a view can read is
    // one of the HostListRole values below.
    return { { Qt::DisplayRole, QByteArrayLiteral("hostName") },
        { HostListRole::CheckedTime, QByteArrayLiteral("checkedTime") },
        { HostListRole::Issuer, QByteArrayLiteral("issuer") },
        { HostListRole::IssuedOn, QByteArrayLiteral("issuedOn") },
        { HostListRole::ExpiresOn, QByteArrayLiteral("expiresOn") },
        { HostListRole::DaysBadge, QByteArrayLiteral("daysBadge") },
        { HostListRole::DaysCaption, QByteArrayLiteral("daysCaption") },
        { HostListRole::ExpiryStatus, QByteArrayLiteral("expiryStatus") },
        { HostListRole::NoAnswerSince, QByteArrayLiteral("noAnswerSince") },
        { HostListRole::NoAnswerReason, QByteArrayLiteral("noAnswerReason") } };
}

qsizetype MonitoredHostsModel::hostCount() const
{
    return m_hosts.monitoredHostCount();
}

CheckedHost MonitoredHostsModel::hostAt(int row) const
{
    return m_hosts.monitoredHostAt(row);
}

void MonitoredHostsModel::removeHost(int row)
{
    // The toggle is built for this call from the shared manager and reminders, and the row is
    // passed unchanged, so it has to index the same order that monitoredHostAt uses.
    MonitoringToggle(m_hosts, m_reminders).removeMonitoredHost(row);
}

QVariant MonitoredHostsModel::badgeData(const CheckedHost &host, int role) const
{
    // A record without an expiry has no badge, no caption and no status.
    const std::optional<QDateTime> expiresOn = host.expiresOn();
    // ExpiryStatus gets an invalid QVariant rather than an empty string, so a reader can tell "no
    // status" from a status value, while the two text roles get empty text.
    if (!expiresOn)
        return role == HostListRole::ExpiryStatus ? QVariant() : QVariant(QString());
    // The badge is worked out against the clock's current time on every read and is never cached.
    const DaysBadge badge = daysBadge(*expiresOn, m_clock());
    switch (role) {
    case HostListRole::DaysBadge:
        return badge.text;
    case HostListRole::DaysCaption:
        return badge.caption;
    // Only ExpiryStatus reaches here, because hostData forwards just the three badge roles; the
    // status is handed out as an int.
    default:
        return int(badge.status);
    }
}

QVariant MonitoredHostsModel::noAnswerData(const CheckedHost &host, int role) const
{
    const auto latest = m_hosts.latestChecks().latestCheck(host.hostName()).value;
    // A host with no latest check, or whose latest check answered, gives empty text for both
    // no-answer roles.
    if (!latest || latest->isAnswering())
        return QString();
    if (role == HostListRole::NoAnswerReason)
        return latest->lastError;
    // Only NoAnswerSince reaches this line: the text is the prefix followed by the relative time
    // of unansweredSince at the clock's now.
    return noAnswerSincePrefix + timeAgoText(*latest->unansweredSince, m_clock());
}

QVariant MonitoredHostsModel::hostData(const CheckedHost &host, int role) const
{
    switch (role) {
    case HostListRole::CheckedTime: {
        const std::optional<QDateTime> lastChecked = host.lastChecked();
        // A host that was never checked shows no time at all rather than a placeholder.
        return lastChecked ? timeAgoText(*lastChecked, m_clock()) : QString();
    }
    case HostListRole::Issuer:
        // Layout controls in the issuer are made visible instead of being applied, and a missing
        // issuer becomes an empty string.
        return withLayoutControlsShown(host.issuer().value_or(QString()));
    case HostListRole::IssuedOn:
        return issuedPrefix + optionalDateText(host.issuedOn());
    case HostListRole::ExpiresOn:
        return expiresPrefix + optionalDateText(host.expiresOn());
    case HostListRole::DaysBadge:
    case HostListRole::DaysCaption:
    case HostListRole::ExpiryStatus:
        return badgeData(host, role);
    case HostListRole::NoAnswerSince:
    case HostListRole::NoAnswerReason:
        return noAnswerData(host, role);
    default:
        // Any role not listed here gives an invalid QVariant.
        return {};
    }
}
