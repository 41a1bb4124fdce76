#include "RefreshControl.h"

#include "ActivityIndicatorView.h"

#include <algorithm>

namespace {

// The list moves half as far as the pointer: the rubber band of a list pulled past its end.
constexpr double pullResistance = 0.5;
constexpr int maximumRevealedHeight = 2 * RefreshControl::indicatorHeight;
constexpr int settleMs = 200;

} // namespace

RefreshControl::RefreshControl(QWidget *parent)
    : QWidget(parent)
    , m_spinner(new ActivityIndicatorView(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Shown still while the list is pulled, turning while it refreshes.
    m_spinner->setHidesWhenStopped(false);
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
    m_spinner->startAnimating();
    settle();
}

void RefreshControl::endRefreshing()
{
    if (!m_refreshing)
        return;
    m_refreshing = false;
    m_spinner->stopAnimating();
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

void RefreshControl::resizeEvent(QResizeEvent * /*event*/)
{
    // The spinner sits in the band at the bottom, coming into view as the list is pulled.
    m_spinner->setGeometry(0, height() - indicatorHeight, width(), indicatorHeight);
}
