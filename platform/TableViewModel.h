#pragma once

#include <QAbstractListModel>

#include <optional>

class TableView;
class ListCell;

// The rows of a TableView as a Qt list model. It keeps nothing: every row count and every
// row is asked of the table's data source at the moment it is needed. A row's display text
// is what its cell shows: the texts of its visible labels in order, joined by " | ".
//
// The data source changes first and the table is told afterwards, while Qt's views expect to
// hear of a removal before it happens. So while a removal is being announced the model
// still answers as before it: one row more, and the rows after the removed one where they were.
class TableViewModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit TableViewModel(TableView &table);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // A filled cell for the row, or null for a row the data source no longer has.
    ListCell *cellForRow(int row) const;
    // The rows the data source has now.
    int sourceRowCount() const;

    void reload();
    // Announces that the data source has already dropped this row.
    void announceRemovedRow(int row);

private:
    std::optional<int> sourceRow(int row) const;

    TableView &m_table;
    std::optional<int> m_rowBeingRemoved;
};
