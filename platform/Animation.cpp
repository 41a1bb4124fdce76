/*
 * Implements animate() with one self-deleting QVariantAnimation per call, which runs a progress
 * from 0 to 1 and mixes each recorded frame and alpha change from its start towards its target. A
 * ValueTracks child on each view records which animation owns that view's frame and alpha and
 * where each ends. A later animation or a stop call takes a value over, and the earlier animation
 * then skips it. animatedFrameTarget() and animatedAlphaTarget() report those tracks, and
 * liveAnimations counts animations until they delete themselves.
 */
#include <platform/Animation.h>

#include <platform/AnimationTracks.h>
#include <platform/View.h>
#include <platform/ViewLayer.h>

#include <QEasingCurve>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <vector>

namespace {

// Which animation owns a view's frame and alpha, and the values they end at. A child of the
// view, so it goes with it.
class ValueTracks : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // QPointer, so the owner reads null once its animation is deleted, and the target then stops
    // being reported.
    QPointer<QObject> frameOwner;
    QRectF frameTarget;
    QPointer<QObject> alphaOwner;
    qreal alphaTarget = 1;
};

ValueTracks *findTracks(const QWidget *view)
{
    // Direct children only, so tracks belonging to a child widget are never taken for the view's
    // own.
    return view->findChild<ValueTracks *>(QString(), Qt::FindDirectChildrenOnly);
}

ValueTracks *tracksOf(QWidget *view)
{
    if (auto *tracks = findTracks(view))
        return tracks;
    // Made on first use and never removed; the view owns it as its parent.
    return new ValueTracks(view);
}

QEasingCurve easingCurve(AnimationCurve curve)
{
    // The control points of the standard ease-in, ease-out and ease-in-out timing curves.
    const auto bezier = [](QPointF first, QPointF second) {
        QEasingCurve easing(QEasingCurve::BezierSpline);
        // Only the two control points vary; every segment ends at (1, 1).
        easing.addCubicBezierSegment(first, second, QPointF(1, 1));
        return easing;
    };
    switch (curve) {
    case AnimationCurve::EaseInOut:
        return bezier({ 0.42, 0 }, { 0.58, 1 });
    case AnimationCurve::EaseIn:
        return bezier({ 0.42, 0 }, { 1, 1 });
    case AnimationCurve::EaseOut:
        return bezier({ 0, 0 }, { 0.58, 1 });
    case AnimationCurve::Linear:
        break;
    }
    return QEasingCurve(QEasingCurve::Linear);
}

QRectF mixedFrame(const QRectF &from, const QRectF &to, qreal progress)
{
    // Linear mix per coordinate: x going from 0 to 100 at progress 0.5 gives 50.
    const auto mix = [progress](qreal a, qreal b) { return a + (b - a) * progress; };
    return QRectF(mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()),
        mix(from.height(), to.height()));
}

// Made and not yet deleted; an animation deletes itself when it ends.
int liveAnimations = 0;

} // namespace

// One animate() call: a progress from 0 to 1 along the curve, applied to every value that
// this animation still owns.
class ViewAnimation : public QVariantAnimation
{
    Q_OBJECT

public:
    ViewAnimation()
    {
        // Counted from construction, so an animation still waiting out its delay counts as in
        // flight.
        ++liveAnimations;
        setStartValue(0.0);
        setEndValue(1.0);
        // When the animation ends, the views are drawn at their targets and the values this
        // animation still owns are released.
        connect(this, &QAbstractAnimation::finished, this, [this] { present(1.0); });
    }
    ~ViewAnimation() override { --liveAnimations; }

    void addFrame(QWidget *view, const QRectF &target)
    {
        ValueTracks *tracks = tracksOf(view);
        // Taking ownership here makes any earlier animation of this view's frame skip it from its
        // next step on.
        tracks->frameOwner = this;
        tracks->frameTarget = target;
        m_changes.push_back({ view, true, QRectF(view->geometry()), target, 0, 0 });
    }

    void addAlpha(QWidget *view, qreal target)
    {
        // The start is read from the drawn opacity before commitAlpha runs, so the fade begins
        // where the drawing is. A view without a ViewLayer effect counts as fully opaque.
        const qreal from = presentedAlpha(view);
        ValueTracks *tracks = tracksOf(view);
        tracks->alphaOwner = this;
        tracks->alphaTarget = target;
        // Committed at once, so the view's alpha already reads the target while the drawing
        // follows.
        commitAlpha(view, target);
        m_changes.push_back({ view, false, {}, {}, from, target });
    }

    // Draws the changes at `progress`; at 1 the views are left at their targets and the
    // values are released.
    void present(qreal progress)
    {
        for (const Change &change : m_changes) {
            // A deleted view, or one without tracks, has nothing to draw.
            if (!change.view)
                continue;
            ValueTracks *tracks = findTracks(change.view);
            if (!tracks)
                continue;
            QPointer<QObject> &owner = change.isFrame ? tracks->frameOwner : tracks->alphaOwner;
            // Another animation or a stop call has taken this value over since the change was
            // recorded.
            if (owner != this)
                continue;
            if (change.isFrame)
                presentFrame(change.view, mixedFrame(change.fromFrame, change.toFrame, progress));
            else
                presentAlpha(change.view, change.fromAlpha + (change.toAlpha - change.fromAlpha) * progress);
            // Ownership is released only at the end, so the target is reported for the whole
            // animation.
            if (progress >= 1)
                owner = nullptr;
        }
    }

protected:
    // Called on each step with the eased progress.
    void updateCurrentValue(const QVariant &value) override { present(value.toReal()); }

private:
    static qreal presentedAlpha(const QWidget *view)
    {
        const auto *viewLayer = qobject_cast<const ViewLayer *>(view->graphicsEffect());
        return viewLayer ? viewLayer->opacity() : 1.0;
    }

    struct Change
    {
        QPointer<QWidget> view;
        bool isFrame;
        QRectF fromFrame, toFrame;
        qreal fromAlpha, toAlpha;
    };
    std::vector<Change> m_changes;
};

void ViewChanges::setFrame(QWidget *view, const QRectF &frame)
{
    m_animation->addFrame(view, frame);
}

void ViewChanges::setAlpha(QWidget *view, qreal alpha)
{
    // Clamped before it is recorded: setAlpha(view, 1.4) animates to 1.
    m_animation->addAlpha(view, qBound<qreal>(0, alpha, 1));
}

void animate(double duration, double delay, AnimationCurve curve,
    const std::function<void(ViewChanges &)> &changes, std::function<void()> completion)
{
    auto *animation = new ViewAnimation;
    ViewChanges recorder(animation);
    changes(recorder);
    // Seconds become whole milliseconds, with negatives raised to 0: 0.3 gives 300.
    const int durationMs = std::max(0, qRound(duration * 1000));
    const int delayMs = std::max(0, qRound(delay * 1000));
    // Connected without a context object, so the completion runs when the animation finishes, just
    // before it deletes itself.
    if (completion)
        QObject::connect(animation, &QAbstractAnimation::finished, std::move(completion));
    animation->setDuration(durationMs);
    animation->setEasingCurve(easingCurve(curve));
    if (durationMs == 0 && delayMs == 0) {
        // Nothing to draw in between: the views take their targets now, and the completion
        // still comes later, as it would after an animation.
        animation->present(1.0);
        // The animation still starts, so finished fires from the event loop and brings the
        // completion and the deletion. Its final present() then skips every value, since ownership
        // was released above.
        QTimer::singleShot(
            0, animation, [animation] { animation->start(QAbstractAnimation::DeleteWhenStopped); });
        return;
    }
    // The animation is the timer's context. Until the delay is over, nothing is drawn in between.
    QTimer::singleShot(
        delayMs, animation, [animation] { animation->start(QAbstractAnimation::DeleteWhenStopped); });
}

int animationsInFlight()
{
    return liveAnimations;
}

std::optional<QRectF> animatedFrameTarget(const QWidget *view)
{
    const ValueTracks *tracks = findTracks(view);
    if (!tracks || !tracks->frameOwner)
        return std::nullopt;
    return tracks->frameTarget;
}

std::optional<qreal> animatedAlphaTarget(const QWidget *view)
{
    const ValueTracks *tracks = findTracks(view);
    if (!tracks || !tracks->alphaOwner)
        return std::nullopt;
    return tracks->alphaTarget;
}

// Drops ownership without touching what is drawn; the owning animation skips the value from then
// on.
void stopAnimatingFrame(QWidget *view)
{
    if (ValueTracks *tracks = findTracks(view))
        tracks->frameOwner = nullptr;
}

void stopAnimatingAlpha(QWidget *view)
{
    if (ValueTracks *tracks = findTracks(view))
        tracks->alphaOwner = nullptr;
}

#include "Animation.moc"
