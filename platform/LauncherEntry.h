#pragma once

#include <QDBusConnection>

// Publishes the application badge number as the launcher entry's count, the signal that
// docks and task bars on the session bus listen to. Without a bus it does nothing.
class LauncherEntry
{
public:
    explicit LauncherEntry(const QDBusConnection &bus);

    void publishCount(int count);

private:
    QDBusConnection m_bus;
};
