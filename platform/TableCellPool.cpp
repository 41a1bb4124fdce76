#include "TableCellPool.h"

#include "PlatformLogging.h"
#include "TableViewCell.h"

TableCellPool::TableCellPool(QWidget &host)
    : m_host(host)
{
}

void TableCellPool::registerFactory(const QString &identifier, Factory factory)
{
    m_factories.insert(identifier, std::move(factory));
}

TableViewCell *TableCellPool::dequeue(const QString &identifier)
{
    QList<TableViewCell *> &waiting = m_waiting[identifier];
    if (!waiting.isEmpty())
        return waiting.takeLast();
    const auto factory = m_factories.constFind(identifier);
    if (factory == m_factories.constEnd()) {
        qCWarning(lcPlatform) << "no table cell registered as" << identifier;
        return nullptr;
    }
    TableViewCell *cell = (*factory)();
    if (!cell)
        return nullptr;
    cell->m_reuseIdentifier = identifier;
    adopt(cell);
    return cell;
}

void TableCellPool::enqueue(TableViewCell *cell)
{
    if (!cell)
        return;
    if (!m_factories.contains(cell->reuseIdentifier())) {
        cell->deleteLater();
        return;
    }
    QList<TableViewCell *> &waiting = m_waiting[cell->reuseIdentifier()];
    if (waiting.contains(cell))
        return;
    cell->hide();
    cell->setSelected(false, false);
    cell->setHighlighted(false, false);
    waiting.append(cell);
}

void TableCellPool::adopt(TableViewCell *cell)
{
    if (cell->parentWidget() != &m_host) {
        cell->hide();
        cell->setParent(&m_host);
    }
    cell->setAttribute(Qt::WA_TransparentForMouseEvents);
}
