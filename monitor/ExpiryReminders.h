#pragma once

#include <core/Clock.h>
#include <store/CheckedHost.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

class NotificationCenter;
struct DeliveredNotification;
struct NotificationRequest;

inline constexpr QLatin1StringView reminderTitle { "SSL cert expires soon" };
inline constexpr QLatin1StringView reminderBodyPrefix { "Certificate for '" };
inline constexpr QLatin1StringView reminderBodySuffix { "' expires soon. Renew it before it expires!" };

// How long before the expiry the reminder fires.
inline constexpr std::chrono::seconds reminderLeadTime { 172800 };
// A certificate that expires sooner than the lead time is still worth a reminder: it fires
// this soon after scheduling instead of never.
inline constexpr std::chrono::seconds lateReminderInterval { 1 };

// What of a record its reminder depends on, taken before a change of the record.
struct ReminderBasis
{
    QString hostName;
    bool monitored = false;
    std::optional<QDateTime> expiresOn;

    static ReminderBasis of(const CheckedHost &record);
};

// One change of a record as its reminder sees it: the record before, and the record now.
struct RecordChange
{
    ReminderBasis before;
    CheckedHost record;
};

// One local reminder per monitored host, identified by the host name, two days before its
// certificate expires. Each reminder keeps the expiry it was made for, so that a reminder
// delivered for an expiry is never made again for that same expiry. Main thread only.
class ExpiryReminders
{
public:
    ExpiryReminders(NotificationCenter &centre, Clock clock);

    // Asks for permission to show reminders; the answer is neither awaited nor needed.
    void requestReminderAuthorization();
    // Replaces the host's pending reminder. Does nothing for an expiry that is absent or not
    // in the future.
    void scheduleExpiryReminder(const QString &hostName, const std::optional<QDateTime> &expiresOn);
    // Reminders already delivered stay.
    void cancelExpiryReminder(const QString &hostName);

    // Keeps the records' reminders in step with saved changes of the records, whoever made
    // them, in one write: a host that left the monitoring list (or whose record was deleted)
    // loses its pending reminder; a host that entered it, or whose expiry or name changed
    // while monitored, gets one for its expiry now. An unchanged record keeps its reminder,
    // also one already delivered. False when the reminders could not be written; then none
    // changed, and followMonitoredHosts at the next start mends them.
    bool followRecordChanges(const QList<RecordChange> &changes);
    bool followRecordChange(const ReminderBasis &before, const CheckedHost &record);

    // Brings the pending reminders in step with the monitored records as they are saved: each
    // monitored host whose expiry is ahead has the reminder for that expiry, unless that very
    // reminder was delivered already, and no other host has a pending one. What a crash or a
    // full disk left between a save of the records and the write of their reminders is mended
    // here. False when the reminders could not be written.
    bool followMonitoredHosts(const QList<CheckedHost> &monitored);

private:
    // The reminder for the host and expiry, or none when the expiry is not ahead.
    std::optional<NotificationRequest> reminderFor(const QString &hostName, const QDateTime &expiresOn) const;
    QHash<QString, DeliveredNotification> lastDelivered() const;

    NotificationCenter &m_centre;
    Clock m_clock;
};
