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
    explicit NotificationStore(const QString &filePath);
    ~NotificationStore();
    NotificationStore(const NotificationStore &) = delete;
    NotificationStore &operator=(const NotificationStore &) = delete;

    bool isOpen() const { return m_open; }

    // Replaces a pending request with the same identifier.
    bool addPending(const NotificationRequest &request, const QDateTime &fireDate);
    bool removePending(const QStringList &identifiers);

    // Soonest first.
    QList<PendingNotification> pending() const;
    // Latest first; one per identifier, the last one delivered.
    QList<DeliveredNotification> delivered() const;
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
