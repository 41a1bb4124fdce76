/*
 * Runs one row removal at a time with an animation from 0 to 1. Each step fades the cell through
 * an opacity effect it installed and emits progressed, so the table can lay out again using gap
 * and leavingX. finish runs at the animation's end or when a new removal starts; it takes the
 * effect off and hands the cell back through finished.
 */
#include "TableRowRemoval.h"

#include "ListCell.h"

#include <QGraphicsOpacityEffect>

namespace {
constexpr int removalMs = 250;
}

TableRowRemoval::TableRowRemoval(QObject *parent)
    : QObject(parent)
{
    m_animation.setDuration(removalMs);
    m_animation.setEasingCurve(QEasingCurve::InOutCubic);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (m_fade)
            m_fade->setOpacity(1.0 - value.toDouble());
        Q_EMIT progressed();
    });
    connect(&m_animation, &QVariantAnimation::finished, this, &TableRowRemoval::finish);
}

TableRowRemoval::~TableRowRemoval()
{
    // Disconnected so the animation, destroyed after this body, cannot call back into this object.
    m_animation.disconnect(this);
}

void TableRowRemoval::start(int row, ListCell *cell, int fromX, int rowHeight)
{
    // A removal still running is completed first, so its cell is handed back before a new one is
    // taken.
    finish();
    m_row = row;
    m_rowHeight = rowHeight;
    m_fromX = fromX;
    m_cell = cell;
    if (cell) {
        // A cell that carries its own effect keeps it and only slides.
        if (!cell->graphicsEffect()) {
            m_fade = new QGraphicsOpacityEffect(cell);
            cell->setGraphicsEffect(m_fade);
        }
        // Lowered so the rows moving up are drawn over the leaving cell.
        cell->lower();
    }
    m_animation.start();
}

void TableRowRemoval::finish()
{
    // Nothing happens when idle, so finished is emitted once per removal.
    if (!isRunning())
        return;
    m_animation.stop();
    m_row = -1;
    ListCell *cell = m_cell;
    m_cell = nullptr;
    // Only an effect this removal installed is taken off.
    if (cell && m_fade)
        cell->setGraphicsEffect(nullptr);
    m_fade = nullptr;
    Q_EMIT finished(cell);
    Q_EMIT progressed();
}

double TableRowRemoval::progress() const
{
    return m_animation.currentValue().toDouble();
}

int TableRowRemoval::gap() const
{
    // A row 44 high at progress 0.25 leaves a gap of round(44 × 0.75) = 33.
    return isRunning() ? qRound(m_rowHeight * (1.0 - progress())) : 0;
}

int TableRowRemoval::leavingX(int width) const
{
    // Goes from fromX at 0 to -width at 1: with fromX 0 and width 300, progress 0.5 gives -150.
    return m_fromX - qRound((width + m_fromX) * progress());
}
