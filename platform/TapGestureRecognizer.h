#pragma once

#include <platform/GestureRecognizer.h>

#include <QPointF>

// A single tap: a press and a release that moved no further than a finger's wobble.
class TapGestureRecognizer : public GestureRecognizer
{
    Q_OBJECT

public:
    static constexpr qreal allowableMovement = 10; // points

    using GestureRecognizer::GestureRecognizer;

protected:
    void pressed(const QPointF &position) override;
    bool moved(const QPointF &position) override;
    bool released(const QPointF &position) override;

private:
    bool withinWobble(const QPointF &position) const;

    bool m_tracking = false;
    QPointF m_start;
};
