/*
 * Paints a cell's background, a fixed grey while selected or highlighted and the palette's Base
 * colour otherwise, and for DisclosureIndicator a chevron near the trailing edge. The state
 * setters repaint only when a value actually changes, and they ignore the animated flag.
 * readableText gathers the texts of the child labels that are actually visible.
 */
#include "TableViewCell.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor selectedBackground = QColor::fromRgbF(0.82f, 0.82f, 0.84f);
const QColor disclosureColor = QColor::fromRgbF(0.78f, 0.78f, 0.8f);
constexpr int disclosureTrailingMargin = 16;
constexpr QSizeF disclosureSize { 7.0, 12.0 };
inline constexpr QLatin1StringView readableSeparator { " | " };

// A label counts only when it is not hidden itself, has text, and is not faded to zero opacity by
// an enabled opacity effect.
bool isShown(const QLabel *label)
{
    if (label->isHidden() || label->text().isEmpty())
        return false;
    const auto *opacity = qobject_cast<const QGraphicsOpacityEffect *>(label->graphicsEffect());
    return !opacity || !opacity->isEnabled() || opacity->opacity() > 0.0;
}

} // namespace

TableViewCell::TableViewCell(QWidget *parent)
    : QWidget(parent)
{
}

void TableViewCell::setSelected(bool selected, bool /*animated*/)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void TableViewCell::setHighlighted(bool highlighted, bool /*animated*/)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void TableViewCell::setAccessoryType(AccessoryType type)
{
    if (m_accessoryType == type)
        return;
    m_accessoryType = type;
    update();
}

QString TableViewCell::readableText() const
{
    QStringList texts;
    // findChildren also searches nested children, so labels inside sub-layouts are included.
    for (const QLabel *label : findChildren<QLabel *>()) {
        if (isShown(label))
            texts << label->text();
    }
    return texts.join(readableSeparator);
}

void TableViewCell::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.fillRect(
        rect(), m_selected || m_highlighted ? selectedBackground : palette().color(QPalette::Base));
    if (m_accessoryType != AccessoryType::DisclosureIndicator)
        return;
    // A chevron pointing to the trailing edge, vertically centred.
    const QPointF tip(width() - disclosureTrailingMargin, height() / 2.0);
    QPainterPath chevron;
    chevron.moveTo(tip.x() - disclosureSize.width(), tip.y() - disclosureSize.height() / 2);
    chevron.lineTo(tip);
    chevron.lineTo(tip.x() - disclosureSize.width(), tip.y() + disclosureSize.height() / 2);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(disclosureColor, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
}
