#include <monitor/ExpiryReminders.h>

#include <platform/NotificationCenter.h>

#include <algorithm>

using std::chrono::milliseconds;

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

void ExpiryReminders::scheduleExpiryReminder(
    const QString &hostName, const std::optional<QDateTime> &expiresOn)
{
    if (!expiresOn)
        return;
    const milliseconds untilExpiry(m_clock().msecsTo(*expiresOn));
    if (untilExpiry <= milliseconds::zero())
        return;

    NotificationContent content;
    content.title = reminderTitle;
    content.body = reminderBodyPrefix + hostName + reminderBodySuffix;
    content.sound = NotificationSound::Default;
    content.badge = m_centre.applicationIconBadgeNumber() + 1;

    const milliseconds interval
        = std::max<milliseconds>(untilExpiry - reminderLeadTime, lateReminderInterval);
    m_centre.addNotificationRequest({ hostName, content, { interval } });
}

void ExpiryReminders::cancelExpiryReminder(const QString &hostName)
{
    m_centre.removePendingNotificationRequests({ hostName });
}

void ExpiryReminders::followRecordChange(const ReminderBasis &before, const CheckedHost &record)
{
    const ReminderBasis after = ReminderBasis::of(record);
    const bool renamed = after.hostName != before.hostName;
    if (before.monitored && (!after.monitored || renamed))
        cancelExpiryReminder(before.hostName);
    if (!after.monitored || (before.monitored && !renamed && after.expiresOn == before.expiresOn))
        return;
    // A new expiry that has already passed gets no reminder, so the old one must go first.
    cancelExpiryReminder(after.hostName);
    scheduleExpiryReminder(after.hostName, after.expiresOn);
}

ReminderBasis ReminderBasis::of(const CheckedHost &record)
{
    if (record.isNull() || record.isDeleted())
        return {};
    return { record.hostName(), record.isMonitoring(), record.expiresOn() };
}
