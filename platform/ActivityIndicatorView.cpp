/*
 * Draws a spinner whose brightest spoke advances on a timer, and ties its visibility to whether
 * that timer runs. The timer is the only record of animating: isAnimating() reads it, each tick
 * moves m_leadingSpoke one step and repaints, and paintEvent fades the other spokes by how far
 * they trail the leading one.
 */
#include <platform/ActivityIndicatorView.h>

#include <QPainter>

namespace {

constexpr int spokeCount = 12;
constexpr int turnMs = 1000;
constexpr qreal spinnerDiameter = 20; // points, centred whatever the view's size

} // namespace

ActivityIndicatorView::ActivityIndicatorView(QWidget *parent)
    : QWidget(parent)
{
    // One tick per spoke, so the bright spoke goes round once per turnMs: 1000 / 12 gives 83 ms
    // per tick under integer division.
    m_timer.setInterval(turnMs / spokeCount);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_leadingSpoke = (m_leadingSpoke + 1) % spokeCount;
        update();
    });
    // Hidden until startAnimating(), which matches the hidesWhenStopped default of true.
    setVisible(false);
}

void ActivityIndicatorView::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides)
{
    m_hidesWhenStopped = hides;
    // Only a stopped spinner's visibility follows the flag; a running one stays shown.
    if (!isAnimating())
        setVisible(!hides);
}

void ActivityIndicatorView::startAnimating()
{
    m_timer.start();
    setVisible(true);
}

void ActivityIndicatorView::stopAnimating()
{
    m_timer.stop();
    if (m_hidesWhenStopped)
        setVisible(false);
    // Repaint so that a stopped spinner left visible switches to the even alpha.
    update();
}

void ActivityIndicatorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(QRectF(rect()).center());
    const qreal outer = spinnerDiameter / 2;
    QPen pen(m_color, spinnerDiameter / 10, Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < spokeCount; ++i) {
        // Spokes fade behind the leading one; a stopped spinner shows them all alike.
        const int behind = (m_leadingSpoke - i + spokeCount) % spokeCount;
        QColor spoke = m_color;
        // Trace: the leading spoke (behind 0) keeps full alpha, and the spoke 11 behind gets 1 -
        // 0.75 = 0.25 of it.
        spoke.setAlphaF(m_color.alphaF() * (isAnimating() ? 1.0 - 0.75 * behind / (spokeCount - 1) : 0.6));
        pen.setColor(spoke);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / spokeCount);
        // Each spoke points up before the rotation and runs from half the radius out to the
        // radius.
        painter.drawLine(QPointF(0, -outer * 0.5), QPointF(0, -outer));
        painter.restore();
    }
}
