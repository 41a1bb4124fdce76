#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

// Value types of local notifications: what is shown, when, and under which identifier.

enum class NotificationSound {
    None,
    Default, // the desktop's sound for a new message
};

struct NotificationContent
{
    QString title;
    QString body;
    NotificationSound sound = NotificationSound::None;
    // The application badge number to set when the notification is delivered; none leaves it.
    std::optional<int> badge;
    // What the app keeps with the request to know later what it was made for; never shown.
    QString userInfo;

    friend bool operator==(const NotificationContent &, const NotificationContent &) = default;
};

// Fires once, this long after the request was added. Only positive intervals are accepted.
struct TimeIntervalNotificationTrigger
{
    std::chrono::milliseconds timeInterval { 0 };

    friend bool operator==(const TimeIntervalNotificationTrigger &, const TimeIntervalNotificationTrigger &)
        = default;
};

// Adding a request whose identifier is already pending replaces the pending one.
struct NotificationRequest
{
    QString identifier;
    NotificationContent content;
    TimeIntervalNotificationTrigger trigger;

    friend bool operator==(const NotificationRequest &, const NotificationRequest &) = default;
};

struct PendingNotification
{
    NotificationRequest request;
    QDateTime fireDate;
};

struct DeliveredNotification
{
    NotificationRequest request;
    QDateTime deliveryDate;
    // When it was due.
    QDateTime fireDate;
};
