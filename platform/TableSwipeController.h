#pragma once

#include "ContextualAction.h"

#include <QObject>
#include <QRect>
#include <QVariantAnimation>

class QWidget;
class TableView;

// The row that a swipe moved aside to show its trailing actions: how far its cell is moved
// and the buttons of the actions in the space it leaves. One row at a time.
class TableSwipeController : public QObject
{
    Q_OBJECT

public:
    explicit TableSwipeController(TableView &table);

    bool isActive() const { return m_row >= 0; }
    int row() const { return m_row; }
    int offset() const { return m_offset; } // how far the row's cell is moved to the left

    // Starts moving a row; false when it offers no actions.
    bool begin(int row);
    void dragTo(int offset);
    // Ends a drag: the row opens, closes, or, swiped across most of its width, performs its
    // first action.
    void end();
    void close(bool animated);
    // Forgets the row at once, as after a reload or a removal.
    void reset();

    // Places the buttons in the space the row's cell leaves; the table calls this whenever
    // it lays its rows out.
    void placeButtons(const QRect &rowRect);

Q_SIGNALS:
    void offsetChanged();

private:
    void setOffset(int offset);
    void settleAt(int offset);
    void buildButtons();
    int openWidth() const;

    TableView &m_table;
    int m_row = -1;
    int m_offset = 0;
    SwipeActionsConfiguration m_actions;
    QWidget *m_buttons = nullptr;
    QVariantAnimation m_settle;
};
