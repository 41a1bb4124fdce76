/*
 * Paints history rows. fill copies the host name and the monitored flag from the model's item data
 * into the shared cell. paintAccessory draws a grey chevron in the right margin that the
 * constructor reserves.
 */
#include <ui/CheckedHostDelegate.h>

#include <ui/HostListRoles.h>
#include <ui/Images.h>

#include <QPainter>
#include <QPainterPath>

namespace {

const QString eyeOpenImage = QStringLiteral("ico_eye_open.png");
const QString eyeClosedOffImage = QStringLiteral("ico_eye_close_off.png");
const QColor disclosureColor = QColor::fromRgbF(0.78f, 0.78f, 0.8f);
constexpr int disclosureTrailingMargin = 16;
constexpr QSizeF disclosureSize { 7.0, 12.0 };

} // namespace

CheckedHostDelegate::CheckedHostDelegate(const ListTouchInput *touch, QObject *parent)
    : HostCellDelegate(touch, parent)
{
    // The chevron takes the trailing edge.
    cell().setContentsMargins(0, 0, disclosureTrailingMargin + int(disclosureSize.width()), 0);
}

void CheckedHostDelegate::fill(const QModelIndex &index) const
{
    const QMap<int, QVariant> row = index.model()->itemData(index);
    cell().host->setText(row.value(Qt::DisplayRole).toString());
    const bool monitored = row.value(HostListRole::Monitored).toBool();
    cell().monitoringStatus->setImage(imageNamed(monitored ? eyeOpenImage : eyeClosedOffImage));
}

void CheckedHostDelegate::paintAccessory(QPainter &painter, const QRect &row) const
{
    // A chevron pointing to the trailing edge, vertically centred.
    const QPointF tip(row.right() + 1 - disclosureTrailingMargin, row.center().y() + 0.5);
    QPainterPath chevron;
    // Each arm starts 7 px left of the tip and 6 px above or below it, so the chevron spans 7 by
    // 12 px.
    chevron.moveTo(tip.x() - disclosureSize.width(), tip.y() - disclosureSize.height() / 2);
    chevron.lineTo(tip);
    chevron.lineTo(tip.x() - disclosureSize.width(), tip.y() + disclosureSize.height() / 2);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 2 px pen with round caps and joins softens the chevron's ends and its point.
    painter.setPen(QPen(disclosureColor, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
}
