#pragma once

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QVariantAnimation>

#include <functional>

class QAbstractItemView;
class QMouseEvent;
class QScroller;

// Makes a stock item view take the pointer as a touch list does. It filters the view's
// events and leaves painting and selection to the view:
//
// - a tap on a row (or Return on the current row) reports rowTapped;
// - dragging a row to the left slides it aside and shows its trailing action as a button in
//   the action's colour; a tap on the button, or a swipe across most of the row, performs it.
//   The row's context menu and the Delete key offer the same action;
// - dragging up or down scrolls the list through a QScroller, which also lets the list be
//   pulled down past its top; letting go far enough down, or F5, reports refreshRequested.
//
// Delegates read swipeOffset() to paint a row that is slid aside.
class ListTouchInput : public QObject
{
    Q_OBJECT

public:
    struct Action
    {
        QString title;
        QColor color;
        std::function<void(int row)> perform;
    };

    // How far the pointer must pull the list past its top to refresh when let go.
    static constexpr int refreshPullDistance = 100;

    explicit ListTouchInput(QAbstractItemView &view);

    void setTrailingAction(Action action);
    const Action &trailingAction() const { return m_action; }

    // How far the row is slid to the left; 0 for every row that is not swiped.
    int swipeOffset(int row) const { return row == m_swipedRow ? m_offset : 0; }
    int swipedRow() const { return m_swipedRow; }
    // The button of the swiped row's action; null while no row is swiped.
    QPushButton *actionButton() const { return m_button; }

    void performTrailingAction(int row);
    // Slides a swiped row back.
    void closeSwipe(bool animated);

Q_SIGNALS:
    void rowTapped(int row);
    void refreshRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Phase { Idle, Pressed, Swiping, Panning };

    bool viewportEvent(QEvent *event);
    bool viewEvent(QEvent *event);
    bool mousePress(const QMouseEvent &event);
    bool mouseMove(const QMouseEvent &event);
    bool mouseRelease(const QMouseEvent &event);
    void beginDrag(const QPoint &delta, const QMouseEvent &event);
    void showContextMenu(const QPoint &viewportPosition, const QPoint &globalPosition);

    bool beginSwipe(int row);
    void setOffset(int offset);
    void settleAt(int offset);
    void endSwipe();
    void resetSwipe();
    void placeButton();
    int rowAt(const QPoint &viewportPosition) const;

    QAbstractItemView &m_view;
    QScroller *m_scroller;
    Action m_action;

    Phase m_phase = Phase::Idle;
    QPoint m_pressPosition; // global, as the viewport moves while the list is pulled
    QPointF m_pressViewportPosition;
    qint64 m_pressTime = 0;
    int m_pressedRow = -1;
    int m_offsetAtPress = 0;
    int m_scrollAtPress = 0;
    int m_pulledDistance = 0;

    int m_swipedRow = -1;
    int m_offset = 0;
    QPointer<QPushButton> m_button;
    QVariantAnimation m_settle;
};
