#include "CustomCellForMonitoringHosts.h"

#include "View.h"
#include "ViewLayer.h"

namespace {

constexpr qreal badgeCornerRadius = 8;

} // namespace

CustomCellForMonitoringHosts::CustomCellForMonitoringHosts(QWidget *parent)
    : ListCell(parent)
{
    setupUi(this);
    layer(daysToExpiry)->setCornerRadius(badgeCornerRadius);
}

void CustomCellForMonitoringHosts::setSelected(bool selected, bool animated)
{
    const QColor badge = backgroundColor(daysToExpiry);
    ListCell::setSelected(selected, animated);
    setBackgroundColor(daysToExpiry, badge);
}

void CustomCellForMonitoringHosts::setHighlighted(bool highlighted, bool animated)
{
    const QColor badge = backgroundColor(daysToExpiry);
    ListCell::setHighlighted(highlighted, animated);
    setBackgroundColor(daysToExpiry, badge);
}
