#include "RefreshControl.h"

#include <QPainter>

#include <algorithm>

namespace {

// The list moves half as far as the pointer: the rubber band of a list pulled past its end.
constexpr double pullResistance = 0.5;
constexpr int maximumRevealedHeight = 2 * RefreshControl::indicatorHeight;
constexpr int settleMs = 200;
constexpr int spinIntervalMs = 40;
constexpr int spinStepDegrees = 30;
constexpr int spinnerDiameter = 22;
constexpr double spinnerPenWidth = 2.5;
const QColor spinnerColor = QColor::fromRgbF(0.55f, 0.55f, 0.58f);

} // namespace

RefreshControl::RefreshControl(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spin.setInterval(spinIntervalMs);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_spinAngle = (m_spinAngle + spinStepDegrees) % 360;
        update();
    });
    m_settle.setDuration(settleMs);
    m_settle.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_settle, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &value) { setRevealedHeight(value.toInt()); });
}

void RefreshControl::beginRefreshing()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    m_spin.start();
    settle();
}

void RefreshControl::endRefreshing()
{
    if (!m_refreshing)
        return;
    m_refreshing = false;
    m_spin.stop();
    settle();
}

void RefreshControl::pull(int distance)
{
    m_pulling = true;
    m_settle.stop();
    const int pulled = int(std::max(0, distance) * pullResistance);
    setRevealedHeight(
        m_refreshing ? std::max(pulled, indicatorHeight) : std::min(pulled, maximumRevealedHeight));
}

void RefreshControl::release()
{
    if (!m_pulling)
        return;
    m_pulling = false;
    if (!m_refreshing && m_revealedHeight >= indicatorHeight)
        requestRefresh(); // settles too
    else
        settle();
}

void RefreshControl::requestRefresh()
{
    if (m_refreshing)
        return;
    beginRefreshing();
    Q_EMIT valueChanged();
}

void RefreshControl::setRevealedHeight(int height)
{
    if (height == m_revealedHeight)
        return;
    m_revealedHeight = height;
    Q_EMIT revealedHeightChanged(height);
    update();
}

void RefreshControl::settle()
{
    if (m_pulling)
        return;
    m_settle.stop();
    m_settle.setStartValue(m_revealedHeight);
    m_settle.setEndValue(m_refreshing ? indicatorHeight : 0);
    m_settle.start();
}

void RefreshControl::paintEvent(QPaintEvent * /*event*/)
{
    if (m_revealedHeight <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(spinnerColor, spinnerPenWidth, Qt::SolidLine, Qt::RoundCap));
    QRectF circle(0, 0, spinnerDiameter, spinnerDiameter);
    circle.moveCenter(QPointF(width() / 2.0, height() - indicatorHeight / 2.0));
    // While pulling, the arc grows towards a full turn at the trigger point; while refreshing it spins.
    const int span = m_refreshing ? 270 : 360 * std::min(m_revealedHeight, indicatorHeight) / indicatorHeight;
    painter.drawArc(circle, (90 - m_spinAngle) * 16, -span * 16);
}
