#pragma once

#include <platform/NotificationRequest.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QSqlDatabase;

// Keeps pending and delivered notification requests and the application badge number in
// tables of their own inside the app's store file, through a connection of its own, so they
// survive restarts. It never touches the store's other tables or its schema version.
// Failures are logged; a store that cannot be opened reads as empty and refuses writes.
class NotificationStore
{
public:
    enum class Access { ReadWrite, ReadOnly };

    // ReadOnly: for listing only, also where the file cannot be written; the tables are not
    // made and every write fails.
    explicit NotificationStore(const QString &filePath, Access access = Access::ReadWrite);
    ~NotificationStore();
    NotificationStore(const NotificationStore &) = delete;
    NotificationStore &operator=(const NotificationStore &) = delete;

    bool isOpen() const { return m_open; }

    // Removes the pending requests with these identifiers, then adds these requests, each
    // replacing a pending one with the same identifier: all in one transaction, so that on
    // failure (false) nothing changed.
    bool replacePending(const QStringList &removedIdentifiers, const QList<PendingNotification> &added);

    // Soonest first.
    QList<PendingNotification> pending() const;
    std::optional<PendingNotification> pending(const QString &identifier) const;
    // Latest first; one per identifier, the last one delivered.
    QList<DeliveredNotification> delivered() const;
    std::optional<DeliveredNotification> lastDelivered(const QString &identifier) const;
    std::optional<QDateTime> nextFireDate() const;

    // Moves every request due at `now` to the delivered ones and returns them, soonest first.
    QList<PendingNotification> takeDue(const QDateTime &now);

    int badgeNumber() const;
    bool setBadgeNumber(int number);

private:
    QSqlDatabase database() const;
    bool createTables();
    // Runs `work` in one write transaction; false when the store is not open or anything failed.
    template<typename Work> bool writeInTransaction(Work work);

    QString m_connectionName;
    bool m_open = false;
};
