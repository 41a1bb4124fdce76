#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

class QWidget;
class ListCell;

// The cells a table can reuse, by reuse identifier. Cells live as hidden children of the
// host widget while they wait.
class TableCellPool
{
public:
    using Factory = std::function<ListCell *()>;

    explicit TableCellPool(QWidget &host);

    void registerFactory(const QString &identifier, Factory factory);

    // A waiting cell, or a new one; null for an identifier that was never registered.
    ListCell *dequeue(const QString &identifier);
    // Takes a cell back; one that cannot be reused is deleted.
    void enqueue(ListCell *cell);
    // Makes a cell, from the data source or the pool, fit to live in the host.
    void adopt(ListCell *cell);

private:
    QWidget &m_host;
    QHash<QString, Factory> m_factories;
    QHash<QString, QList<ListCell *>> m_waiting;
};
