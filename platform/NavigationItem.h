#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QAction;

// What a screen shows in the navigation bar while it is on top: its title and its bar
// button items (actions; a tapped item's action is the sender of what it triggers). Left
// items take the place of the back button.
class NavigationItem : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    QString title() const { return m_title; }
    void setTitle(const QString &title);

    QList<QAction *> leftBarButtonItems() const { return m_leftItems; }
    void setLeftBarButtonItems(const QList<QAction *> &items);
    QList<QAction *> rightBarButtonItems() const { return m_rightItems; }
    void setRightBarButtonItems(const QList<QAction *> &items);

Q_SIGNALS:
    void changed();

private:
    QString m_title;
    QList<QAction *> m_leftItems;
    QList<QAction *> m_rightItems;
};
