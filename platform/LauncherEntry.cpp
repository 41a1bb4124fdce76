/*
 * Sends the launcher-entry Update signal on the given D-Bus connection, with the application URI
 * and a map holding the count and whether it should be visible.
 */
#include <platform/LauncherEntry.h>

#include <platform/PlatformLogging.h>

#include <QDBusMessage>

namespace {

constexpr QLatin1StringView launcherEntryInterface { "com.canonical.Unity.LauncherEntry" };
constexpr QLatin1StringView launcherEntryPath { "/com/kestrave/LauncherEntry" };
constexpr QLatin1StringView updateSignal { "Update" };
constexpr QLatin1StringView applicationUri { "application://kestrave.desktop" };

} // namespace

LauncherEntry::LauncherEntry(const QDBusConnection &bus)
    : m_bus(bus)
{
}

void LauncherEntry::publishCount(int count)
{
    // With no connection nothing is sent and nothing is logged.
    if (!m_bus.isConnected())
        return;
    // A count of 0 or below still goes out, with count-visible false, so a badge shown before can
    // be hidden.
    QDBusMessage update = QDBusMessage::createSignal(launcherEntryPath, launcherEntryInterface, updateSignal);
    // The count is a 64-bit integer on the wire; docks ignore the entry otherwise.
    update << QString(applicationUri)
           << QVariantMap { { u"count"_qs, qint64(count) }, { u"count-visible"_qs, count > 0 } };
    // A failed send is only logged at debug level; the caller gets no result.
    if (!m_bus.send(update))
        qCDebug(lcPlatform) << "launcher entry count not sent:" << m_bus.lastError().message();
}
