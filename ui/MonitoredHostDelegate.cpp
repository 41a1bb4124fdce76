#include <ui/MonitoredHostDelegate.h>

#include <core/CheckVerdict.h>
#include <platform/View.h>
#include <ui/HostListRoles.h>
#include <ui/Theme.h>

namespace {

constexpr qreal greyedAlpha = 0.4;

} // namespace

MonitoredHostDelegate::MonitoredHostDelegate(const ListTouchInput *touch, QObject *parent)
    : HostCellDelegate(touch, parent)
    , m_hostColor(textColor(cell().host))
    , m_captionColor(textColor(cell().daysToExpiryLabel))
    , m_badgeColor(backgroundColor(cell().daysToExpiry))
{
    setTextColor(cell().daysToExpiry, Qt::white);
    setTextColor(cell().noAnswer, Theme::expiredColor());
}

void MonitoredHostDelegate::fill(const QModelIndex &index) const
{
    // One read of the row's record for all its values.
    const QMap<int, QVariant> row = index.model()->itemData(index);
    cell().host->setText(row.value(Qt::DisplayRole).toString());
    cell().checkedTime->setText(row.value(HostListRole::CheckedTime).toString());
    cell().issuerName->setText(row.value(HostListRole::Issuer).toString());
    cell().issuedOn->setText(row.value(HostListRole::IssuedOn).toString());
    cell().expiresOn->setText(row.value(HostListRole::ExpiresOn).toString());
    cell().daysToExpiry->setText(row.value(HostListRole::DaysBadge).toString());
    cell().daysToExpiryLabel->setText(row.value(HostListRole::DaysCaption).toString());

    // A record without an expiry has no status: it keeps the look of the interface file.
    const QVariant status = row.value(HostListRole::ExpiryStatus);
    const bool hasStatus = status.isValid();
    const auto category = ExpiryCategory(status.toInt());
    const QColor color = hasStatus ? Theme::toColor(expiryCategoryColor(category)) : QColor();
    setTextColor(cell().host, hasStatus ? color : m_hostColor);
    setTextColor(cell().daysToExpiryLabel, hasStatus ? color : m_captionColor);
    setBackgroundColor(cell().daysToExpiry, hasStatus ? color : m_badgeColor);
    setAlpha(cell().daysToExpiryLabel, hasStatus && category == ExpiryCategory::Expired ? 0 : 1);
    showNoAnswer(row.value(HostListRole::NoAnswer).toString());
}

// A host that gave no certificate at its latest re-check: its name and the reason in the
// expired red, the values it last gave greyed beneath.
void MonitoredHostDelegate::showNoAnswer(const QString &text) const
{
    const bool answering = text.isEmpty();
    cell().noAnswer->setText(text);
    cell().noAnswer->setVisible(!answering);
    if (!answering)
        setTextColor(cell().host, Theme::expiredColor());
    for (QWidget *stored : { static_cast<QWidget *>(cell().issuerName),
             static_cast<QWidget *>(cell().issuedOn), static_cast<QWidget *>(cell().expiresOn),
             static_cast<QWidget *>(cell().checkedTime), static_cast<QWidget *>(cell().daysToExpiry) })
        setAlpha(stored, answering ? 1 : greyedAlpha);
    if (!answering)
        setAlpha(cell().daysToExpiryLabel, std::min(alpha(cell().daysToExpiryLabel), greyedAlpha));
}
