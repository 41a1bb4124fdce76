#pragma once

// Between View.cpp and Animation.cpp: which values of a view an animation is moving, and the
// two halves of a change, the committed (model) value and the drawn (presentation) one.

#include <QRectF>

#include <optional>

class QWidget;

std::optional<QRectF> animatedFrameTarget(const QWidget *view);
std::optional<qreal> animatedAlphaTarget(const QWidget *view);
void stopAnimatingFrame(QWidget *view);
void stopAnimatingAlpha(QWidget *view);

void presentFrame(QWidget *view, const QRectF &frame);
void commitAlpha(QWidget *view, qreal alpha);
void presentAlpha(QWidget *view, qreal alpha);
