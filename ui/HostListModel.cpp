/*
 * Serves the store's hosts to Qt views as a flat list. Rows and values come from the subclass's
 * hostCount, hostAt and hostData at each request, and only the row count is cached. rowCount fills
 * that cache lazily. removeRows and reload refresh or clear it inside the matching begin/end
 * notifications, so views always see a count that agrees with the store.
 */
#include <ui/HostListModel.h>

#include <core/VisibleText.h>
#include <store/SavedHostManager.h>
#include <ui/UiLogging.h>

HostListModel::HostListModel(SavedHostManager &hosts, ExpiryReminders &reminders, QObject *parent)
    : QAbstractListModel(parent)
    , m_hosts(hosts)
    , m_reminders(reminders)
{
}

int HostListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // The cache is empty after construction and after reload(); the next call then reads the store
    // once.
    if (!m_rowCount)
        m_rowCount = int(hostCount());
    return *m_rowCount;
}

QVariant HostListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CheckedHost host = hostAt(index.row());
    // A null host gives an invalid QVariant for every role.
    if (host.isNull())
        return {};
    // Layout controls in a name are shown, not applied.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return withLayoutControlsShown(host.hostName());
    return hostData(host, role);
}

QMap<int, QVariant> HostListModel::itemData(const QModelIndex &index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CheckedHost host = hostAt(index.row());
    if (host.isNull())
        return {};
    QMap<int, QVariant> values;
    const QList<int> roles = roleNames().keys();
    for (int role : roles)
        values.insert(role,
            role == Qt::DisplayRole ? QVariant(withLayoutControlsShown(host.hostName()))
                                    : hostData(host, role));
    return values;
}

bool HostListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // Checked against the cached count. With 3 rows, row 2 count 1 passes, while row 2 count 2
    // fails because 4 > 3.
    if (parent.isValid() || row < 0 || count < 1 || row + count > rowCount())
        return false;
    // One at a time: each removal acts on the store's order as it is then.
    for (int removed = 0; removed < count; ++removed) {
        const int before = rowCount();
        beginRemoveRows({}, row, row);
        removeHost(row);
        m_rowCount = int(hostCount());
        endRemoveRows();
        // If the store did not shrink by exactly one, the views have already dropped a row that
        // still exists. A full reset brings them back in line, and the rest of the removal is
        // abandoned.
        if (*m_rowCount != before - 1) {
            qCWarning(lcUi) << "the store kept row" << row << "of" << before << "; reloading";
            reload();
            return false;
        }
    }
    return true;
}

void HostListModel::reload()
{
    beginResetModel();
    m_rowCount.reset();
    endResetModel();
}
