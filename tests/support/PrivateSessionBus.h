#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A dbus-daemon of the test's own, so that tests can put services on a session bus without
// reaching the user's. It allows everything and activates nothing: a service is there only
// when the test registers it.
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // Empty when the daemon could not be started; errorString() says why.
    QString address() const { return m_address; }
    QString errorString() const { return m_error; }

    // A new connection to the bus under the given connection name.
    QDBusConnection connect(const QString &connectionName) const;

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};
