/*
 * Runs screen lifecycles, segues and presentation. A segue finds its identifier in the table,
 * builds a fresh destination that inherits the same table, then pushes it on the navigation
 * controller or presents it. Presenting places the screen over the window's content and has it
 * watch that widget's resizes, so it keeps covering it. Dismissing slides it down and deletes it
 * later. Appearance runs in begin/end pairs: beginAppearance calls a will* hook and remembers the
 * animated flag, and endAppearance calls the matching did* hook. So each transition's finish step
 * must end the appearance of both screens.
 */
#include <platform/ScreenController.h>

#include <platform/Animation.h>
#include <platform/NavigationController.h>
#include <platform/NavigationItem.h>
#include <platform/PlatformLogging.h>
#include <platform/View.h>

#include <QEvent>

namespace {

// Seconds for both the slide up on presenting and the slide down on dismissing.
constexpr double presentationDuration = 0.35;

// A presented screen covers this widget: the window's content.
QWidget *presentationHost(QWidget *presenter)
{
    return presenter->window();
}

} // namespace

ScreenController::ScreenController(QWidget *parent)
    : QWidget(parent)
    , m_navigationItem(new NavigationItem(this))
{
}

ScreenController::~ScreenController()
{
    // A presented screen lives in the window's content, not in its presenter: it goes too.
    delete m_presented;
}

void ScreenController::loadViewIfNeeded()
{
    if (m_loaded)
        return;
    // Set before viewDidLoad, so a hook that calls loadViewIfNeeded again returns at once and
    // viewDidLoad runs only once.
    m_loaded = true;
    viewDidLoad();
}

QString ScreenController::title() const
{
    return m_navigationItem->title();
}

void ScreenController::setTitle(const QString &title)
{
    m_navigationItem->setTitle(title);
}

void ScreenController::setSegueTable(SegueTable segues)
{
    m_segues = std::move(segues);
}

void ScreenController::prepareForSegue(ScreenController *, const QString &, QObject *) { }

void ScreenController::performSegue(const QString &identifier, QObject *sender)
{
    performSegue(identifier, sender, {});
}

void ScreenController::performSegue(const QString &identifier, QObject *sender,
    const std::function<void(ScreenController *destination)> &prepare)
{
    const Segue *segue = m_segues.find(identifier);
    if (!segue) {
        qCWarning(lcPlatform) << "no segue with the identifier" << identifier;
        return;
    }
    ScreenController *destination = segue->makeDestination();
    // The destination gets this screen's table, so its own performSegue calls resolve the same
    // identifiers.
    destination->setSegueTable(m_segues);
    // The caller's callback sees the destination before the overridable prepareForSegue does.
    if (prepare)
        prepare(destination);
    prepareForSegue(destination, identifier, sender);
    // A Push segue from a screen with no navigation controller, such as a presented one, is
    // presented instead.
    if (segue->presentation == SeguePresentation::Push && m_navigationController)
        m_navigationController->pushViewController(destination, true);
    else
        presentViewController(destination, true);
}

void ScreenController::beginAppearance(bool appearing, bool animated)
{
    // A second begin in the same direction is ignored, so each transition runs its hooks once:
    // asking to appear while Appearing or Appeared does nothing.
    if (appearing && (m_appearance == Appearance::Appearing || m_appearance == Appearance::Appeared))
        return;
    if (!appearing && (m_appearance == Appearance::Disappearing || m_appearance == Appearance::Disappeared))
        return;
    // Kept so endAppearance passes the same flag to the did* hook.
    m_appearanceAnimated = animated;
    if (appearing) {
        // Loading first guarantees viewDidLoad precedes the first viewWillAppear.
        loadViewIfNeeded();
        m_appearance = Appearance::Appearing;
        viewWillAppear(animated);
    } else {
        m_appearance = Appearance::Disappearing;
        viewWillDisappear(animated);
    }
}

void ScreenController::endAppearance()
{
    // Without a begin in flight there is nothing to end, and no hook runs.
    if (m_appearance == Appearance::Appearing) {
        m_appearance = Appearance::Appeared;
        viewDidAppear(m_appearanceAnimated);
    } else if (m_appearance == Appearance::Disappearing) {
        m_appearance = Appearance::Disappeared;
        viewDidDisappear(m_appearanceAnimated);
    }
}

void ScreenController::presentViewController(ScreenController *screen, bool animated)
{
    // Ownership was handed over, so a refused screen is deleted rather than leaked.
    if (m_presented) {
        qCWarning(lcPlatform) << "a screen that presents another cannot present a second one";
        delete screen;
        return;
    }
    QWidget *host = presentationHost(this);
    m_presented = screen;
    screen->m_presenting = this;
    screen->loadViewIfNeeded();
    // Hooks and the slide run only when the presenter is on screen; otherwise the screen is placed
    // straight at the host's full bounds.
    const bool visible = isVisible();
    const QRectF bounds(host->rect());
    if (visible) {
        beginAppearance(false, animated);
        screen->beginAppearance(true, animated);
    }
    // When animated it starts just below the host: with a host 600 high, its top is at 600 and it
    // slides up to 0.
    setFrame(screen, animated && visible ? withTop(bounds, bounds.height()) : bounds);
    addSubview(host, screen);
    // The presented screen filters its host's events, so eventFilter can refit it on every resize.
    host->installEventFilter(screen);
    // Guarded pointers, since either screen may be deleted before the animation ends.
    const auto finished = [presenter = QPointer(this), screen = QPointer(screen)] {
        if (presenter)
            presenter->endAppearance();
        if (screen)
            screen->endAppearance();
    };
    if (animated && visible)
        animate(
            presentationDuration, 0, AnimationCurve::EaseOut,
            [&](ViewChanges &changes) { changes.setFrame(screen, bounds); }, finished);
    else
        finished();
}

void ScreenController::dismissViewController(bool animated)
{
    if (m_presented)
        dismissPresented(animated);
    else if (m_presenting)
        m_presenting->dismissPresented(animated);
}

void ScreenController::dismissPresented(bool animated)
{
    // Only reached with a presented screen; dismissViewController checks this first.
    ScreenController *screen = m_presented;
    // A screen presented on top of it is dismissed first and without animation, so the stack
    // unwinds from the top.
    if (screen->m_presented)
        screen->dismissPresented(false);
    m_presented = nullptr;
    screen->m_presenting = nullptr;
    // The leaving screen's visibility decides both the hooks and the animation.
    const bool visible = screen->isVisible();
    if (visible) {
        screen->beginAppearance(false, animated);
        beginAppearance(true, animated);
    }
    const auto finished = [presenter = QPointer(this), screen = QPointer(screen)] {
        if (screen) {
            screen->endAppearance();
            // Deleted only after its did* hook has run.
            screen->deleteLater();
        }
        if (presenter)
            presenter->endAppearance();
    };
    if (animated && visible)
        animate(
            presentationDuration, 0, AnimationCurve::EaseIn,
            [&](ViewChanges &changes) {
                // Slides down by its own height, out past the host's bottom edge.
                changes.setFrame(screen, withTop(frame(screen), frame(screen).height()));
            },
            finished);
    else {
        // Without the slide it must leave sight at once.
        screen->hide();
        finished();
    }
}

bool ScreenController::eventFilter(QObject *watched, QEvent *event)
{
    // A presented screen keeps covering its host.
    if (m_presenting && event->type() == QEvent::Resize && watched == parent())
        setFrame(this, QRectF(parentWidget()->rect()));
    return QWidget::eventFilter(watched, event);
}
