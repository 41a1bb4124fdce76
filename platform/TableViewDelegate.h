#pragma once

#include "ContextualAction.h"

class TableView;

// Told what the user does with a TableView's rows.
class TableViewDelegate
{
public:
    virtual ~TableViewDelegate() = default;

    // A tap on the row, or Return on the current row. The row is selected by then.
    virtual void didSelectRow(TableView & /*tableView*/, int /*row*/) { }
    // What a swipe from the trailing edge of the row reveals; empty: the row does not move.
    virtual SwipeActionsConfiguration trailingSwipeActions(TableView & /*tableView*/, int /*row*/)
    {
        return {};
    }
};
