#pragma once

#include <core/Clock.h>
#include <store/CheckedHost.h>

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

class NotificationCenter;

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

// One local reminder per monitored host, identified by the host name, two days before its
// certificate expires. Main thread only.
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

    // Keeps the record's reminder in step with a change of the record, whoever made it: a
    // host that left the monitoring list (or whose record was deleted) loses its pending
    // reminder; a host that entered it, or whose expiry or name changed while monitored, gets
    // one for its expiry now. An unchanged record keeps its reminder, also one already
    // delivered.
    void followRecordChange(const ReminderBasis &before, const CheckedHost &record);

private:
    NotificationCenter &m_centre;
    Clock m_clock;
};
