/*
 * Shows a single-section list by keeping a map from on-screen row numbers to cell widgets. Cells
 * come from the model's cellForRow and go back to the pool when their rows leave the viewport.
 * Every position is worked out from one fixed row height: a row's content top is row × rowHeight
 * minus the scroll offset, and while m_removal runs, rows at or after the removed one are pushed
 * down by its gap. Mouse press, move and release drive the Touch state machine, which turns a
 * gesture into a tap, a sideways swipe handed to the swipe controller, or a vertical pan that
 * scrolls and pulls the refresh control. Resets and removals renumber state under a layout
 * suspension, then lay out once through updateGeometries.
 */
#include "TableView.h"

#include "ListCell.h"
#include "PlatformLogging.h"
#include "RefreshControl.h"
#include "TableRowRemoval.h"
#include "TableSwipeController.h"
#include "TableViewDataSource.h"
#include "TableViewDelegate.h"
#include "TableViewModel.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>

#include <algorithm>
#include <utility>

namespace {

// Used only until setRowHeight or a registered cell supplies a height.
constexpr int defaultRowHeight = 44;
constexpr int separatorInset = 16;
constexpr int separatorThickness = 1;
constexpr int scrollStep = 20;
const QColor separatorColor = QColor::fromRgbF(0.78f, 0.78f, 0.8f);

// Holds back the table's layout while its rows are being renumbered.
class LayoutSuspension
{
public:
    // Sets the flag for the scope, and layoutRows returns at once while it is set, so nothing lays
    // out a half-renumbered m_visibleCells. The destructor clears the flag unconditionally, so
    // these must not be nested.
    explicit LayoutSuspension(bool &flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~LayoutSuspension() { m_flag = false; }

private:
    bool &m_flag;
};

} // namespace

// The constructor wires the swipe controller and the removal animation to relayout. A swipe offset
// change moves only the rows; removal progress also repaints the separators. A finished removal
// hands its leaving cell back to the pool.
TableView::TableView(QWidget *parent)
    : QAbstractItemView(parent)
    , m_model(new TableViewModel(*this))
    , m_pool(*viewport())
    , m_swipe(new TableSwipeController(*this))
    , m_removal(new TableRowRemoval(this))
{
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectRows);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    setModel(m_model);
    // Removals the model announces come back through rowsRemoved, which renumbers the cells on
    // screen.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TableView::rowsRemoved);
    connect(m_swipe, &TableSwipeController::offsetChanged, this, &TableView::layoutRows);
    connect(m_removal, &TableRowRemoval::progressed, this, &TableView::relayoutAll);
    connect(m_removal, &TableRowRemoval::finished, this, [this](ListCell *cell) { m_pool.enqueue(cell); });
}

TableView::~TableView() = default;

void TableView::setDataSource(TableViewDataSource *dataSource)
{
    m_dataSource = dataSource;
    reloadData();
}

void TableView::setDelegate(TableViewDelegate *delegate)
{
    m_delegate = delegate;
}

void TableView::registerCell(const QString &reuseIdentifier, CellFactory factory)
{
    m_pool.registerFactory(reuseIdentifier, std::move(factory));
    // A height set explicitly or by an earlier registration is kept; only the first registration
    // that yields a cell measures one.
    if (m_rowHeightSet)
        return;
    if (ListCell *prototype = m_pool.dequeue(reuseIdentifier)) {
        // A row is its cell and the separator below it. A cell from a .ui file was sized
        // there; any other one says what it needs.
        const int cellHeight = prototype->testAttribute(Qt::WA_Resized)
            ? prototype->height()
            : prototype->sizeHint().expandedTo(prototype->minimumSize()).height();
        // The row includes its one-pixel separator, so a cell 43 pixels tall gives a row height of
        // 44.
        m_rowHeight = cellHeight + separatorThickness;
        m_rowHeightSet = m_rowHeight > 0;
        // The prototype goes back to the pool, so the first row shown can reuse it instead of
        // creating another.
        m_pool.enqueue(prototype);
        updateGeometries();
    }
}

ListCell *TableView::dequeueReusableCell(const QString &reuseIdentifier)
{
    return m_pool.dequeue(reuseIdentifier);
}

void TableView::enqueueReusableCell(ListCell *cell)
{
    m_pool.enqueue(cell);
}

int TableView::rowHeight() const
{
    return m_rowHeightSet ? m_rowHeight : defaultRowHeight;
}

void TableView::setRowHeight(int height)
{
    // Clamped to at least 1 because rowAt, layoutRows and moveCursor divide by the row height.
    m_rowHeight = std::max(1, height);
    m_rowHeightSet = true;
    updateGeometries();
}

ListCell *TableView::cellForRow(int row) const
{
    const auto cell = m_visibleCells.find(row);
    return cell == m_visibleCells.end() ? nullptr : cell->second;
}

void TableView::reloadData()
{
    m_model->reload();
}

void TableView::deleteRow(int row, RowAnimation animation)
{
    // The row must exist in the table as last counted.
    if (row < 0 || row >= m_rowCount) {
        qCWarning(lcPlatform) << "no row" << row << "to delete in a table of" << m_rowCount;
        return;
    }
    const int sourceRows = m_model->sourceRowCount();
    // The data source must already hold exactly one row fewer. With 10 rows in the table, a source
    // of 9 proceeds; a source still at 10, or at 8, falls back to a full reload.
    if (sourceRows != m_rowCount - 1) {
        qCWarning(lcPlatform) << "table row" << row << "deleted but its data source went from" << m_rowCount
                              << "to" << sourceRows << "rows; reloading";
        reloadData();
        return;
    }
    // rowsRemoved reads this flag and clears it with std::exchange, so it applies to one removal
    // only.
    m_animateNextRemoval = animation == RowAnimation::Automatic;
    m_model->announceRemovedRow(row);
}

void TableView::setRefreshControl(RefreshControl *control)
{
    // The previous control is deleted even when the same pointer is passed again.
    delete m_refreshControl;
    m_refreshControl = control;
    if (!control) {
        // With no control, the top margin it occupied is removed.
        setViewportMargins(0, 0, 0, 0);
        return;
    }
    control->setParent(this);
    connect(control, &RefreshControl::revealedHeightChanged, this, &TableView::placeRefreshControl);
    // The shortcut is created once and outlives control changes. Its lambda checks
    // m_refreshControl, so F5 does nothing after the control is removed.
    if (!m_refreshShortcut) {
        // Window-wide, so that F5 works wherever the focus is on the list's screen; the
        // shortcut of a table that is not shown does not fire.
        m_refreshShortcut = new QShortcut(QKeySequence(Qt::Key_F5), this);
        connect(m_refreshShortcut, &QShortcut::activated, this, [this] {
            if (m_refreshControl)
                m_refreshControl->requestRefresh();
        });
    }
    placeRefreshControl();
}

void TableView::setTableFooterView(QWidget *footer)
{
    // m_footer is a QPointer, so a footer deleted elsewhere is null here and is not deleted twice.
    delete m_footer;
    m_footer = footer;
    if (footer) {
        footer->setParent(viewport());
        footer->show();
    }
    updateGeometries();
}

SwipeActionsConfiguration TableView::trailingSwipeActions(int row)
{
    if (!m_delegate || row < 0 || row >= m_rowCount)
        return {};
    return m_delegate->trailingSwipeActions(*this, row);
}

void TableView::performTrailingAction(const ContextualAction &action)
{
    // An action without a handler simply closes the open row.
    if (!action.handler) {
        m_swipe->close(true);
        return;
    }
    // The completion may run after the table is gone; the QPointer turns that into a no-op. The
    // performed flag is ignored, so the row closes either way.
    QPointer<TableView> self(this);
    action.handler([self](bool /*performed*/) {
        // A row the handler deleted is no longer swiped; any other one slides back.
        if (self)
            self->m_swipe->close(true);
    });
}

// Used by the Delete key; a row with no actions does nothing.
void TableView::performFirstTrailingAction(int row)
{
    const SwipeActionsConfiguration actions = trailingSwipeActions(row);
    if (!actions.isEmpty())
        performTrailingAction(actions.first());
}

// --- Qt's item view ---------------------------------------------------------------------

QRect TableView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_rowCount)
        return {};
    // Uses rowTop, so during a removal animation the rect follows the pushed-down row; its height
    // includes the separator.
    return QRect(0, rowTop(index.row()), viewport()->width(), rowHeight());
}

void TableView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.row() >= m_rowCount)
        return;
    // Content coordinates without the removal gap. Example: with rowHeight 44, viewport 200 and
    // offset 0, row 5 gives top 220 and bottom 264; EnsureVisible scrolls to 64, PositionAtCenter
    // to 220 − 78 = 142.
    const int top = index.row() * rowHeight();
    const int bottom = top + rowHeight();
    const int visible = viewport()->height();
    int value = verticalOffset();
    switch (hint) {
    case EnsureVisible:
        if (top < value)
            value = top;
        else if (bottom > value + visible)
            value = bottom - visible;
        break;
    case PositionAtTop:
        value = top;
        break;
    case PositionAtBottom:
        value = bottom - visible;
        break;
    case PositionAtCenter:
        value = top - (visible - rowHeight()) / 2;
        break;
    }
    // Values outside the range, such as a negative top for row 0 centred, are clamped by the
    // scroll bar.
    verticalScrollBar()->setValue(value);
}

QModelIndex TableView::indexAt(const QPoint &point) const
{
    const int row = rowAt(point.y());
    return row < 0 ? QModelIndex() : m_model->index(row);
}

void TableView::reset()
{
    // The base reset runs first. Then, under suspension, the swipe and the removal are dropped,
    // every cell is recycled and the new count is taken. updateGeometries lays out fresh cells
    // only after the count is current.
    QAbstractItemView::reset();
    {
        LayoutSuspension suspended(m_layoutSuspended);
        m_swipe->reset();
        m_removal->finish();
        recycleVisibleCells();
        setHighlightedRow(-1);
        m_rowCount = m_model->rowCount();
    }
    updateGeometries();
}

QModelIndex TableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers /*modifiers*/)
{
    if (m_rowCount == 0)
        return {};
    // With no current row, current is −1: MoveDown lands on 0, MoveUp on −2, and Left or Right on
    // −1, all clamped to row 0.
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    // Rows per page, at least one; a viewport of 200 with 44-pixel rows gives 4.
    const int page = std::max(1, viewport()->height() / rowHeight());
    int row = current;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        row = current - 1;
        break;
    case MoveDown:
    case MoveNext:
        row = current + 1;
        break;
    case MovePageUp:
        row = current - page;
        break;
    case MovePageDown:
        row = current + page;
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = m_rowCount - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    return m_model->index(std::clamp(row, 0, m_rowCount - 1));
}

int TableView::horizontalOffset() const
{
    return 0;
}

int TableView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool TableView::isIndexHidden(const QModelIndex & /*index*/) const
{
    return false;
}

void TableView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    // Only the row under the rectangle's top-left corner is used, which is enough for single
    // selection.
    const QModelIndex index = indexAt(rect.normalized().topLeft());
    if (index.isValid())
        selectionModel()->select(index, command);
}

QRegion TableView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    for (const QModelIndex &index : selection.indexes())
        region += visualRect(index);
    return region;
}

// Selection is mirrored onto the cells on screen without animation; rows scrolled in later get
// their state in prepareCell.
void TableView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    for (const QModelIndex &index : deselected.indexes()) {
        if (ListCell *cell = cellForRow(index.row()))
            cell->setSelected(false, false);
    }
    for (const QModelIndex &index : selected.indexes()) {
        if (ListCell *cell = cellForRow(index.row()))
            cell->setSelected(true, false);
    }
}

void TableView::updateGeometries()
{
    QAbstractItemView::updateGeometries();
    // Example: 10 rows of 44 and no footer give 440 pixels of content; in a 200-pixel viewport the
    // scroll range is 0 to 240.
    const int content = m_rowCount * rowHeight() + footerHeight();
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(scrollStep);
    relayoutAll();
}

void TableView::scrollContentsBy(int dx, int dy)
{
    QAbstractItemView::scrollContentsBy(dx, dy);
    // Any scroll closes an open row at once, except one made while a swipe drag is in progress.
    if (m_touch.phase != Touch::Phase::Swiping)
        m_swipe->close(false);
    layoutRows();
}

// --- Rows on screen ---------------------------------------------------------------------

void TableView::rowsRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    // Animated only when deleteRow asked for it, exactly one row went, and that row overlaps the
    // viewport. At offset 100 with 44-pixel rows, row 1 spans −56 to −12, so it is removed without
    // animation.
    const bool animate = std::exchange(m_animateNextRemoval, false) && first == last
        && contentTop(first) < viewport()->height() && contentTop(first) + rowHeight() > 0;
    ListCell *leaving = nullptr;
    int leavingFromX = 0;
    {
        LayoutSuspension suspended(m_layoutSuspended);
        m_removal->finish();
        // A swiped row leaves from where its cell was dragged to.
        if (m_swipe->row() == first)
            leavingFromX = -m_swipe->offset();
        m_swipe->reset();
        setHighlightedRow(-1);

        const int removed = last - first + 1;
        std::map<int, ListCell *> renumbered;
        // Rows before the removed range keep their numbers and rows after it shift down by the
        // removed count; removing rows 3 and 4 turns row 6 into row 4. Cells of removed rows are
        // recycled, except the one kept for the animation.
        for (const auto &[row, cell] : m_visibleCells) {
            if (row < first)
                renumbered.emplace(row, cell);
            else if (row > last)
                renumbered.emplace(row - removed, cell);
            else if (row == first && animate)
                leaving = cell;
            else
                m_pool.enqueue(cell);
        }
        m_visibleCells = std::move(renumbered);
        m_rowCount = m_model->rowCount();
    }
    // Starts with a gap of one row height; rowTop pushes rows at or after first down by the
    // current gap.
    if (animate)
        m_removal->start(first, leaving, leavingFromX, rowHeight());
    updateGeometries();
}

void TableView::layoutRows()
{
    if (m_layoutSuspended)
        return;
    const int height = rowHeight();
    const int width = viewport()->width();
    // At offset 100, with 44-pixel rows and a 200-pixel viewport, rows 2 to 6 (299 / 44) are on
    // screen. An empty table gives last = −1, so no row is laid out.
    const int first = std::max(0, verticalOffset() / height);
    const int last = std::min(m_rowCount - 1, (verticalOffset() + viewport()->height() - 1) / height);

    // Cells of rows that scrolled off go back to the pool before new rows ask for cells, so they
    // can be reused right away.
    for (auto it = m_visibleCells.begin(); it != m_visibleCells.end();) {
        if (it->first < first || it->first > last) {
            m_pool.enqueue(it->second);
            it = m_visibleCells.erase(it);
        } else {
            ++it;
        }
    }
    for (int row = first; row <= last; ++row) {
        // A row the model returned null for keeps a null entry, so it is not asked again while it
        // stays on screen.
        auto [entry, isNew] = m_visibleCells.try_emplace(row, nullptr);
        if (isNew) {
            entry->second = m_model->cellForRow(row);
            prepareCell(entry->second, row);
        }
        if (ListCell *cell = entry->second) {
            // Only the swiped row is shifted left by the swipe offset; the cell leaves the
            // separator line uncovered.
            const int x = row == m_swipe->row() ? -m_swipe->offset() : 0;
            cell->setGeometry(x, rowTop(row), width, height - separatorThickness);
        }
    }
    if (m_swipe->isActive())
        m_swipe->placeButtons(QRect(0, rowTop(m_swipe->row()), width, height - separatorThickness));
    if (ListCell *leaving = m_removal->leavingCell()) {
        // The leaving cell keeps its row's position without the gap, while the gap opens beneath
        // it.
        leaving->setGeometry(
            m_removal->leavingX(width), contentTop(m_removal->row()), width, height - separatorThickness);
    }
    if (m_footer) {
        // The footer sits right after the last row and is hidden when its height is zero.
        m_footer->setGeometry(0, rowTop(m_rowCount), width, footerHeight());
        m_footer->setVisible(footerHeight() > 0);
    }
}

void TableView::relayoutAll()
{
    layoutRows();
    // The separators move with the rows; a scroll moves them without this.
    viewport()->update();
}

void TableView::prepareCell(ListCell *cell, int row)
{
    if (!cell)
        return;
    // The cell may carry the state of its previous row, so selection and highlight are set again,
    // without animation.
    m_pool.adopt(cell);
    cell->setSelected(selectionModel()->isRowSelected(row, {}), false);
    cell->setHighlighted(row == m_highlightedRow, false);
    cell->show();
}

void TableView::recycleVisibleCells()
{
    for (const auto &[row, cell] : m_visibleCells)
        m_pool.enqueue(cell);
    m_visibleCells.clear();
}

int TableView::rowAt(int y) const
{
    // y is in viewport coordinates and the removal gap is ignored. Positions above the content or
    // below the last row, including the footer, give −1.
    const int content = y + verticalOffset();
    if (content < 0)
        return -1;
    const int row = content / rowHeight();
    return row < m_rowCount ? row : -1;
}

int TableView::contentTop(int row) const
{
    return row * rowHeight() - verticalOffset();
}

int TableView::rowTop(int row) const
{
    // While the removal animation runs, rows at or after the removed index sit lower by its
    // current gap.
    const bool pushedDown = m_removal->isRunning() && row >= m_removal->row();
    return contentTop(row) + (pushedDown ? m_removal->gap() : 0);
}

int TableView::footerHeight() const
{
    // A negative size hint counts as zero height.
    return m_footer ? std::max(0, m_footer->sizeHint().height()) : 0;
}

void TableView::placeRefreshControl()
{
    if (!m_refreshControl)
        return;
    const int revealed = m_refreshControl->revealedHeight();
    // The top viewport margin equal to the revealed height pushes the rows down; the control fills
    // that strip of contentsRect and is raised above it.
    setViewportMargins(0, revealed, 0, 0);
    const QRect area = contentsRect();
    m_refreshControl->setGeometry(area.left(), area.top(), area.width(), revealed);
    m_refreshControl->setVisible(revealed > 0);
    m_refreshControl->raise();
}

void TableView::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    painter.setPen(QPen(separatorColor, separatorThickness));
    const int height = rowHeight();
    const int width = viewport()->width();
    const auto separatorBelow = [&](int top) {
        const int y = top + height - separatorThickness;
        painter.drawLine(separatorInset, y, width, y);
    };
    // Rows with a null cell still get a separator, since they are keys in the map.
    for (const auto &[row, cell] : m_visibleCells)
        separatorBelow(rowTop(row));
    if (!m_footer) {
        // With no footer, filler separators continue one row height apart to the bottom of the
        // viewport.
        for (int top = rowTop(m_rowCount); top < viewport()->height(); top += height)
            separatorBelow(top);
    }
}

void TableView::resizeEvent(QResizeEvent *event)
{
    // The open row is dropped before the base relayout, so no row is shown shifted after a resize.
    m_swipe->reset();
    QAbstractItemView::resizeEvent(event);
    // The contents rect changed, so the control is placed again.
    placeRefreshControl();
}

// --- Touch, keys and the context menu ---------------------------------------------------

void TableView::setHighlightedRow(int row)
{
    if (row == m_highlightedRow)
        return;
    // cellForRow returns null for −1 or off-screen rows, so passing −1 just clears the highlight.
    if (ListCell *cell = cellForRow(m_highlightedRow))
        cell->setHighlighted(false, false);
    m_highlightedRow = row;
    if (ListCell *cell = cellForRow(row))
        cell->setHighlighted(true, false);
}

void TableView::selectRow(int row)
{
    const QModelIndex index = m_model->index(row);
    // Rows out of range are ignored, and the delegate is not told.
    if (!index.isValid())
        return;
    scrollTo(index);
    setCurrentIndex(index);
    if (m_delegate)
        m_delegate->didSelectRow(*this, row);
}

void TableView::mousePressEvent(QMouseEvent *event)
{
    // Other buttons are ignored so they propagate; the context menu arrives separately.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A running removal is finished first so hit-testing sees rows at their final positions.
    m_removal->finish();
    const int row = rowAt(event->position().toPoint().y());
    // A press on the open row itself falls through, so that row can be dragged closed.
    if (m_swipe->isActive() && row != m_swipe->row()) {
        // A touch outside the open row only closes it.
        m_swipe->close(true);
        m_touch = {};
        return;
    }
    // The press is recorded with the scroll and swipe offsets at that moment; moves are measured
    // from them. The row may be −1 below the last row.
    m_touch = { Touch::Phase::Pressed, event->globalPosition().toPoint(), row, verticalOffset(),
        m_swipe->offset() };
    if (!m_swipe->isActive())
        setHighlightedRow(row);
}

void TableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click counts as another press, so quick taps each act.
    mousePressEvent(event);
}

void TableView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint delta = event->globalPosition().toPoint() - m_touch.pressPosition;
    switch (m_touch.phase) {
    case Touch::Phase::Idle:
        return;
    case Touch::Phase::Pressed:
        if (delta.manhattanLength() >= QApplication::startDragDistance())
            beginDrag(delta);
        return;
    case Touch::Phase::Swiping:
        // The offset follows the pointer from where it started: with an offset of 0 and a move of
        // 30 to the left, delta.x is −30 and the row opens to 30.
        m_swipe->dragTo(m_touch.swipeOffsetAtPress - delta.x());
        return;
    case Touch::Phase::Panning: {
        // Dragging 50 pixels down from a scroll of 0 gives −50, which pulls the refresh control by
        // 50; the scroll bar clamps the value to 0.
        const int scroll = m_touch.scrollAtPress - delta.y();
        if (m_refreshControl)
            m_refreshControl->pull(-scroll);
        verticalScrollBar()->setValue(scroll);
        return;
    }
    }
}

void TableView::beginDrag(const QPoint &delta)
{
    setHighlightedRow(-1);
    // Sideways means more horizontal than vertical movement.
    const bool sideways = std::abs(delta.x()) > std::abs(delta.y());
    // Leftward drags open a row; a drag in either direction may move the row that is already open,
    // so it can be pushed back.
    const bool towardsActions = delta.x() < 0 || m_swipe->row() == m_touch.row;
    // begin fails for a row with no actions, and the drag becomes a pan.
    if (sideways && towardsActions && m_touch.row >= 0 && m_swipe->begin(m_touch.row)) {
        m_touch.phase = Touch::Phase::Swiping;
        m_swipe->dragTo(m_touch.swipeOffsetAtPress - delta.x());
        return;
    }
    m_swipe->close(true);
    m_touch.phase = Touch::Phase::Panning;
}

void TableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The touch is reset to Idle before acting, so work done by the handlers starts from a clean
    // state.
    const Touch touch = std::exchange(m_touch, {});
    setHighlightedRow(-1);
    switch (touch.phase) {
    case Touch::Phase::Idle:
        return;
    case Touch::Phase::Pressed:
        // A tap with a row open only closes it; it does not select.
        if (m_swipe->isActive())
            m_swipe->close(true);
        else if (touch.row >= 0)
            selectRow(touch.row);
        return;
    case Touch::Phase::Swiping:
        m_swipe->end();
        return;
    case Touch::Phase::Panning:
        if (m_refreshControl)
            m_refreshControl->release();
        return;
    }
}

void TableView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    // Only a row the user selected, not the one that focus happened to make current.
    if (event->matches(QKeySequence::Delete)) {
        // Acts on the selected row, not the current index.
        if (const QModelIndexList selected = selectionModel()->selectedRows(); !selected.isEmpty())
            performFirstTrailingAction(selected.first().row());
        return;
    }
    // Return or Enter selects the current row just as a tap does; other keys, arrows included, go
    // to the base class and moveCursor.
    if (current.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        selectRow(current.row());
        return;
    }
    QAbstractItemView::keyPressEvent(event);
}

void TableView::contextMenuEvent(QContextMenuEvent *event)
{
    const bool fromKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    // From the keyboard the current row is used; with no current row it is −1, there are no
    // actions and no menu opens.
    const int row = fromKeyboard ? currentIndex().row() : rowAt(event->pos().y());
    const SwipeActionsConfiguration actions = trailingSwipeActions(row);
    if (actions.isEmpty())
        return;
    auto *menu = new QMenu(this);
    // The menu deletes itself when closed, so each request builds a fresh one.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const ContextualAction &action : actions) {
        connect(menu->addAction(action.title), &QAction::triggered, this,
            [this, action] { performTrailingAction(action); });
    }
    // A keyboard menu opens at the centre of the row; a mouse menu opens at the pointer.
    const QPoint at = fromKeyboard ? viewport()->mapToGlobal(visualRect(m_model->index(row)).center())
                                   : event->globalPos();
    menu->popup(at);
}
