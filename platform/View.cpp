/*
 * Implements the hand-layout view helpers on QWidget. A frame is the widget's geometry, alpha is a
 * ViewLayer effect's opacity together with mouse transparency, and colours are palette roles. The
 * getters return an animation's target when AnimationTracks has one; the setters stop that
 * animation and then apply the value. An alpha change is split into commit, for hit testing, and
 * present, for drawing, so the two can be applied separately.
 */
#include <platform/View.h>

#include <platform/AnimationTracks.h>
#include <platform/ViewLayer.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QWidget>

namespace {

constexpr qreal hitTestAlphaThreshold = 0.01;

QPalette::ColorRole textRole(const QWidget *view)
{
    // Buttons draw their text in ButtonText and line edits in Text; any other widget uses its
    // foreground role.
    if (qobject_cast<const QAbstractButton *>(view))
        return QPalette::ButtonText;
    if (qobject_cast<const QLineEdit *>(view))
        return QPalette::Text;
    return view->foregroundRole();
}

} // namespace

QRectF frame(const QWidget *view)
{
    // A view being animated reports where its frame is going; any other view reports its integer
    // geometry.
    return animatedFrameTarget(view).value_or(QRectF(view->geometry()));
}

void setFrame(QWidget *view, const QRectF &frame)
{
    stopAnimatingFrame(view);
    presentFrame(view, frame);
}

void presentFrame(QWidget *view, const QRectF &frame)
{
    // Qt geometry is in integers, so each value is rounded on its own: x 10.4 and width 20.6 give
    // 10 and 21.
    view->setGeometry(qRound(frame.x()), qRound(frame.y()), qRound(frame.width()), qRound(frame.height()));
}

qreal alpha(const QWidget *view)
{
    if (const auto target = animatedAlphaTarget(view))
        return *target;
    const auto *viewLayer = qobject_cast<const ViewLayer *>(view->graphicsEffect());
    return viewLayer ? viewLayer->opacity() : 1.0;
}

void setAlpha(QWidget *view, qreal alpha)
{
    stopAnimatingAlpha(view);
    commitAlpha(view, alpha);
    presentAlpha(view, alpha);
}

void commitAlpha(QWidget *view, qreal alpha)
{
    // Alpha 0.005 lets clicks through to what lies beneath; alpha 0.02 does not.
    view->setAttribute(Qt::WA_TransparentForMouseEvents, alpha < hitTestAlphaThreshold);
}

void presentAlpha(QWidget *view, qreal alpha)
{
    // A view that was never made translucent needs no layer for it.
    if (alpha >= 1 && !view->graphicsEffect())
        return;
    // Any other alpha, or a view that already has an effect, goes through its layer, so going back
    // to 1 still updates it.
    layer(view)->setOpacity(alpha);
}

QColor backgroundColor(const QWidget *view)
{
    // Without autoFillBackground the palette colour is not painted, so transparent is reported.
    if (!view->autoFillBackground())
        return Qt::transparent;
    return view->palette().color(view->backgroundRole());
}

void setBackgroundColor(QWidget *view, const QColor &color)
{
    QPalette palette = view->palette();
    palette.setColor(view->backgroundRole(), color);
    view->setPalette(palette);
    // A fully transparent colour turns filling off, which backgroundColor then reports as
    // transparent.
    view->setAutoFillBackground(color.alpha() > 0);
}

QColor textColor(const QWidget *view)
{
    return view->palette().color(textRole(view));
}

void setTextColor(QWidget *view, const QColor &color)
{
    QPalette palette = view->palette();
    palette.setColor(textRole(view), color);
    view->setPalette(palette);
}

void addSubview(QWidget *superview, QWidget *view)
{
    // Only a view with another parent is reparented. raise and show run either way, so adding an
    // existing subview again brings it to the top.
    if (view->parentWidget() != superview)
        view->setParent(superview);
    view->raise();
    view->show();
}

void removeFromSuperview(QWidget *view)
{
    view->hide();
    view->setParent(nullptr);
}

QRectF withLeft(QRectF frame, qreal left)
{
    frame.moveLeft(left);
    return frame;
}

QRectF withTop(QRectF frame, qreal top)
{
    frame.moveTop(top);
    return frame;
}

QRectF withCenterX(QRectF frame, qreal centerX)
{
    // A frame of width 40 centred at x 100 gets left 80.
    frame.moveLeft(centerX - frame.width() / 2);
    return frame;
}

QRectF withCenter(QRectF frame, const QPointF &center)
{
    frame.moveCenter(center);
    return frame;
}

QRectF withWidth(QRectF frame, qreal width)
{
    // QRectF::setWidth keeps the left edge and moves the right one.
    frame.setWidth(width);
    return frame;
}

QRectF withHeight(QRectF frame, qreal height)
{
    frame.setHeight(height);
    return frame;
}
