#pragma once

#include "ContextualAction.h"
#include "RefreshControl.h"
#include "TableCellPool.h"

#include <QAbstractItemView>
#include <QPoint>
#include <QPointer>

#include <map>

class QShortcut;
class TableRowRemoval;
class TableSwipeController;
class ListCell;
class TableViewDataSource;
class TableViewDelegate;
class TableViewModel;

// A list of rows in one section, each shown by a cell widget that the data source fills.
// Only the rows on screen have cells; a cell that scrolls away is reused for the next row
// that comes on screen, so a list of any length costs a screenful of widgets.
//
// The table is driven like a phone's: a tap selects a row and tells the delegate; dragging
// a row to the left reveals its trailing actions (also in its context menu, and the first
// one on the Delete key); dragging the list scrolls it, and dragging it down past its top
// pulls the refresh control, as F5 does.
class TableView : public QAbstractItemView
{
    Q_OBJECT

public:
    enum class RowAnimation { None, Automatic };
    using CellFactory = TableCellPool::Factory;

    explicit TableView(QWidget *parent = nullptr);
    ~TableView() override;

    TableViewDataSource *dataSource() const { return m_dataSource; }
    // Not owned; the table reloads from it.
    void setDataSource(TableViewDataSource *dataSource);
    TableViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(TableViewDelegate *delegate);

    // Unless a row height was set, the first cell registered gives it.
    void registerCell(const QString &reuseIdentifier, CellFactory factory);
    ListCell *dequeueReusableCell(const QString &reuseIdentifier);
    // Hands back a dequeued cell that the table is not showing.
    void enqueueReusableCell(ListCell *cell);

    int rowHeight() const;
    void setRowHeight(int height);

    // The rows as the table last learnt them from its data source.
    int numberOfRows() const { return m_rowCount; }
    // The cell showing the row, or null for a row that is not on screen.
    ListCell *cellForRow(int row) const;

    // Asks the data source again for the count and every row on screen.
    void reloadData();
    // Takes out a row that the data source has already dropped.
    void deleteRow(int row, RowAnimation animation = RowAnimation::Automatic);

    RefreshControl *refreshControl() const { return m_refreshControl; }
    // Takes ownership.
    void setRefreshControl(RefreshControl *control);
    QWidget *tableFooterView() const { return m_footer; }
    // Takes ownership. Without a footer the table draws empty separators below its last
    // row; with one, even an empty one, it shows the footer there instead.
    void setTableFooterView(QWidget *footer);

    // What the delegate offers for the row; empty for a row the table does not have.
    SwipeActionsConfiguration trailingSwipeActions(int row);
    // Runs an action as its button does; the row slides back once the handler completes.
    void performTrailingAction(const ContextualAction &action);

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    // Type-ahead would ask the data source for every row.
    void keyboardSearch(const QString & /*search*/) override { }
    void reset() override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // What the pointer pressed on the list is doing.
    struct Touch
    {
        enum class Phase { Idle, Pressed, Swiping, Panning };
        Phase phase = Phase::Idle;
        QPoint pressPosition; // global, as the viewport moves while the list is pulled
        int row = -1;
        int scrollAtPress = 0;
        int swipeOffsetAtPress = 0;
    };

    void rowsRemoved(const QModelIndex &parent, int first, int last);
    // Puts a cell on every row on screen, and every cell where its row is now.
    void layoutRows();
    void relayoutAll();
    void prepareCell(ListCell *cell, int row);
    void recycleVisibleCells();
    int rowAt(int y) const;
    int contentTop(int row) const;
    int rowTop(int row) const;
    int footerHeight() const;
    void placeRefreshControl();
    void setHighlightedRow(int row);
    void selectRow(int row);
    void performFirstTrailingAction(int row);
    void beginDrag(const QPoint &delta);

    TableViewModel *m_model;
    TableViewDataSource *m_dataSource = nullptr;
    TableViewDelegate *m_delegate = nullptr;
    TableCellPool m_pool;
    std::map<int, ListCell *> m_visibleCells; // null: the data source left the row blank
    int m_rowCount = 0;
    int m_rowHeight = 0;
    bool m_rowHeightSet = false;
    bool m_layoutSuspended = false;
    bool m_animateNextRemoval = false;
    int m_highlightedRow = -1;
    Touch m_touch;
    TableSwipeController *m_swipe;
    TableRowRemoval *m_removal;
    QPointer<RefreshControl> m_refreshControl;
    QShortcut *m_refreshShortcut = nullptr;
    QPointer<QWidget> m_footer;
};
