/*
 * Keeps one pending local reminder per host in the notification centre, identified by the host
 * name and tagged with the expiry it was made for. reminderFor builds each reminder from the
 * clock. followRecordChanges applies saved record edits one by one, while followMonitoredHosts
 * rebuilds the whole pending set from the records. Both first read the delivered reminders and
 * skip an expiry whose reminder was already delivered. Both write all removals and additions in
 * one update call.
 */
#include <monitor/ExpiryReminders.h>

#include <monitor/MonitorLogging.h>
#include <platform/NotificationCenter.h>

#include <QHash>
#include <QSet>

#include <algorithm>

using std::chrono::milliseconds;

namespace {

QString expiryText(const QDateTime &expiresOn)
{
    // Uses UTC with milliseconds, so one instant gives the same text whatever the local zone, and
    // the tag can be compared by plain string equality.
    return expiresOn.toUTC().toString(Qt::ISODateWithMs);
}

// Whether a reminder due at `fireDate` was made for this expiry. Reminders written before
// they kept their expiry are due at the expiry less the lead time, or soon after they were
// made when less was left.
bool servesExpiry(const NotificationRequest &request, const QDateTime &fireDate, const QDateTime &expiresOn)
{
    // A tagged reminder matches only its exact expiry; the window below is only for untagged ones.
    if (!request.content.userInfo.isEmpty())
        return request.content.userInfo == expiryText(expiresOn);
    // With the 172800-second lead time and an expiry on day 10, a fire date from day 8 up to just
    // before day 10 counts; one on day 7 does not.
    return fireDate >= expiresOn.addSecs(-reminderLeadTime.count()) && fireDate < expiresOn;
}

} // namespace

ExpiryReminders::ExpiryReminders(NotificationCenter &centre, Clock clock)
    : m_centre(centre)
    , m_clock(std::move(clock))
{
}

void ExpiryReminders::requestReminderAuthorization()
{
    using Option = NotificationCenter::AuthorizationOption;
    m_centre.requestAuthorization(Option::Badge | Option::Sound | Option::Alert);
}

std::optional<NotificationRequest> ExpiryReminders::reminderFor(
    const QString &hostName, const QDateTime &expiresOn) const
{
    const milliseconds untilExpiry(m_clock().msecsTo(expiresOn));
    // An expiry that is now or already past gets no reminder.
    if (untilExpiry <= milliseconds::zero())
        return std::nullopt;

    NotificationContent content;
    content.title = reminderTitle;
    content.body = reminderBodyPrefix + hostName + reminderBodySuffix;
    content.sound = NotificationSound::Default;
    // The badge is one more than the icon shows when the reminder is scheduled, not when it is
    // delivered.
    content.badge = m_centre.applicationIconBadgeNumber() + 1;
    content.userInfo = expiryText(expiresOn);

    // The interval counts from scheduling. An expiry 10 days ahead fires after 8 days. One 1 day
    // ahead would give minus 1 day, so it fires after lateReminderInterval instead.
    const milliseconds interval
        = std::max<milliseconds>(untilExpiry - reminderLeadTime, lateReminderInterval);
    return NotificationRequest { hostName, content, { interval } };
}

void ExpiryReminders::scheduleExpiryReminder(
    const QString &hostName, const std::optional<QDateTime> &expiresOn)
{
    if (!expiresOn)
        return;
    if (const auto request = reminderFor(hostName, *expiresOn))
        m_centre.addNotificationRequest(*request);
}

void ExpiryReminders::cancelExpiryReminder(const QString &hostName)
{
    m_centre.removePendingNotificationRequests({ hostName });
}

// The last reminder delivered for each host, read once for many hosts.
QHash<QString, DeliveredNotification> ExpiryReminders::lastDelivered() const
{
    QHash<QString, DeliveredNotification> delivered;
    for (const DeliveredNotification &notification : m_centre.deliveredNotifications())
        delivered.insert(notification.request.identifier, notification);
    return delivered;
}

bool ExpiryReminders::followRecordChanges(const QList<RecordChange> &changes)
{
    const QHash<QString, DeliveredNotification> delivered = lastDelivered();
    const auto wasDelivered = [&delivered](const QString &host, const QDateTime &expiresOn) {
        const auto last = delivered.constFind(host);
        return last != delivered.cend() && servesExpiry(last->request, last->fireDate, expiresOn);
    };
    QStringList removed;
    QList<NotificationRequest> added;
    // Some cases: monitored host a renamed to b removes a and adds b. Monitored to unmonitored
    // removes the reminder and stops there. A monitored record with an unchanged name and expiry
    // is skipped, so a reminder already delivered is not made again.
    for (const auto &[before, record] : changes) {
        const ReminderBasis after = ReminderBasis::of(record);
        const bool renamed = after.hostName != before.hostName;
        if (before.monitored && (!after.monitored || renamed))
            removed << before.hostName;
        if (!after.monitored || (before.monitored && !renamed && after.expiresOn == before.expiresOn))
            continue;
        // A new reminder replaces the pending one; without one (an expiry that has passed, or
        // whose reminder was delivered) the pending one must go.
        std::optional<NotificationRequest> request;
        // No expiry, an expiry already delivered for, or one not ahead leaves request empty, so
        // the host's pending reminder is removed.
        if (after.expiresOn && !wasDelivered(after.hostName, *after.expiresOn))
            request = reminderFor(after.hostName, *after.expiresOn);
        if (request)
            added << std::move(*request);
        else
            removed << after.hostName;
    }
    // With nothing to change, nothing is written, and the call reports success.
    if (removed.isEmpty() && added.isEmpty())
        return true;
    return m_centre.updatePendingNotificationRequests(removed, added);
}

bool ExpiryReminders::followRecordChange(const ReminderBasis &before, const CheckedHost &record)
{
    return followRecordChanges({ RecordChange { before, record } });
}

bool ExpiryReminders::followMonitoredHosts(const QList<CheckedHost> &monitored)
{
    const QDateTime now = m_clock();
    // The list is soonest expiry first: of two records of one host, the sooner expiry counts.
    QHash<QString, QDateTime> wanted;
    for (const CheckedHost &record : monitored) {
        const auto expiresOn = record.expiresOn();
        if (expiresOn && *expiresOn > now && !wanted.contains(record.hostName()))
            wanted.insert(record.hostName(), *expiresOn);
    }
    const QHash<QString, DeliveredNotification> delivered = lastDelivered();
    QStringList removed;
    QSet<QString> kept;
    for (const PendingNotification &pending : m_centre.pendingNotificationRequests()) {
        const QString &host = pending.request.identifier;
        const auto expiry = wanted.constFind(host);
        // A pending reminder goes when its host is not wanted or it was made for another expiry;
        // one that serves the wanted expiry is left untouched.
        if (expiry != wanted.cend() && servesExpiry(pending.request, pending.fireDate, *expiry))
            kept.insert(host);
        else
            removed << host;
    }
    QList<NotificationRequest> added;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        if (kept.contains(it.key()))
            continue;
        const auto last = delivered.constFind(it.key());
        // A delivered reminder for this expiry means the user was already told, so making it again
        // would remind twice.
        if (last != delivered.cend() && servesExpiry(last->request, last->fireDate, it.value()))
            continue;
        if (auto request = reminderFor(it.key(), it.value()))
            added << std::move(*request);
    }
    if (removed.isEmpty() && added.isEmpty())
        return true;
    // Logged only when something changes, so a start that is already in step writes nothing.
    qCInfo(lcMonitor) << "reminders brought in step with the monitored hosts:" << removed.size() << "removed,"
                      << added.size() << "made";
    return m_centre.updatePendingNotificationRequests(removed, added);
}

ReminderBasis ReminderBasis::of(const CheckedHost &record)
{
    // A null or deleted record gets an empty, unmonitored basis, so a change to or from it reads
    // as leaving or entering monitoring.
    if (record.isNull() || record.isDeleted())
        return {};
    return { record.hostName(), record.isMonitoring(), record.expiresOn() };
}
