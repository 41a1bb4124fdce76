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
    setTextColor(cell().noAnswerSince, Theme::expiredColor());
    setTextColor(cell().noAnswerReason, Theme::expiredColor());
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
    for (QWidget *stored : std::initializer_list<QWidget *> {
             cell().issuerName, cell().issuedOn, cell().expiresOn, cell().daysToExpiry })
        setAlpha(stored, 1);
    setAlpha(cell().daysToExpiryLabel, hasStatus && category == ExpiryCategory::Expired ? 0 : 1);
    showNoAnswer(row.value(HostListRole::NoAnswerSince).toString(),
        row.value(HostListRole::NoAnswerReason).toString());
}

// A host that gave no certificate at its latest re-check: its name, since when and why in the
// expired red, where the time of its last check was; the values it last gave greyed beneath.
void MonitoredHostDelegate::showNoAnswer(const QString &since, const QString &reason) const
{
    const bool answering = since.isEmpty();
    cell().noAnswerSince->setText(since);
    cell().noAnswerReason->setText(reason);
    cell().noAnswerSince->setVisible(!answering);
    cell().noAnswerReason->setVisible(!answering);
    cell().checkedTime->setVisible(answering);
    if (answering)
        return;
    setTextColor(cell().host, Theme::expiredColor());
    for (QWidget *stored : std::initializer_list<QWidget *> {
             cell().issuerName, cell().issuedOn, cell().expiresOn, cell().daysToExpiry })
        setAlpha(stored, greyedAlpha);
    setAlpha(cell().daysToExpiryLabel, std::min(alpha(cell().daysToExpiryLabel), greyedAlpha));
}
