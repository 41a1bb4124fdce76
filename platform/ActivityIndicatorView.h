#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A spinner: twelve spokes around the centre of the view, the brightest one going round
// while it animates.
class ActivityIndicatorView : public QWidget
{
    Q_OBJECT

public:
    explicit ActivityIndicatorView(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // On by default: a stopped spinner is hidden.
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color = Qt::gray;
    bool m_hidesWhenStopped = true;
    int m_leadingSpoke = 0;
    QTimer m_timer;
};
