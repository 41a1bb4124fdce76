/*
 * Recognizes a tap. pressed records the start point, and a release within allowableMovement of it,
 * with no move having strayed farther, emits recognized.
 */
#include <platform/TapGestureRecognizer.h>

#include <QLineF>

void TapGestureRecognizer::pressed(const QPointF &position)
{
    m_tracking = true;
    m_start = position;
}

bool TapGestureRecognizer::moved(const QPointF &position)
{
    // Once a move strays beyond the wobble, the tap is lost even if the finger comes back.
    if (m_tracking && !withinWobble(position))
        m_tracking = false;
    return false;
}

bool TapGestureRecognizer::released(const QPointF &position)
{
    const bool tapped = m_tracking && withinWobble(position);
    m_tracking = false;
    if (tapped)
        Q_EMIT recognized();
    return tapped;
}

bool TapGestureRecognizer::withinWobble(const QPointF &position) const
{
    return QLineF(m_start, position).length() <= allowableMovement;
}
