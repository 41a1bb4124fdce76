#pragma once

#include <QColor>
#include <QRectF>

class QWidget;

// Views laid out by hand: frames in points in the parent's coordinates, an alpha
// between 0 and 1, a background colour. A view whose frame is set here must not sit in a Qt
// layout, which would move it back.
//
// While animate() (Animation.h) moves a view, frame() and alpha() give the values the
// animation ends at, so code reads where a view is going; what is drawn meanwhile is in
// between.

QRectF frame(const QWidget *view);
// Rounds to whole points and stops an animation of the frame.
void setFrame(QWidget *view, const QRectF &frame);

// 1 for a view that never had its alpha set.
qreal alpha(const QWidget *view);
// Stops an animation of the alpha. A view below alpha 0.01 lets mouse events through to
// what lies beneath, as an invisible view should; the view itself keeps its visibility.
void setAlpha(QWidget *view, qreal alpha);

// The colour the view fills its background with; transparent when it fills none.
QColor backgroundColor(const QWidget *view);
void setBackgroundColor(QWidget *view, const QColor &color);

// The colour of the view's text: a label's, a button's title or a text field's.
QColor textColor(const QWidget *view);
void setTextColor(QWidget *view, const QColor &color);

// Makes the view a child of `superview`, shown above its siblings (a topmost subview).
void addSubview(QWidget *superview, QWidget *view);
// Hides the view and takes it out of its parent; the caller owns it from then on.
void removeFromSuperview(QWidget *view);

// Frame arithmetic for the rules of a layout: each gives the frame moved or resized so.
QRectF withLeft(QRectF frame, qreal left);
QRectF withTop(QRectF frame, qreal top);
QRectF withCenterX(QRectF frame, qreal centerX);
QRectF withCenter(QRectF frame, const QPointF &center);
// Keep the left and top edges.
QRectF withWidth(QRectF frame, qreal width);
QRectF withHeight(QRectF frame, qreal height);
