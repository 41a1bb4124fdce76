#include "MonitoredHostDelegate.h"

#include "CheckVerdict.h"
#include "CustomCellForMonitoringHosts.h"
#include "HostListRoles.h"
#include "Theme.h"
#include "View.h"

MonitoredHostDelegate::MonitoredHostDelegate(const ListTouchInput *touch, QObject *parent)
    : MonitoredHostDelegate(new CustomCellForMonitoringHosts, touch, parent)
{
}

MonitoredHostDelegate::MonitoredHostDelegate(
    CustomCellForMonitoringHosts *cell, const ListTouchInput *touch, QObject *parent)
    : HostRowDelegate(cell, touch, parent)
    , m_cell(cell)
    , m_hostColor(textColor(cell->host))
    , m_captionColor(textColor(cell->daysToExpiryLabel))
    , m_badgeColor(backgroundColor(cell->daysToExpiry))
{
    setTextColor(m_cell->daysToExpiry, Qt::white);
}

CustomCellForMonitoringHosts &MonitoredHostDelegate::filledCell(const QModelIndex &index, int width) const
{
    filledForm(index, width);
    return *m_cell;
}

void MonitoredHostDelegate::fill(const QModelIndex &index) const
{
    m_cell->host->setText(index.data().toString());
    m_cell->checkedTime->setText(index.data(HostListRole::CheckedTime).toString());
    m_cell->issuerName->setText(index.data(HostListRole::Issuer).toString());
    m_cell->issuedOn->setText(index.data(HostListRole::IssuedOn).toString());
    m_cell->expiresOn->setText(index.data(HostListRole::ExpiresOn).toString());
    m_cell->daysToExpiry->setText(index.data(HostListRole::DaysBadge).toString());

    // A record without an expiry has no status: it keeps the look of the interface file.
    const QVariant status = index.data(HostListRole::ExpiryStatus);
    const bool hasStatus = status.isValid();
    const auto category = ExpiryCategory(status.toInt());
    const QColor color = hasStatus ? Theme::toColor(expiryCategoryColor(category)) : QColor();
    setTextColor(m_cell->host, hasStatus ? color : m_hostColor);
    setTextColor(m_cell->daysToExpiryLabel, hasStatus ? color : m_captionColor);
    setBackgroundColor(m_cell->daysToExpiry, hasStatus ? color : m_badgeColor);
    setAlpha(m_cell->daysToExpiryLabel, hasStatus && category == ExpiryCategory::Expired ? 0 : 1);
}
