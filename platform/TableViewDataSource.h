#pragma once

class TableView;
class ListCell;

// Answers a TableView's questions about its rows (one section). The table keeps no copy of
// the rows: it asks for the count at every reload and for a row whenever the row comes on
// screen, so the answers may come straight from a store.
class TableViewDataSource
{
public:
    virtual ~TableViewDataSource() = default;

    virtual int numberOfRows(TableView &tableView) = 0;
    // A cell filled for the row, normally one from tableView.dequeueReusableCell(). May be
    // null, which leaves the row blank.
    virtual ListCell *cellForRow(TableView &tableView, int row) = 0;
};
