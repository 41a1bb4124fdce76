/*
 * Builds the overlay from a backdrop label made once and an activity box made anew on each show.
 * Both are attached to the screen as subviews while shown and detached by dismiss. Whether the
 * overlay is shown is read from the backdrop's parent, so no separate flag can fall out of step.
 */
#include <ui/LoadingOverlay.h>

#include <platform/ActivityIndicatorView.h>
#include <platform/TapGestureRecognizer.h>
#include <platform/View.h>
#include <ui/ActivityIndicator.h>
#include <ui/Theme.h>

#include <QLabel>

namespace {

constexpr qreal boxWidth = 200;
constexpr qreal boxHeight = 50;

} // namespace

LoadingOverlay::LoadingOverlay(QWidget &screen, QObject *parent)
    : QObject(parent)
    , m_screen(screen)
    , m_backgroundLabel(new QLabel)
{
    m_backgroundLabel->setObjectName(QStringLiteral("backgroundLabel"));
    setBackgroundColor(m_backgroundLabel, Theme::overlayBackdropColor());
    m_backgroundLabel->hide();
    // The recognizer is parented to the backdrop and lives exactly as long as it does.
    auto *tap = new TapGestureRecognizer(m_backgroundLabel);
    connect(tap, &GestureRecognizer::recognized, this, &LoadingOverlay::backdropTapped);
}

LoadingOverlay::~LoadingOverlay()
{
    // Not shown, the backdrop has no parent to delete it.
    if (m_backgroundLabel && !m_backgroundLabel->parent())
        delete m_backgroundLabel;
}

QLabel *LoadingOverlay::backgroundLabel() const
{
    return m_backgroundLabel;
}

bool LoadingOverlay::isShown() const
{
    return m_backgroundLabel && m_backgroundLabel->parent() == &m_screen;
}

void LoadingOverlay::show()
{
    // The backdrop is sized to the screen at each show, so a screen resized since the last show is
    // still fully covered.
    setFrame(m_backgroundLabel, QRectF(QPointF(0, 0), m_screen.size()));
    addSubview(&m_screen, m_backgroundLabel);
    // Assigning a new box destroys the previous one, if there was one.
    m_activityIndicatorView = std::make_unique<ActivityIndicator>(
        checkingSslTitle, QRectF(m_screen.rect()).center(), boxWidth, boxHeight);
    addSubview(&m_screen, m_activityIndicatorView->view());
    m_activityIndicatorView->activityIndicator()->startAnimating();
}

void LoadingOverlay::dismiss()
{
    if (m_backgroundLabel && m_backgroundLabel->parent())
        removeFromSuperview(m_backgroundLabel);
    // Before the first show there is no box or spinner to stop.
    if (!m_activityIndicatorView)
        return;
    m_activityIndicatorView->activityIndicator()->stopAnimating();
    if (QWidget *box = m_activityIndicatorView->view(); box && box->parent())
        removeFromSuperview(box);
}
