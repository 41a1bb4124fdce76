#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>

// Moves the pointer with the left button held over a list from `from` to `to` (viewport
// coordinates at the start), in steps, as a finger drags, 16 ms apart. Positions are fixed
// on the screen, so they stay right while the list moves under the pointer.
inline void dragOnViewport(QAbstractItemView &view, QPoint from, QPoint to, int steps = 12)
{
    // Each drag well after the one before, so no two presses make a double click.
    static ulong timestamp = 100'000;
    timestamp += 5'000;
    QWidget *viewport = view.viewport();
    const QPoint globalFrom = viewport->mapToGlobal(from);
    const QPoint delta = to - from;
    const auto send = [&](QEvent::Type type, const QPoint &global, Qt::MouseButton button,
                          Qt::MouseButtons buttons) {
        QMouseEvent event(type, viewport->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        event.setTimestamp(timestamp);
        QApplication::sendEvent(viewport, &event);
    };
    send(QEvent::MouseButtonPress, globalFrom, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= steps; ++step) {
        timestamp += 16;
        send(QEvent::MouseMove, globalFrom + delta * step / steps, Qt::NoButton, Qt::LeftButton);
    }
    timestamp += 16;
    send(QEvent::MouseButtonRelease, globalFrom + delta, Qt::LeftButton, Qt::NoButton);
}
