/*
 * Connects the persistent store of pending notification requests to a single-shot timer, the
 * desktop notifier and the launcher entry. Every change to the pending set, and every delivery,
 * ends in scheduleNextDelivery, which rearms the timer for the store's earliest fire date. When
 * the timer fires, it runs deliverDueNotifications, which takes the due requests from the store,
 * shows them and applies their badges. The badge number is cached in m_badgeNumber: it is read
 * from the store at construction and written back on each change. All time comes from the injected
 * clock.
 */
#include <platform/NotificationCenter.h>

#include <platform/Dispatch.h>
#include <platform/PlatformLogging.h>

#include <algorithm>

namespace {

// The timer never sleeps longer than this, so a jump of the wall clock (or a suspended
// machine) delays a delivery by at most this much.
constexpr qint64 longestTimerWaitMs = 60'000;

} // namespace

NotificationCenter::NotificationCenter(const QString &storeFilePath, std::function<QDateTime()> clock,
    const QDBusConnection &bus, NotificationStore::Access access, QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_store(storeFilePath, access)
    , m_notifier(bus)
    , m_launcherEntry(bus)
    , m_badgeNumber(m_store.badgeNumber())
{
    m_deliveryTimer.setSingleShot(true);
    connect(&m_deliveryTimer, &QTimer::timeout, this, &NotificationCenter::deliverDueNotifications);
    m_launcherEntry.publishCount(m_badgeNumber);
    // When requests fell due while the app was closed, the wait clamps to 0 ms, so they are
    // delivered on the first turn of the event loop rather than inside the constructor.
    scheduleNextDelivery();
}

void NotificationCenter::requestAuthorization(
    AuthorizationOptions, std::function<void(bool granted)> completion)
{
    // The options are ignored and the answer is always true. The completion is moved into the
    // queued call.
    if (completion)
        dispatchToMain([completion = std::move(completion)] { completion(true); });
}

bool NotificationCenter::addNotificationRequest(const NotificationRequest &request)
{
    return updatePendingNotificationRequests({}, { request });
}

void NotificationCenter::removePendingNotificationRequests(const QStringList &identifiers)
{
    updatePendingNotificationRequests(identifiers, {});
}

bool NotificationCenter::updatePendingNotificationRequests(
    const QStringList &removedIdentifiers, const QList<NotificationRequest> &added)
{
    const QDateTime now = m_clock();
    QList<PendingNotification> scheduled;
    scheduled.reserve(added.size());
    for (const NotificationRequest &request : added) {
        // Every request is checked before the store is touched, so one bad request refuses the
        // whole batch and nothing is written.
        if (request.identifier.isEmpty() || request.trigger.timeInterval.count() <= 0) {
            qCWarning(lcPlatform) << "notification request refused: identifier" << request.identifier
                                  << "interval" << request.trigger.timeInterval.count() << "ms";
            return false;
        }
        // All requests in a batch are timed from the same `now`. For example, 12:00:00.000 with
        // 90000 ms gives 12:01:30.000.
        scheduled.append({ request, now.addMSecs(request.trigger.timeInterval.count()) });
    }
    if (!m_store.replacePending(removedIdentifiers, scheduled))
        return false;
    // Also runs after pure removals, so the timer stops when nothing is left pending.
    scheduleNextDelivery();
    return true;
}

QList<PendingNotification> NotificationCenter::pendingNotificationRequests() const
{
    return m_store.pending();
}

std::optional<PendingNotification> NotificationCenter::pendingNotificationRequest(
    const QString &identifier) const
{
    return m_store.pending(identifier);
}

std::optional<DeliveredNotification> NotificationCenter::deliveredNotification(
    const QString &identifier) const
{
    return m_store.lastDelivered(identifier);
}

QList<DeliveredNotification> NotificationCenter::deliveredNotifications() const
{
    return m_store.delivered();
}

void NotificationCenter::setApplicationIconBadgeNumber(int number)
{
    // The number is clamped before the comparison. Setting -3 while the badge is 0 stores nothing
    // and emits nothing.
    number = std::max(number, 0);
    if (number == m_badgeNumber)
        return;
    m_badgeNumber = number;
    m_store.setBadgeNumber(number);
    m_launcherEntry.publishCount(number);
    Q_EMIT applicationIconBadgeNumberChanged(number);
}

void NotificationCenter::deliverDueNotifications()
{
    // The store marks the requests delivered before they are shown. If its transaction fails, this
    // list is empty, nothing is shown and the requests stay pending.
    const QList<PendingNotification> due = m_store.takeDue(m_clock());
    for (const PendingNotification &notification : due) {
        m_notifier.show(notification.request.content);
        // Badges are applied in due order, so the last due request that carries a badge decides
        // the number.
        if (notification.request.content.badge)
            setApplicationIconBadgeNumber(*notification.request.content.badge);
    }
    scheduleNextDelivery();
}

void NotificationCenter::scheduleNextDelivery()
{
    const std::optional<QDateTime> next = m_store.nextFireDate();
    if (!next) {
        m_deliveryTimer.stop();
        return;
    }
    // The wait is capped and never negative. A fire date 5 minutes away gives 300000 ms, capped to
    // 60000; that wake-up finds nothing due and schedules again. A past date gives a negative
    // wait, which becomes 0.
    m_deliveryTimer.start(int(std::clamp(m_clock().msecsTo(*next), qint64(0), longestTimerWaitMs)));
}
