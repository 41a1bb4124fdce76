#include <platform/GestureRecognizer.h>

#include <QMouseEvent>
#include <QWidget>

GestureRecognizer::GestureRecognizer(QWidget *view)
    : QObject(view)
{
    view->installEventFilter(this);
}

QWidget *GestureRecognizer::view() const
{
    return static_cast<QWidget *>(parent());
}

bool GestureRecognizer::eventFilter(QObject *watched, QEvent *event)
{
    // Only the parent view is filtered; anything else passes through untouched.
    if (watched != parent())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        return handleMouse(static_cast<QMouseEvent *>(event));
    default:
        return false;
    }
}

// Turns left-button mouse events into the subclass's gesture calls, using global positions.
bool GestureRecognizer::handleMouse(QMouseEvent *event)
{
    // Global positions: the view itself may move while the gesture goes on (a sliding menu).
    const QPointF position = event->globalPosition();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (event->button() == Qt::LeftButton)
            pressed(position);
        // A press is never consumed, so the view still receives it.
        return false;
    case QEvent::MouseMove:
        // During a move, buttons() lists the buttons still held; button() is empty then.
        return event->buttons().testFlag(Qt::LeftButton) && moved(position);
    default:
        // Only a release reaches this branch, since the filter passes just these four types;
        // button() is the one released.
        return event->button() == Qt::LeftButton && released(position);
    }
}
