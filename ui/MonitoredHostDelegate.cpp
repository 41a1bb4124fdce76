#include "MonitoredHostDelegate.h"

#include "CheckVerdict.h"
#include "HostListRoles.h"
#include "Theme.h"
#include "View.h"

MonitoredHostDelegate::MonitoredHostDelegate(const ListTouchInput *touch, QObject *parent)
    : HostCellDelegate(touch, parent)
    , m_hostColor(textColor(cell().host))
    , m_captionColor(textColor(cell().daysToExpiryLabel))
    , m_badgeColor(backgroundColor(cell().daysToExpiry))
{
    setTextColor(cell().daysToExpiry, Qt::white);
}

void MonitoredHostDelegate::fill(const QModelIndex &index) const
{
    cell().host->setText(index.data().toString());
    cell().checkedTime->setText(index.data(HostListRole::CheckedTime).toString());
    cell().issuerName->setText(index.data(HostListRole::Issuer).toString());
    cell().issuedOn->setText(index.data(HostListRole::IssuedOn).toString());
    cell().expiresOn->setText(index.data(HostListRole::ExpiresOn).toString());
    cell().daysToExpiry->setText(index.data(HostListRole::DaysBadge).toString());

    // A record without an expiry has no status: it keeps the look of the interface file.
    const QVariant status = index.data(HostListRole::ExpiryStatus);
    const bool hasStatus = status.isValid();
    const auto category = ExpiryCategory(status.toInt());
    const QColor color = hasStatus ? Theme::toColor(expiryCategoryColor(category)) : QColor();
    setTextColor(cell().host, hasStatus ? color : m_hostColor);
    setTextColor(cell().daysToExpiryLabel, hasStatus ? color : m_captionColor);
    setBackgroundColor(cell().daysToExpiry, hasStatus ? color : m_badgeColor);
    setAlpha(cell().daysToExpiryLabel, hasStatus && category == ExpiryCategory::Expired ? 0 : 1);
}
