/*
 * Follows one press at a time. pressed stores the start point, moved tests the distance from it
 * and emits recognized on the first move that qualifies, and released makes a last test, then
 * returns to idle. Once recognised, later moves of the same press are consumed without a second
 * signal.
 */
#include <platform/SwipeGestureRecognizer.h>

#include <cmath>

SwipeGestureRecognizer::SwipeGestureRecognizer(QWidget *view, Direction direction)
    : GestureRecognizer(view)
    , m_direction(direction)
{
}

void SwipeGestureRecognizer::pressed(const QPointF &position)
{
    m_state = State::Tracking;
    m_start = position;
}

bool SwipeGestureRecognizer::moved(const QPointF &position)
{
    if (m_state == State::Recognized)
        return true;
    // Moves with no press behind them, or not yet far enough, are left to others.
    if (m_state != State::Tracking || !isSwipe(position))
        return false;
    m_state = State::Recognized;
    Q_EMIT recognized();
    return true;
}

bool SwipeGestureRecognizer::released(const QPointF &position)
{
    // A quick press and release with no moves in between still counts when the release point is
    // far enough.
    const bool consumed = moved(position);
    m_state = State::Idle;
    return consumed;
}

bool SwipeGestureRecognizer::isSwipe(const QPointF &position) const
{
    const QPointF delta = position - m_start;
    // Along the direction, and at least twice as far along it as across it.
    qreal along = 0;
    qreal across = 0;
    switch (m_direction) {
    case Direction::Right:
        along = delta.x(), across = delta.y();
        break;
    case Direction::Left:
        along = -delta.x(), across = delta.y();
        break;
    case Direction::Down:
        along = delta.y(), across = delta.x();
        break;
    case Direction::Up:
        along = -delta.y(), across = delta.x();
        break;
    }
    // For Right, a move to (50, 20) is a swipe: 50 ≥ 40 and 50 ≥ 40. A move to (50, 30) is not, as
    // 50 < 60.
    return along >= minimumDistance && along >= 2 * std::abs(across);
}
