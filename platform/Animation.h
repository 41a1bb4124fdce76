#pragma once

#include <QRectF>

#include <functional>

class QWidget;
class ViewAnimation;

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

// The frame and alpha changes of one animate() call. Each change takes effect as the
// view's frame() or alpha() at once; the drawing follows over the animation.
class ViewChanges
{
public:
    void setFrame(QWidget *view, const QRectF &frame);
    void setAlpha(QWidget *view, qreal alpha);

private:
    friend void animate(
        double, double, AnimationCurve, const std::function<void(ViewChanges &)> &, std::function<void()>);
    explicit ViewChanges(ViewAnimation *animation)
        : m_animation(animation)
    {
    }

    ViewAnimation *m_animation;
};

// Animates the changes that `changes` makes over `duration` seconds after `delay` seconds,
// along `curve`. A later change to the same value of a view, animated or not, takes over
// from where the drawing is. `completion` runs on the main thread once the animation ended,
// also when there was nothing to animate; never from within animate() itself.
//
//     animate(0.3, 0, AnimationCurve::EaseIn, [&](ViewChanges &c) { c.setAlpha(backdrop, 0.9); });
void animate(double duration, double delay, AnimationCurve curve,
    const std::function<void(ViewChanges &)> &changes, std::function<void()> completion = {});

// The animate() calls whose animation has not ended yet, delayed ones included; main thread.
int animationsInFlight();
