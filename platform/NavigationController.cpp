/*
 * Keeps screens in a QStackedWidget under a NavigationBar. Push and pop change the stack and the
 * bar at once and begin both screens' appearance. They then hand transition a callback that ends
 * the appearance and, on pop, deletes the old screen. An animated transition slides two snapshots
 * on an overlay and runs the callback at the end. finishTransition runs it early, so each push and
 * pop first settles the previous transition.
 */
#include <platform/NavigationController.h>

#include <platform/Animation.h>
#include <platform/NavigationBar.h>
#include <platform/NavigationItem.h>
#include <platform/ScreenController.h>
#include <platform/View.h>

#include <QLabel>
#include <QShowEvent>
#include <QStackedWidget>

namespace {

constexpr double transitionDuration = 0.35;
// The screen underneath moves a third of the way while the other slides over it.
constexpr qreal underneathShift = 1.0 / 3;

const QString backButtonTitle = QStringLiteral("Back");

// A still sized to fill the parent, used as one side of the slide.
QLabel *pictureOf(const QPixmap &picture, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(picture);
    label->resize(parent->size());
    return label;
}

} // namespace

NavigationController::NavigationController(ScreenController *root, QWidget *parent)
    : QWidget(parent)
    , m_stack(new QStackedWidget(this))
    , m_bar(new NavigationBar(this))
{
    // The root is never popped, so the stack always holds at least one screen and
    // topViewController always has one to return.
    root->m_navigationController = this;
    m_stack->addWidget(root);
    connect(m_bar, &NavigationBar::backRequested, this, [this] { popViewController(true); });
    showTopInBar();
}

NavigationController::~NavigationController()
{
    // Runs any pending transition callback so its appearance calls and deletion still happen.
    finishTransition();
}

ScreenController *NavigationController::screenAt(int index) const
{
    return static_cast<ScreenController *>(m_stack->widget(index));
}

QList<ScreenController *> NavigationController::viewControllers() const
{
    QList<ScreenController *> screens;
    for (int i = 0; i < m_stack->count(); ++i)
        screens.append(screenAt(i));
    return screens;
}

ScreenController *NavigationController::topViewController() const
{
    return screenAt(m_stack->count() - 1);
}

void NavigationController::pushViewController(ScreenController *screen, bool animated)
{
    finishTransition();
    ScreenController *previous = topViewController();
    screen->m_navigationController = this;
    screen->loadViewIfNeeded();
    m_stack->addWidget(screen);
    const bool visible = isVisible();
    // Grabbed before setCurrentWidget, while the previous screen is still current, so it pictures
    // the screen being covered.
    const QPixmap from = visible && animated ? m_stack->grab() : QPixmap();
    if (visible) {
        previous->beginAppearance(false, animated);
        screen->beginAppearance(true, animated);
    }
    m_stack->setCurrentWidget(screen);
    showTopInBar();
    transition(animated && visible, from, Direction::Forward,
        [previous = QPointer(previous), screen = QPointer(screen)] {
            if (previous)
                previous->endAppearance();
            if (screen)
                screen->endAppearance();
        });
}

void NavigationController::popToRootViewController(bool animated)
{
    finishTransition();
    // The screens between the root and the top are already out of sight: they go at once.
    while (m_stack->count() > 2) {
        ScreenController *covered = screenAt(m_stack->count() - 2);
        m_stack->removeWidget(covered);
        covered->m_navigationController = nullptr;
        covered->deleteLater();
    }
    popViewController(animated);
}

bool NavigationController::popViewController(bool animated)
{
    if (m_stack->count() < 2)
        return false;
    finishTransition();
    ScreenController *top = topViewController();
    ScreenController *below = screenAt(m_stack->count() - 2);
    const bool visible = isVisible();
    // Grabbed while top is still current, so the picture shows the screen being popped.
    const QPixmap from = visible && animated ? m_stack->grab() : QPixmap();
    if (visible) {
        top->beginAppearance(false, animated);
        below->beginAppearance(true, animated);
    }
    m_stack->removeWidget(top);
    // removeWidget leaves the screen a child of the stack, so it is hidden until its deferred
    // deletion.
    top->hide();
    top->m_navigationController = nullptr;
    m_stack->setCurrentWidget(below);
    showTopInBar();
    transition(
        animated && visible, from, Direction::Backward, [top = QPointer(top), below = QPointer(below)] {
            if (top) {
                top->endAppearance();
                top->deleteLater();
            }
            if (below)
                below->endAppearance();
        });
    return true;
}

void NavigationController::showTopInBar()
{
    ScreenController *top = topViewController();
    QString backTitle;
    // The back button names the screen below: with Notes beneath, it reads Notes, or Back when
    // that title is empty.
    if (m_stack->count() > 1) {
        backTitle = screenAt(m_stack->count() - 2)->title();
        if (backTitle.isEmpty())
            backTitle = backButtonTitle;
    }
    const NavigationItem *item = top->navigationItem();
    m_bar->showItems(item->title(), backTitle, item->leftBarButtonItems(), item->rightBarButtonItems());
    // The bar follows what the top screen changes in its item, and only the top screen's.
    for (int i = 0; i < m_stack->count(); ++i)
        disconnect(screenAt(i)->navigationItem(), nullptr, this, nullptr);
    connect(item, &NavigationItem::changed, this, &NavigationController::showTopInBar);
}

void NavigationController::transition(
    bool animated, const QPixmap &from, Direction direction, std::function<void()> done)
{
    if (!animated) {
        done();
        return;
    }
    // The overlay covers the stack with the before and after pictures while the real stack already
    // shows the new top.
    auto *overlay = new QWidget(this);
    overlay->setGeometry(m_stack->geometry());
    QLabel *leaving = pictureOf(from, overlay);
    QLabel *arriving = pictureOf(m_stack->grab(), overlay);
    const QRectF bounds(QPointF(0, 0), QSizeF(overlay->size()));
    const qreal width = bounds.width();
    // The screen higher in the stack slides over the other.
    const bool forward = direction == Direction::Forward;
    (forward ? arriving : leaving)->raise();
    // With width 300, a push starts the arriving picture at x = 300 and ends the leaving one at x
    // = -100; a pop starts the arriving at -100 and ends the leaving at 300.
    setFrame(arriving, withLeft(bounds, forward ? width : -width * underneathShift));
    addSubview(this, overlay);
    // The overlay was just added on top, so the bar is raised again above it.
    m_bar->raise();
    m_transitionOverlay = overlay;
    m_transitionDone = std::move(done);
    animate(
        transitionDuration, 0, AnimationCurve::EaseInOut,
        [&](ViewChanges &changes) {
            changes.setFrame(arriving, bounds);
            changes.setFrame(leaving, withLeft(bounds, forward ? -width * underneathShift : width));
        },
        [this, overlay = QPointer(overlay)] {
            // Only the overlay that is still current may finish; an older one's callback has
            // already run.
            if (overlay && overlay == m_transitionOverlay)
                finishTransition();
        });
}

void NavigationController::finishTransition()
{
    delete m_transitionOverlay;
    // The callback is cleared before it runs, so a nested finishTransition cannot run it twice.
    if (auto done = std::exchange(m_transitionDone, nullptr))
        done();
}

void NavigationController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as minimising; only shows the
    // application makes notify the top screen.
    if (event->spontaneous())
        return;
    topViewController()->beginAppearance(true, false);
    topViewController()->endAppearance();
}

void NavigationController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // A slide is settled first, so its callback's appearance calls come before the top screen's
    // disappearance.
    finishTransition();
    topViewController()->beginAppearance(false, false);
    topViewController()->endAppearance();
}

void NavigationController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The stack is laid out by hand, so each resize stretches it over the whole controller and
    // puts the bar back on top.
    m_stack->setGeometry(rect());
    m_bar->setGeometry(0, 0, width(), NavigationBar::barHeight);
    m_bar->raise();
}
