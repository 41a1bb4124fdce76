/*
 * Holds one factory and one stack of waiting cells for each reuse identifier. dequeue returns the
 * cell enqueued last, or else builds one, tags it with the identifier and adopts it into the host.
 * enqueue hides and clears a cell before stacking it.
 */
#include "TableCellPool.h"

#include "ListCell.h"
#include "PlatformLogging.h"

TableCellPool::TableCellPool(QWidget &host)
    : m_host(host)
{
}

void TableCellPool::registerFactory(const QString &identifier, Factory factory)
{
    m_factories.insert(identifier, std::move(factory));
}

ListCell *TableCellPool::dequeue(const QString &identifier)
{
    QList<ListCell *> &waiting = m_waiting[identifier];
    // Last in, first out; a waiting cell was already adopted when first made.
    if (!waiting.isEmpty())
        return waiting.takeLast();
    const auto factory = m_factories.constFind(identifier);
    if (factory == m_factories.constEnd()) {
        qCWarning(lcPlatform) << "no table cell registered as" << identifier;
        return nullptr;
    }
    ListCell *cell = (*factory)();
    // A factory may give nothing; that is passed on as null.
    if (!cell)
        return nullptr;
    // The tag is what enqueue uses to find this cell's stack.
    cell->m_reuseIdentifier = identifier;
    adopt(cell);
    return cell;
}

void TableCellPool::enqueue(ListCell *cell)
{
    if (!cell)
        return;
    // A cell whose identifier has no factory, for example one made directly by the data source, is
    // not kept.
    if (!m_factories.contains(cell->reuseIdentifier())) {
        cell->deleteLater();
        return;
    }
    QList<ListCell *> &waiting = m_waiting[cell->reuseIdentifier()];
    // Enqueuing the same cell twice keeps a single entry.
    if (waiting.contains(cell))
        return;
    cell->hide();
    // Cleared so a reused cell shows no state from its previous row.
    cell->setSelected(false, false);
    cell->setHighlighted(false, false);
    waiting.append(cell);
}

void TableCellPool::adopt(ListCell *cell)
{
    // Hidden before reparenting, so it does not show until placed.
    if (cell->parentWidget() != &m_host) {
        cell->hide();
        cell->setParent(&m_host);
    }
    // Mouse events go to the widget beneath, so the host handles clicks on rows.
    cell->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Opaque, so that a row sliding over another (a removal, a swipe) hides what is beneath.
    if (!cell->autoFillBackground()) {
        cell->setBackgroundRole(QPalette::Base);
        cell->setAutoFillBackground(true);
    }
}
