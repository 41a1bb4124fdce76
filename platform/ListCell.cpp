#include "ListCell.h"

#include "View.h"

#include <QPainter>

ListCell::ListCell(QWidget *parent)
    : QWidget(parent)
{
}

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
    if (marked && m_clearedBackgrounds.empty()) {
        for (QWidget *child : findChildren<QWidget *>()) {
            const QColor background = backgroundColor(child);
            if (background.alpha() == 0)
                continue;
            m_clearedBackgrounds.emplace_back(child, background);
            setBackgroundColor(child, Qt::transparent);
        }
    } else if (!marked) {
        for (const auto &[child, background] : m_clearedBackgrounds) {
            // A view that took a colour of its own meanwhile keeps it.
            if (child && backgroundColor(child).alpha() == 0)
                setBackgroundColor(child, background);
        }
        m_clearedBackgrounds.clear();
    }
    update();
}

void ListCell::paintEvent(QPaintEvent *)
{
    if (!m_selected && !m_highlighted)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Midlight));
}
