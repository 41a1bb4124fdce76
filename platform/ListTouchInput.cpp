/*
 * Turns the mouse and key events of a QAbstractItemView into touch-list gestures by filtering both
 * the view and its viewport. A press only records where and when it happened; the first move past
 * the drag distance lets beginDrag choose between swiping a row (sideways, towards the action) and
 * panning, where the withheld press is replayed into the viewport's QScroller. A swipe keeps one
 * row's offset and an action button laid over the revealed strip; endSwipe performs the action or
 * settles the row open or closed, and resetSwipe drops offset and button whenever scrolling,
 * resizing or a model change could misplace them. A release without movement is a tap, and a pan
 * pulled far enough past the top is a refresh request.
 */
#include <platform/ListTouchInput.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QScrollerProperties>
#include <QShortcut>

#include <algorithm>

namespace {

// Narrowest width a swipe settles open at, even when the button's size hint is smaller.
constexpr int minimumButtonWidth = 74;
// Let go past this share of the row's width, a swipe performs the action.
constexpr double fullSwipeShare = 0.6;
constexpr int settleMs = 200;

// HexArgb keeps the action colour's alpha, e.g. #80ff0000 for half-transparent red.
QString buttonStyleSheet(const QColor &background)
{
    return QStringLiteral(
        "QPushButton { background-color: %1; color: white; border: none; padding: 0 15px; }")
        .arg(background.name(QColor::HexArgb));
}

} // namespace

// Parented to the view, so the filter is destroyed with it; the scroller is the one Qt keeps for
// the viewport.
ListTouchInput::ListTouchInput(QAbstractItemView &view)
    : QObject(&view)
    , m_view(view)
    , m_scroller(QScroller::scroller(view.viewport()))
{
    QScrollerProperties properties = m_scroller->scrollerProperties();
    // Even a list shorter than its view can be pulled down to refresh.
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
        QVariant::fromValue(QScrollerProperties::OvershootAlwaysOn));
    // No sideways overshoot: horizontal drags are swipes, not scrolls.
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
        QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    m_scroller->setScrollerProperties(properties);
    // Per-pixel scrolling makes the scroll bar value pixels, which mouseMove compares with pointer
    // distance for the pull to refresh.
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The viewport receives the mouse and pointer context-menu events; the view itself gets key
    // presses and keyboard context menus.
    view.viewport()->installEventFilter(this);
    view.installEventFilter(this);

    // Window-wide, so that F5 works wherever the focus is on the list's screen; the shortcut
    // of a list that is not shown does not fire.
    auto *refresh = new QShortcut(QKeySequence(Qt::Key_F5), &view);
    connect(refresh, &QShortcut::activated, this, &ListTouchInput::refreshRequested);

    m_settle.setDuration(settleMs);
    m_settle.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_settle, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &value) { setOffset(value.toInt()); });
    // Only a settle that ended closed drops the button; one that ended open keeps the row swiped.
    connect(&m_settle, &QVariantAnimation::finished, this, [this] {
        if (m_offset == 0)
            resetSwipe();
    });
    // Scrolling by wheel, keys or fling moves rows under the button, so an open row closes, except
    // while a swipe is being dragged.
    connect(view.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_phase != Phase::Swiping)
            resetSwipe();
    });
    // Rows that move or go away take the swipe with them; the model is set before.
    if (QAbstractItemModel *model = view.model()) {
        connect(model, &QAbstractItemModel::modelReset, this, &ListTouchInput::resetSwipe);
        connect(model, &QAbstractItemModel::layoutChanged, this, &ListTouchInput::resetSwipe);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &ListTouchInput::resetSwipe);
        connect(model, &QAbstractItemModel::rowsInserted, this, &ListTouchInput::resetSwipe);
    }
}

void ListTouchInput::setTrailingAction(Action action)
{
    // Drops any open row first, since its button shows the old action's title and colour.
    resetSwipe();
    m_action = std::move(action);
}

void ListTouchInput::performTrailingAction(int row)
{
    resetSwipe();
    // The swipe is reset before the action runs, so the action may change the model freely; no
    // action, or a row outside the model such as -1, does nothing.
    if (m_action.perform && row >= 0 && row < m_view.model()->rowCount())
        m_action.perform(row);
}

void ListTouchInput::closeSwipe(bool animated)
{
    if (m_swipedRow < 0)
        return;
    if (animated)
        settleAt(0);
    else
        resetSwipe();
}

bool ListTouchInput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view.viewport())
        return viewportEvent(event);
    if (watched == &m_view)
        return viewEvent(event);
    return false;
}

bool ListTouchInput::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Double clicks go the same way as presses, so the view never sees them either.
        return mousePress(static_cast<const QMouseEvent &>(*event));
    case QEvent::MouseMove:
        return mouseMove(static_cast<const QMouseEvent &>(*event));
    case QEvent::MouseButtonRelease:
        return mouseRelease(static_cast<const QMouseEvent &>(*event));
    case QEvent::ContextMenu: {
        const auto &menu = static_cast<const QContextMenuEvent &>(*event);
        // Consumed even when no menu shows, so the view's own context-menu handling never runs.
        showContextMenu(menu.pos(), menu.globalPos());
        return true;
    }
    // A resize changes row rectangles and would misplace the button; the event still reaches the
    // viewport.
    case QEvent::Resize:
        resetSwipe();
        return false;
    default:
        return false;
    }
}

bool ListTouchInput::viewEvent(QEvent *event)
{
    if (event->type() == QEvent::ContextMenu) {
        // From the keyboard: for the current row.
        const QModelIndex current = m_view.currentIndex();
        if (current.isValid()) {
            const QPoint at = m_view.visualRect(current).center();
            showContextMenu(at, m_view.viewport()->mapToGlobal(at));
        }
        // Consumed even without a current row.
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto &key = static_cast<const QKeyEvent &>(*event);
    if (key.matches(QKeySequence::Delete)) {
        // Only a row the user selected, not the one that focus happened to make current.
        const QModelIndexList selected = m_view.selectionModel()->selectedIndexes();
        if (!selected.isEmpty())
            performTrailingAction(selected.first().row());
        // Consumed even with nothing selected, so the view does not act on Delete itself.
        return true;
    }
    if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
        if (const QModelIndex current = m_view.currentIndex(); current.isValid())
            Q_EMIT rowTapped(current.row());
        return true;
    }
    // Type-ahead would ask the model for every row.
    const bool typed = !key.text().isEmpty() && key.text().front().isPrint()
        && !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Printable keys without Ctrl, Alt or Meta are swallowed; shortcuts, arrows and other keys
    // with no text reach the view.
    return typed;
}

bool ListTouchInput::mousePress(const QMouseEvent &event)
{
    // Other buttons reach the view unchanged.
    if (event.button() != Qt::LeftButton)
        return false;
    // A press during a fling stops it, as a finger on a moving list does.
    if (m_scroller->state() != QScroller::Inactive)
        m_scroller->stop();
    const int row = rowAt(event.position().toPoint());
    // Example: with row 3 open, a press on row 5 or below the last row only slides row 3 shut; the
    // release then finds the phase Idle and does nothing more.
    if (m_swipedRow >= 0 && row != m_swipedRow) {
        // A touch outside the open row only closes it.
        closeSwipe(true);
        m_phase = Phase::Idle;
        return true;
    }
    // The view does not see the press: a row is selected when it is tapped, not when a drag
    // that scrolls or swipes starts on it.
    m_view.setFocus(Qt::MouseFocusReason);
    m_phase = Phase::Pressed;
    m_pressPosition = event.globalPosition().toPoint();
    m_pressedRow = row;
    // Kept so that dragging an open row again continues from its current offset rather than from
    // zero.
    m_offsetAtPress = m_offset;
    m_pressViewportPosition = event.position();
    m_pressTime = qint64(event.timestamp());
    m_pulledDistance = 0;
    m_scrollAtPress = m_view.verticalScrollBar()->value();
    return true;
}

bool ListTouchInput::mouseMove(const QMouseEvent &event)
{
    if (!(event.buttons() & Qt::LeftButton))
        return false;
    const QPoint delta = event.globalPosition().toPoint() - m_pressPosition;
    switch (m_phase) {
    case Phase::Idle:
        break;
    case Phase::Pressed:
        // Until the pointer moves the drag distance, the gesture may still be a tap.
        if (delta.manhattanLength() >= QApplication::startDragDistance())
            beginDrag(delta, event);
        break;
    case Phase::Swiping:
        // Leftward motion grows the offset: with 74 open at press and the pointer 20 pixels to the
        // right, the offset is 54; it never drops below 0.
        setOffset(std::max(0, m_offsetAtPress - delta.x()));
        break;
    case Phase::Panning:
        // Pull example: with the list scrolled 30 pixels down at press, a pointer moved 130 down
        // has pulled 100 past the top, enough to refresh; the maximum is kept, so easing back
        // before letting go still counts.
        m_scroller->handleInput(QScroller::InputMove, event.position(), qint64(event.timestamp()));
        // The scroller draws the list pulled past its top; how far the pointer went past it
        // decides whether letting go refreshes.
        m_pulledDistance = std::max(m_pulledDistance, delta.y() - m_scrollAtPress);
        break;
    }
    // The view would select the rows the pointer moves over.
    return true;
}

void ListTouchInput::beginDrag(const QPoint &delta, const QMouseEvent &event)
{
    // Sideways means more horizontal than vertical movement; a rightward drag can only swipe the
    // row that is already open, to close it.
    const bool sideways = std::abs(delta.x()) > std::abs(delta.y());
    const bool towardsAction = delta.x() < 0 || m_swipedRow == m_pressedRow;
    // beginSwipe fails without an action, so the drag falls through to panning.
    if (sideways && towardsAction && m_pressedRow >= 0 && beginSwipe(m_pressedRow)) {
        m_phase = Phase::Swiping;
        setOffset(std::max(0, m_offsetAtPress - delta.x()));
        return;
    }
    // Any open row closes once the list starts panning.
    closeSwipe(true);
    m_phase = Phase::Panning;
    // The press was withheld from the scroller, so it is replayed with its original position and
    // time before the first move.
    m_scroller->handleInput(QScroller::InputPress, m_pressViewportPosition, m_pressTime);
    m_scroller->handleInput(QScroller::InputMove, event.position(), qint64(event.timestamp()));
}

bool ListTouchInput::mouseRelease(const QMouseEvent &event)
{
    if (event.button() != Qt::LeftButton)
        return false;
    // Every left release puts the phase back to Idle, whatever the gesture was.
    const Phase phase = std::exchange(m_phase, Phase::Idle);
    switch (phase) {
    case Phase::Idle:
        return true;
    case Phase::Pressed:
        // Reached when the tap was on the open row itself, since a press on another row was
        // handled at press time; it only closes the row.
        if (m_swipedRow >= 0) {
            closeSwipe(true);
            return true;
        }
        // Pressing and releasing on different rows without moving far enough selects nothing.
        if (m_pressedRow >= 0 && rowAt(event.position().toPoint()) == m_pressedRow) {
            // Column 0 is made current here, as the press was withheld from the view.
            m_view.setCurrentIndex(m_view.model()->index(m_pressedRow, 0));
            Q_EMIT rowTapped(m_pressedRow);
        }
        return true;
    case Phase::Swiping:
        endSwipe();
        return true;
    case Phase::Panning:
        m_scroller->handleInput(QScroller::InputRelease, event.position(), qint64(event.timestamp()));
        // The scroller gets the release first; the refresh is reported afterwards.
        if (m_pulledDistance >= refreshPullDistance)
            Q_EMIT refreshRequested();
        return true;
    }
    return false;
}

void ListTouchInput::showContextMenu(const QPoint &viewportPosition, const QPoint &globalPosition)
{
    const int row = rowAt(viewportPosition);
    // No menu without an action or outside any row.
    if (row < 0 || !m_action.perform)
        return;
    auto *menu = new QMenu(&m_view);
    // The menu deletes itself when closed; popup does not block, so the row is captured in the
    // lambda.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(m_action.title), &QAction::triggered, this,
        [this, row] { performTrailingAction(row); });
    menu->popup(globalPosition);
}

bool ListTouchInput::beginSwipe(int row)
{
    if (!m_action.perform)
        return false;
    // Dragging the already open row again keeps its button.
    if (row == m_swipedRow)
        return true;
    resetSwipe();
    m_swipedRow = row;
    // A child of the viewport, laid over the row's trailing strip by placeButton.
    m_button = new QPushButton(m_action.title, m_view.viewport());
    m_button->setObjectName(QStringLiteral("trailingActionButton"));
    // Without focus, tapping the button leaves keyboard focus in the list.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setStyleSheet(buttonStyleSheet(m_action.color));
    // The row is read at click time, not when the button was made.
    connect(m_button, &QPushButton::clicked, this, [this] { performTrailingAction(m_swipedRow); });
    return true;
}

void ListTouchInput::setOffset(int offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    placeButton();
    m_view.viewport()->update();
}

void ListTouchInput::settleAt(int offset)
{
    m_settle.stop();
    // Starts from the current offset, so a settle that interrupts another continues from where the
    // row is.
    m_settle.setStartValue(m_offset);
    m_settle.setEndValue(offset);
    m_settle.start();
}

void ListTouchInput::endSwipe()
{
    if (m_swipedRow < 0)
        return;
    // Example: in a 400-pixel viewport, letting go at 240 or more (0.6 × 400) performs the action
    // at once.
    if (m_offset >= m_view.viewport()->width() * fullSwipeShare) {
        performTrailingAction(m_swipedRow);
        return;
    }
    const int openWidth = std::max(minimumButtonWidth, m_button ? m_button->sizeHint().width() : 0);
    // Otherwise the row snaps open past half the open width: with a 74-pixel button, 37 or more
    // opens to 74, less closes.
    settleAt(m_offset >= openWidth / 2 ? openWidth : 0);
}

void ListTouchInput::resetSwipe()
{
    // Stopped first, so a running settle cannot set the offset again after the reset.
    m_settle.stop();
    const bool moved = m_offset != 0;
    m_swipedRow = -1;
    m_offset = 0;
    if (m_button) {
        // Maybe called from the button's own click.
        m_button->hide();
        m_button->deleteLater();
        m_button = nullptr;
    }
    if (moved)
        m_view.viewport()->update();
}

void ListTouchInput::placeButton()
{
    if (!m_button || m_swipedRow < 0)
        return;
    const QRect row = m_view.visualRect(m_view.model()->index(m_swipedRow, 0));
    // The button spans back from the row's right edge by the offset: for a row from x 0 to 399 and
    // offset 74 it sits at x 326, 74 wide.
    m_button->setGeometry(row.right() + 1 - m_offset, row.top(), m_offset, row.height());
    // Hidden at offset 0, so a zero-width button takes no clicks.
    m_button->setVisible(m_offset > 0);
    m_button->raise();
}

int ListTouchInput::rowAt(const QPoint &viewportPosition) const
{
    const QModelIndex index = m_view.indexAt(viewportPosition);
    // -1 for a point below the last row or outside any item.
    return index.isValid() ? index.row() : -1;
}
