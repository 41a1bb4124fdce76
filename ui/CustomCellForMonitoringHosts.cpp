#include "CustomCellForMonitoringHosts.h"

#include "ViewLayer.h"

namespace {

constexpr qreal badgeCornerRadius = 8;

} // namespace

CustomCellForMonitoringHosts::CustomCellForMonitoringHosts(QWidget *parent)
    : QWidget(parent)
{
    setupUi(this);
    layer(daysToExpiry)->setCornerRadius(badgeCornerRadius);
}
