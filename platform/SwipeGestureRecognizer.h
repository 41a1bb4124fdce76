#pragma once

#include <platform/GestureRecognizer.h>

#include <QPointF>

// A swipe in one direction: a press, then a movement of at least `minimumDistance` points
// mostly along that direction. A mouse drag counts as a swipe; recognised once per press, as
// soon as the movement is long enough.
class SwipeGestureRecognizer : public GestureRecognizer
{
    Q_OBJECT

public:
    enum class Direction { Right, Left, Up, Down };
    static constexpr qreal minimumDistance = 40;

    SwipeGestureRecognizer(QWidget *view, Direction direction);

    Direction direction() const { return m_direction; }

protected:
    void pressed(const QPointF &position) override;
    bool moved(const QPointF &position) override;
    bool released(const QPointF &position) override;

private:
    bool isSwipe(const QPointF &position) const;

    Direction m_direction;
    enum class State { Idle, Tracking, Recognized } m_state = State::Idle;
    QPointF m_start;
};
