#pragma once

#include <platform/DesktopNotifier.h>
#include <platform/LauncherEntry.h>
#include <platform/NotificationRequest.h>
#include <platform/NotificationStore.h>

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <functional>

// Local notifications and the application badge. Pending requests are kept in the store file
// and delivered while the app runs, each once its trigger time has come: shown through the
// desktop's notification service (or logged where there is none), moved to the delivered
// list, and their badge applied. Requests that fell due while the app was closed are
// delivered once the event loop runs after construction. Main thread only.
class NotificationCenter : public QObject
{
    Q_OBJECT

public:
    enum class AuthorizationOption {
        Badge = 0x1,
        Sound = 0x2,
        Alert = 0x4,
    };
    Q_DECLARE_FLAGS(AuthorizationOptions, AuthorizationOption)

    // `clock` gives the current instant; the bus carries the desktop's notification service
    // and the launcher entry (a disconnected bus: both are logged or skipped).
    NotificationCenter(const QString &storeFilePath, std::function<QDateTime()> clock,
        const QDBusConnection &bus = QDBusConnection::sessionBus(),
        NotificationStore::Access access = NotificationStore::Access::ReadWrite, QObject *parent = nullptr);

    // The desktop asks nobody: every request is granted. The completion, if any, runs on
    // the main queue after the call returns.
    void requestAuthorization(
        AuthorizationOptions options, std::function<void(bool granted)> completion = {});

    // Schedules the request to fire after its trigger interval from now, replacing a pending
    // request with the same identifier. Refuses (false, logged) an empty identifier, a
    // non-positive interval or a store that cannot be written.
    bool addNotificationRequest(const NotificationRequest &request);
    // Delivered notifications stay.
    void removePendingNotificationRequests(const QStringList &identifiers);
    // Both at once, in one write of the store: removes the pending requests with these
    // identifiers, then adds these requests. False, and nothing changed, when a request is
    // refused (as addNotificationRequest refuses) or the store cannot be written.
    bool updatePendingNotificationRequests(
        const QStringList &removedIdentifiers, const QList<NotificationRequest> &added);

    QList<PendingNotification> pendingNotificationRequests() const;
    std::optional<PendingNotification> pendingNotificationRequest(const QString &identifier) const;
    QList<DeliveredNotification> deliveredNotifications() const;
    // The last one delivered with this identifier.
    std::optional<DeliveredNotification> deliveredNotification(const QString &identifier) const;

    // Kept across restarts; never negative.
    int applicationIconBadgeNumber() const { return m_badgeNumber; }
    void setApplicationIconBadgeNumber(int number);

    // Shows the content at once, without keeping it among the pending or delivered requests.
    void showNow(const NotificationContent &content) { m_notifier.show(content); }

    // Delivers every pending request whose time has come. The centre's own timer calls it.
    void deliverDueNotifications();

Q_SIGNALS:
    void applicationIconBadgeNumberChanged(int number);

private:
    void scheduleNextDelivery();

    std::function<QDateTime()> m_clock;
    NotificationStore m_store;
    DesktopNotifier m_notifier;
    LauncherEntry m_launcherEntry;
    QTimer m_deliveryTimer;
    int m_badgeNumber = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(NotificationCenter::AuthorizationOptions)
