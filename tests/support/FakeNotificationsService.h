#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QVariantMap>

struct ShownNotification
{
    QString appName;
    QString appIcon;
    QString summary;
    QString body;
    QVariantMap hints;
};

// The desktop notification service, as far as the app uses it: takes the well-known name on
// the given bus and records every Notify call.
class FakeNotificationsService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit FakeNotificationsService(const QDBusConnection &bus);
    ~FakeNotificationsService() override;

    bool isRegistered() const { return m_registered; }
    QList<ShownNotification> shown() const { return m_shown; }

public Q_SLOTS:
    // Named and typed as on the wire.
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
        const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    QList<ShownNotification> m_shown;
};
