#pragma once

#include <QPointF>
#include <QPointer>
#include <QString>

class ActivityIndicatorView;
class QWidget;

// The box of the loading overlay: a rounded translucent black box with a white spinner at
// its left and a white title beside it. Owns the box until the caller gives it a parent;
// releasing the ActivityIndicator deletes the box wherever it is. The caller adds view() to
// its screen, starts the spinner, and later stops it and removes the box.
class ActivityIndicator
{
public:
    // `center`, `width` and `height` in points of the view that will hold the box.
    ActivityIndicator(const QString &title, QPointF center, qreal width, qreal height);
    ~ActivityIndicator();
    ActivityIndicator(const ActivityIndicator &) = delete;
    ActivityIndicator &operator=(const ActivityIndicator &) = delete;

    QWidget *view() const { return m_view; }
    ActivityIndicatorView *activityIndicator() const { return m_activityIndicator; }
    QString title() const { return m_title; }

private:
    QString m_title;
    QPointer<QWidget> m_view;
    QPointer<ActivityIndicatorView> m_activityIndicator;
};
