#include <ui/MonitoredHostsModel.h>

#include <core/DaysBadge.h>
#include <core/OrphanFunctions.h>
#include <monitor/MonitoringToggle.h>
#include <store/SavedHostManager.h>
#include <ui/HostListRoles.h>
#include <ui/timeAgoText.h>

namespace {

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
    return { { Qt::DisplayRole, QByteArrayLiteral("hostName") },
        { HostListRole::CheckedTime, QByteArrayLiteral("checkedTime") },
        { HostListRole::Issuer, QByteArrayLiteral("issuer") },
        { HostListRole::IssuedOn, QByteArrayLiteral("issuedOn") },
        { HostListRole::ExpiresOn, QByteArrayLiteral("expiresOn") },
        { HostListRole::DaysBadge, QByteArrayLiteral("daysBadge") },
        { HostListRole::ExpiryStatus, QByteArrayLiteral("expiryStatus") } };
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
    MonitoringToggle(m_hosts, m_reminders).removeMonitoredHost(row);
}

QVariant MonitoredHostsModel::hostData(const CheckedHost &host, int role) const
{
    switch (role) {
    case HostListRole::CheckedTime: {
        const std::optional<QDateTime> lastChecked = host.lastChecked();
        return lastChecked ? timeAgoText(*lastChecked, m_clock()) : QString();
    }
    case HostListRole::Issuer:
        return host.issuer().value_or(QString());
    case HostListRole::IssuedOn:
        return issuedPrefix + optionalDateText(host.issuedOn());
    case HostListRole::ExpiresOn:
        return expiresPrefix + optionalDateText(host.expiresOn());
    case HostListRole::DaysBadge:
    case HostListRole::ExpiryStatus: {
        // A record without an expiry has no badge and no status.
        const std::optional<QDateTime> expiresOn = host.expiresOn();
        if (!expiresOn)
            return role == HostListRole::DaysBadge ? QVariant(QString()) : QVariant();
        const DaysBadge badge = daysBadge(*expiresOn, m_clock());
        return role == HostListRole::DaysBadge ? QVariant(badge.text) : QVariant(int(badge.status));
    }
    default:
        return {};
    }
}
