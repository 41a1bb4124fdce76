#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

class QGraphicsOpacityEffect;
class ListCell;

// The animation of a deleted row: its cell slides out to the left and fades while the gap
// it leaves closes, the rows below moving up into place.
class TableRowRemoval : public QObject
{
    Q_OBJECT

public:
    explicit TableRowRemoval(QObject *parent = nullptr);
    ~TableRowRemoval() override;

    // `cell` is the removed row's cell, or null when it was not on screen; `fromX` is where it
    // stands now (a swiped cell is already moved aside).
    void start(int row, ListCell *cell, int fromX, int rowHeight);
    // Jumps to the end.
    void finish();

    bool isRunning() const { return m_row >= 0; }
    int row() const { return m_row; }
    // How far the rows from row() on are still pushed down.
    int gap() const;
    ListCell *leavingCell() const { return m_cell; }
    int leavingX(int width) const;

Q_SIGNALS:
    void progressed();
    // The leaving cell is done with and may be reused.
    void finished(ListCell *cell);

private:
    double progress() const;

    QVariantAnimation m_animation;
    int m_row = -1;
    int m_rowHeight = 0;
    int m_fromX = 0;
    QPointer<ListCell> m_cell;
    QPointer<QGraphicsOpacityEffect> m_fade; // only when this animation gave the cell its effect
};
