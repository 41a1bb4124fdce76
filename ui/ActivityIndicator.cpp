#include <ui/ActivityIndicator.h>

#include <platform/ActivityIndicatorView.h>
#include <platform/View.h>
#include <platform/ViewLayer.h>

#include <QLabel>

namespace {

constexpr qreal boxCornerRadius = 10.0;
const QRectF spinnerFrame(0, 0, 50, 50);
// Fixed whatever the box's size; text past the box's right edge is clipped, as Qt clips
// children to their parent. "Checking SSL..." fits the 200-point box of the overlay.
const QRectF titleFrame(60, 0, 200, 50);

} // namespace

ActivityIndicator::ActivityIndicator(const QString &title, QPointF center, qreal width, qreal height)
    : m_title(title)
    , m_view(new QWidget)
    , m_activityIndicator(new ActivityIndicatorView(m_view))
{
    m_view->setObjectName(QStringLiteral("activityIndicatorBox"));
    setFrame(m_view, QRectF(center.x() - width * 0.5, center.y() - height * 0.5, width, height));
    setBackgroundColor(m_view, QColor::fromRgbF(0, 0, 0, 0.5f));
    layer(m_view)->setCornerRadius(boxCornerRadius);

    setFrame(m_activityIndicator, spinnerFrame);
    m_activityIndicator->setColor(Qt::white);
    m_activityIndicator->setHidesWhenStopped(false);

    auto *label = new QLabel(title, m_view);
    setFrame(label, titleFrame);
    setTextColor(label, Qt::white);
}

ActivityIndicator::~ActivityIndicator()
{
    delete m_view;
}
