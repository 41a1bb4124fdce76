/*
 * Paints a list row's selected or highlighted state and an optional disclosure chevron. Selection
 * and highlight share one path: showSelection clears the non-transparent backgrounds of all
 * descendant widgets while either is set, remembering each colour, and gives them back once both
 * are off, so the Midlight fill from paintEvent shows through. The accessory type reserves a right
 * content margin as wide as the chevron needs.
 */
#include "ListCell.h"

#include "View.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QColor disclosureColor = QColor::fromRgbF(0.78f, 0.78f, 0.8f);
constexpr int disclosureTrailingMargin = 16;
constexpr QSizeF disclosureSize { 7.0, 12.0 };

} // namespace

ListCell::ListCell(QWidget *parent)
    : QWidget(parent)
{
}

// The animated flag is ignored; the change shows at once.
void ListCell::setSelected(bool selected, bool)
{
    m_selected = selected;
    showSelection();
}

void ListCell::setHighlighted(bool highlighted, bool)
{
    m_highlighted = highlighted;
    showSelection();
}

void ListCell::showSelection()
{
    const bool marked = m_selected || m_highlighted;
    // Only the first mark collects colours: if the cell is selected and then highlighted too, the
    // list is not empty and children are left alone, so the saved colours stay the originals
    // rather than transparent.
    if (marked && m_clearedBackgrounds.empty()) {
        for (QWidget *child : findChildren<QWidget *>()) {
            const QColor background = backgroundColor(child);
            // Children that have no colour are not recorded, so restoring never gives them one.
            if (background.alpha() == 0)
                continue;
            m_clearedBackgrounds.emplace_back(child, background);
            setBackgroundColor(child, Qt::transparent);
        }
    } else if (!marked) {
        // QPointer turns a child deleted while the cell was marked into null, so it is skipped.
        for (const auto &[child, background] : m_clearedBackgrounds) {
            // A view that took a colour of its own meanwhile keeps it.
            if (child && backgroundColor(child).alpha() == 0)
                setBackgroundColor(child, background);
        }
        m_clearedBackgrounds.clear();
    }
    update();
}

void ListCell::setAccessoryType(AccessoryType type)
{
    m_accessoryType = type;
    const bool disclosure = type == AccessoryType::DisclosureIndicator;
    // With the chevron the right margin is 16 + 7 = 23 pixels, so laid-out children stop short of
    // where it is drawn.
    setContentsMargins(0, 0, disclosure ? disclosureTrailingMargin + int(disclosureSize.width()) : 0, 0);
    update();
}

void ListCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_selected || m_highlighted)
        painter.fillRect(rect(), palette().color(QPalette::Midlight));
    if (m_accessoryType == AccessoryType::DisclosureIndicator)
        paintDisclosureIndicator(painter);
}

void ListCell::paintDisclosureIndicator(QPainter &painter) const
{
    // A chevron pointing to the trailing edge, vertically centred.
    const QPointF tip(width() - disclosureTrailingMargin, height() / 2.0);
    QPainterPath chevron;
    // For a cell 300 wide and 40 high the tip is at (284, 20) and the arms start at (277, 14) and
    // (277, 26).
    chevron.moveTo(tip.x() - disclosureSize.width(), tip.y() - disclosureSize.height() / 2);
    chevron.lineTo(tip);
    chevron.lineTo(tip.x() - disclosureSize.width(), tip.y() + disclosureSize.height() / 2);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(disclosureColor, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
}
