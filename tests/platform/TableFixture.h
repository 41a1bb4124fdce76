#pragma once

#include "ListCell.h"
#include "TableView.h"
#include "TableViewDataSource.h"
#include "TableViewDelegate.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

// A cell with a title and a detail label, as a .ui file would lay one out.
class TextCell : public ListCell
{
public:
    explicit TextCell(QWidget *parent = nullptr)
        : ListCell(parent)
        , title(new QLabel(this))
        , detail(new QLabel(this))
    {
        auto *layout = new QHBoxLayout(this);
        layout->addWidget(title, 1);
        layout->addWidget(detail);
        resize(320, 49); // as a .ui file sizes its form; with the separator, rows of 50
    }

    QLabel *title;
    QLabel *detail;

    static QString textOf(const ListCell *cell)
    {
        const auto *text = static_cast<const TextCell *>(cell);
        return text->title->text() + QStringLiteral(" | ") + text->detail->text();
    }
};

inline const QString textCellIdentifier = QStringLiteral("cell");

// Rows from a list of texts, with a "Delete" action that drops the row and tells the table.
// Counts what the table asks.
class ListDataSource : public TableViewDataSource, public TableViewDelegate
{
public:
    QStringList rows;
    bool offersActions = true;
    QColor actionColor; // invalid: the style's own
    int countQueries = 0;
    int rowQueries = 0;
    QList<int> selectedRows;
    QList<int> deletedRows;

    int numberOfRows(TableView & /*table*/) override
    {
        ++countQueries;
        return int(rows.size());
    }

    ListCell *cellForRow(TableView &table, int row) override
    {
        ++rowQueries;
        auto *cell = static_cast<TextCell *>(table.dequeueReusableCell(textCellIdentifier));
        cell->title->setText(rows.at(row));
        cell->detail->setText(QString::number(row));
        return cell;
    }

    void didSelectRow(TableView & /*table*/, int row) override { selectedRows << row; }

    SwipeActionsConfiguration trailingSwipeActions(TableView &table, int row) override
    {
        if (!offersActions)
            return {};
        ContextualAction remove(ContextualAction::Style::Destructive, QStringLiteral("Delete"),
            [this, &table, row](const ContextualAction::Completion &completion) {
                deletedRows << row;
                rows.removeAt(row);
                table.deleteRow(row);
                completion(true);
            });
        remove.backgroundColor = actionColor;
        return { remove };
    }
};

inline void installTextCells(TableView &table, ListDataSource &source)
{
    table.registerCell(textCellIdentifier, [] { return new TextCell; });
    table.setDelegate(&source);
    table.setDataSource(&source);
}

inline QStringList numberedRows(int count)
{
    QStringList rows;
    for (int i = 0; i < count; ++i)
        rows << QStringLiteral("row %1").arg(i);
    return rows;
}

// A model's rows as their display texts.
inline QStringList modelContents(const QAbstractItemModel &model)
{
    QStringList contents;
    for (int row = 0; row < model.rowCount(); ++row)
        contents << model.index(row, 0).data().toString();
    return contents;
}

// Moves the pointer with the left button held from `from` to `to` (viewport coordinates at
// the start), in steps, as a finger drags; positions are fixed on the screen, so they stay
// right while the list moves under the pointer.
inline void dragOnViewport(TableView &table, QPoint from, QPoint to, int steps = 12)
{
    QWidget *viewport = table.viewport();
    const QPoint globalFrom = viewport->mapToGlobal(from);
    const QPoint delta = to - from;
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    for (int step = 1; step <= steps; ++step) {
        const QPoint global = globalFrom + delta * step / steps;
        const QPoint local = viewport->mapFromGlobal(global);
        QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, viewport->mapFromGlobal(globalFrom + delta));
}
