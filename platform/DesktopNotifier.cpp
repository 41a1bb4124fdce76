/*
 * Shows a notification through the freedesktop notification service over D-Bus, and writes it to
 * the log instead when the bus is not connected or the call returns an error. The call is
 * asynchronous: show() returns at once, and a self-deleting watcher logs a failed reply later. The
 * hints name the desktop entry and either ask for the default sound or suppress sound.
 */
#include <platform/DesktopNotifier.h>

#include <platform/PlatformLogging.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

constexpr QLatin1StringView notificationsService { "org.freedesktop.Notifications" };
constexpr QLatin1StringView notificationsPath { "/org/freedesktop/Notifications" };
constexpr QLatin1StringView notifyMethod { "Notify" };
// The sound theme's name for an incoming message: what the desktop plays by default.
constexpr QLatin1StringView defaultSoundName { "message-new-instant" };
constexpr QLatin1StringView desktopEntryName { "kestrave" };
// A timeout of -1 in Notify leaves the expiry to the notification server.
constexpr int serverDefaultTimeout = -1;

void logInstead(const NotificationContent &content, const QString &reason)
{
    // The title, body and reason all go to the log, behind the shared prefix.
    qCInfo(lcPlatform).noquote() << u"%1 %2 - %3 (%4)"_qs.arg(
        notificationLoggedPrefix, content.title, content.body, reason);
}

QVariantMap hintsFor(const NotificationContent &content)
{
    QVariantMap hints { { u"desktop-entry"_qs, QString(desktopEntryName) } };
    // Any sound value other than Default is treated as silent.
    if (content.sound == NotificationSound::Default)
        hints.insert(u"sound-name"_qs, QString(defaultSoundName));
    else
        hints.insert(u"suppress-sound"_qs, true);
    return hints;
}

} // namespace

DesktopNotifier::DesktopNotifier(const QDBusConnection &bus)
    : m_bus(bus)
{
}

void DesktopNotifier::show(const NotificationContent &content)
{
    if (!m_bus.isConnected()) {
        logInstead(content, u"no session bus"_qs);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        notificationsService, notificationsPath, notificationsService, notifyMethod);
    // Notify's argument order: app name, id to replace (0 for a new notification), icon, summary,
    // body, actions (none here), hints, and timeout in milliseconds.
    call << QString(notificationAppName) << 0u << QString(notificationIconName) << content.title
         << content.body << QStringList() << hintsFor(content) << serverDefaultTimeout;
    // The watcher has no parent; it deletes itself from its own finished handler.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call));
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher, [content](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            // A successful reply carries the new notification's id, which is not kept.
            const QDBusPendingReply<uint> reply = *w;
            if (reply.isError())
                logInstead(content, reply.error().message());
        });
}
