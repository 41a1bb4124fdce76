/*
 * Starts a private dbus-daemon from a configuration written into the object's temporary folder,
 * reads the address the daemon prints, and hands out connections to that address. The destructor
 * stops the daemon. A failure at any step leaves the address empty and records the reason in the
 * error string, so callers check address() before connecting.
 */
#include <tests/support/PrivateSessionBus.h>

#include <QFile>

namespace {

QByteArray configuration(const QString &socketFolder)
{
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir="
        + socketFolder.toUtf8()
        + "</listen>\n"
          "  <auth>EXTERNAL</auth>\n"
          "  <policy context=\"default\">\n"
          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
          "    <allow eavesdrop=\"true\"/>\n"
          "    <allow own=\"*\"/>\n"
          "  </policy>\n"
          "</busconfig>\n";
}

} // namespace

PrivateSessionBus::PrivateSessionBus()
{
    const QString configPath = m_folder.filePath(u"bus.conf"_qs);
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(configuration(m_folder.path())) < 0) {
        m_error = u"cannot write "_qs + configPath;
        return;
    }
    config.close();
    m_daemon.start(
        u"dbus-daemon"_qs, { u"--nofork"_qs, u"--print-address"_qs, u"--config-file="_qs + configPath });
    if (!m_daemon.waitForStarted(5000)) {
        m_error = u"dbus-daemon did not start: "_qs + m_daemon.errorString();
        return;
    }
    // --print-address writes the address as one line on standard output. This loop waits up to 5 s
    // per read until a whole line is buffered, and gives up when no more output arrives.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) { }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    // No address line, or an empty one, leaves the address empty, and the daemon's standard error
    // is kept as the reason.
    if (m_address.isEmpty())
        m_error = u"dbus-daemon gave no address: "_qs + QString::fromUtf8(m_daemon.readAllStandardError());
}

PrivateSessionBus::~PrivateSessionBus()
{
    // Nothing to stop when the constructor returned before starting the daemon, or when the daemon
    // has already exited.
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    // A polite terminate first with a 5 s grace period, then a kill.
    if (!m_daemon.waitForFinished(5000))
        m_daemon.kill();
}

QDBusConnection PrivateSessionBus::connect(const QString &connectionName) const
{
    return QDBusConnection::connectToBus(m_address, connectionName);
}
