/*
 * Builds the monitoring row from its generated form and gives the days badge corners rounded by 8
 * points.
 */
#include <ui/CustomCellForMonitoringHosts.h>

#include <platform/ViewLayer.h>

namespace {

constexpr qreal badgeCornerRadius = 8;

} // namespace

CustomCellForMonitoringHosts::CustomCellForMonitoringHosts(QWidget *parent)
    : QWidget(parent)
{
    setupUi(this);
    layer(daysToExpiry)->setCornerRadius(badgeCornerRadius);
}
