/*
 * Presents a TableView's data source to Qt as a flat list model. Counts and cells are fetched from
 * the data source only when asked for. data() borrows a cell, reads the texts of its visible
 * labels and gives the cell back to the table's reuse queue, so the model holds no cells. While
 * announceRemovedRow runs, the model adds a phantom row at the removed index, and sourceRow maps
 * model rows to data-source rows around it.
 */
#include "TableViewModel.h"

#include "ListCell.h"
#include "TableRoles.h"
#include "TableView.h"
#include "TableViewDataSource.h"

#include "View.h"

#include <QLabel>

#include <algorithm>

namespace {

inline constexpr QLatin1StringView readableSeparator { " | " };

// What the cell shows as text: its visible labels' texts in their order.
QString readableText(const ListCell &cell)
{
    QStringList texts;
    for (const QLabel *label : cell.findChildren<QLabel *>()) {
        // A label counts only if it is shown, not at alpha 0 (an animation's target when one runs)
        // and not empty; an empty text would add a bare separator.
        if (!label->isHidden() && alpha(label) > 0 && !label->text().isEmpty())
            texts << label->text();
    }
    return texts.join(readableSeparator);
}

} // namespace

TableViewModel::TableViewModel(TableView &table)
    : QAbstractListModel(&table)
    , m_table(table)
{
}

int TableViewModel::sourceRowCount() const
{
    TableViewDataSource *dataSource = m_table.dataSource();
    // A negative count from the data source is clamped to 0, so Qt never sees a negative row
    // count.
    return dataSource ? std::max(0, dataSource->numberOfRows(m_table)) : 0;
}

int TableViewModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // The list is flat, so a valid parent has no children. While a removal is announced, the
    // removed row still counts: 4 source rows give 5.
    return sourceRowCount() + (m_rowBeingRemoved ? 1 : 0);
}

std::optional<int> TableViewModel::sourceRow(int row) const
{
    // With row 2 being removed, model rows 0 and 1 map to source rows 0 and 1, row 2 maps to none,
    // and row 3 maps to source row 2.
    if (!m_rowBeingRemoved || row < *m_rowBeingRemoved)
        return row;
    if (row == *m_rowBeingRemoved)
        return std::nullopt;
    return row - 1;
}

ListCell *TableViewModel::cellForRow(int row) const
{
    TableViewDataSource *dataSource = m_table.dataSource();
    const std::optional<int> source = sourceRow(row);
    // The source row is checked against the current count because the data source may already have
    // fewer rows than the model reports.
    if (!dataSource || !source || *source < 0 || *source >= sourceRowCount())
        return nullptr;
    return dataSource->cellForRow(m_table, *source);
}

QVariant TableViewModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != TableRole::TrailingActionTitles)
        return {};
    // Not checkIndex(): a data source may drop rows before it tells the table, and such a
    // row is simply empty.
    if (!index.isValid() || index.model() != this || index.row() >= rowCount())
        return {};
    const std::optional<int> source = sourceRow(index.row());
    if (!source)
        return {};

    // Titles are looked up by source row and need no cell.
    if (role == TableRole::TrailingActionTitles) {
        QStringList titles;
        for (const ContextualAction &action : m_table.trailingSwipeActions(*source))
            titles << action.title;
        return titles;
    }
    ListCell *cell = cellForRow(index.row());
    if (!cell)
        return QString();
    const QString text = readableText(*cell);
    // The cell is only borrowed for its text; enqueueing it lets the next dequeue reuse it.
    m_table.enqueueReusableCell(cell);
    return text;
}

void TableViewModel::reload()
{
    beginResetModel();
    endResetModel();
}

void TableViewModel::announceRemovedRow(int row)
{
    // The phantom row must exist during beginRemoveRows, while views still read the old rows, and
    // be gone before endRemoveRows, when they read the new count.
    m_rowBeingRemoved = row;
    beginRemoveRows({}, row, row);
    m_rowBeingRemoved.reset();
    endRemoveRows();
}
