/*
 * Each setter stores its value and emits changed, which the navigation controller follows only for
 * its top screen's item.
 */
#include <platform/NavigationItem.h>

void NavigationItem::setTitle(const QString &title)
{
    m_title = title;
    Q_EMIT changed();
}

void NavigationItem::setLeftBarButtonItems(const QList<QAction *> &items)
{
    m_leftItems = items;
    Q_EMIT changed();
}

void NavigationItem::setRightBarButtonItems(const QList<QAction *> &items)
{
    m_rightItems = items;
    Q_EMIT changed();
}
