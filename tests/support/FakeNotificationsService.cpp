/*
 * Stands in for the desktop notification service on a test bus. The constructor exports this
 * object's slots at the standard object path and then claims the standard name. Each Notify call
 * that arrives over the bus is appended to the list that tests read back.
 */
#include <tests/support/FakeNotificationsService.h>

namespace {

const QString serviceName = u"org.freedesktop.Notifications"_qs;
const QString objectPath = u"/org/freedesktop/Notifications"_qs;

} // namespace

FakeNotificationsService::FakeNotificationsService(const QDBusConnection &bus)
    : m_bus(bus)
{
    // The && short-circuits, so the name is claimed only after the object is exported.
    // isRegistered() reports false if either step fails.
    m_registered = m_bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots)
        && m_bus.registerService(serviceName);
}

FakeNotificationsService::~FakeNotificationsService()
{
    m_bus.unregisterService(serviceName);
    m_bus.unregisterObject(objectPath);
}

uint FakeNotificationsService::Notify(const QString &appName, uint, const QString &appIcon,
    const QString &summary, const QString &body, const QStringList &, const QVariantMap &hints, int)
{
    m_shown.append({ appName, appIcon, summary, body, hints });
    // The returned id is the record's 1-based position, so the first call returns 1. replacesId is
    // not read, so every call adds a record.
    return uint(m_shown.size());
}
