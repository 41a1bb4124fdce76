#pragma once

#include <QObject>
#include <QPointF>

class QMouseEvent;
class QWidget;

// Watches the mouse events that reach a view and emits recognized() when they form its
// gesture. Attached to the view it watches (its parent) for the view's lifetime. A view
// sees the presses that its children leave to it: a label's, not a button's or a text
// field's, so a tap or swipe that starts on a control stays with the control. Touch input
// arrives the same way, as the mouse events Qt makes of it.
class GestureRecognizer : public QObject
{
    Q_OBJECT

public:
    explicit GestureRecognizer(QWidget *view);

    QWidget *view() const;

Q_SIGNALS:
    void recognized();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Positions are global. moved() and released() return true when they consume the event
    // (the gesture was recognised with it or before it); the event then goes no further, so
    // a view below does not take the same press for its own gesture.
    virtual void pressed(const QPointF &position) = 0;
    virtual bool moved(const QPointF &position) = 0;
    virtual bool released(const QPointF &position) = 0;

private:
    bool handleMouse(QMouseEvent *event);
};
