#pragma once

#include <platform/NotificationRequest.h>

#include <QDBusConnection>

inline constexpr QLatin1StringView notificationAppName { "Kestrave" };
inline constexpr QLatin1StringView notificationIconName { "kestrave" };
// Written to the log in place of a notification that no desktop service can show.
inline constexpr QLatin1StringView notificationLoggedPrefix { "notification (not shown on the desktop):" };

// Shows notifications through the desktop's notification service on the given bus. Where
// there is no bus or no service, the notification goes to the log instead; nothing fails.
class DesktopNotifier
{
public:
    explicit DesktopNotifier(const QDBusConnection &bus);

    // Returns at once; the service's answer is not awaited.
    void show(const NotificationContent &content);

private:
    QDBusConnection m_bus;
};
