#include <ui/CheckedHostsModel.h>

#include <monitor/MonitoringToggle.h>
#include <store/SavedHostManager.h>
#include <ui/HostListRoles.h>

CheckedHostsModel::CheckedHostsModel(SavedHostManager &hosts, ExpiryReminders &reminders, QObject *parent)
    : HostListModel(hosts, reminders, parent)
{
}

QHash<int, QByteArray> CheckedHostsModel::roleNames() const
{
    return { { Qt::DisplayRole, QByteArrayLiteral("hostName") },
        { HostListRole::Monitored, QByteArrayLiteral("monitored") } };
}

qsizetype CheckedHostsModel::hostCount() const
{
    return m_hosts.checkedHostCount();
}

CheckedHost CheckedHostsModel::hostAt(int row) const
{
    return m_hosts.checkedHostAt(row);
}

void CheckedHostsModel::removeHost(int row)
{
    MonitoringToggle(m_hosts, m_reminders).removeCheckedHost(row);
}

QVariant CheckedHostsModel::hostData(const CheckedHost &host, int role) const
{
    // There is one record per host name, so its own flag answers what a look-up of the
    // name would, without another query.
    if (role == HostListRole::Monitored)
        return host.isMonitoring();
    return {};
}
