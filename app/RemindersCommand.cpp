/*
 * Implements the reminders command, which either lists reminders or delivers the due ones. It
 * parses its arguments, then opens the store: for reading when listing, for writing when
 * delivering. It then works on the notification centre of the context's services. Listing reads
 * the pending requests with their fire dates and the delivered ones with their delivery dates. It
 * prints them either as indented terminal rows or as a JSON object holding a pending and a
 * delivered array. Delivering asks the centre to deliver what is due, makes one blocking call on
 * the session bus, and reports how many entries the delivered list gained.
 */
#include <app/CheckOutcome.h>
#include <app/CommandContext.h>
#include <app/Commands.h>
#include <core/CountText.h>
#include <core/OrphanFunctions.h>
#include <platform/NotificationCenter.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Shown by --help through the parser. Its second sentence names the one positional word that
// runRemindersCommand accepts.
const QString remindersDescription
    = u"Lists the pending reminders, the next one first, and the delivered ones.\n"
      "'kestrave reminders deliver' delivers the reminders that are due and exits (for a timer)."_qs;

// Both lists share this shape and differ only in the date's key: "due" for pending reminders and
// "delivered" for delivered ones. The date is turned to UTC before the ISO form, so the output
// does not depend on the local time zone.
QJsonObject reminderJson(const NotificationRequest &request, const QString &dateKey, const QDateTime &date)
{
    return { { u"host"_qs, request.identifier }, { u"title"_qs, request.content.title },
        { u"body"_qs, request.content.body }, { dateKey, date.toUTC().toString(Qt::ISODate) } };
}

// One line per reminder: date, identifier and title, each after two spaces. Identifier and title
// go through escapedForTerminal, so a stored newline or escape cannot split the row or restyle the
// terminal. The body appears only in the JSON form.
QString reminderRow(const NotificationRequest &request, const QDateTime &date)
{
    return u"  "_qs + dateToString(date) + u"  "_qs + escapedForTerminal(request.identifier) + u"  "_qs
        + escapedForTerminal(request.content.title) + u'\n';
}

// Each list is fetched once and serves both its loop and its emptiness check. An empty list still
// gets its heading, followed by "none".
QString remindersText(const NotificationCenter &centre)
{
    const QList<PendingNotification> pending = centre.pendingNotificationRequests();
    const QList<DeliveredNotification> delivered = centre.deliveredNotifications();
    QString text = u"Pending:\n"_qs;
    for (const PendingNotification &reminder : pending)
        text += reminderRow(reminder.request, reminder.fireDate);
    if (pending.isEmpty())
        text += u"  none\n"_qs;
    text += u"Delivered:\n"_qs;
    for (const DeliveredNotification &reminder : delivered)
        text += reminderRow(reminder.request, reminder.deliveryDate);
    if (delivered.isEmpty())
        text += u"  none\n"_qs;
    return text;
}

// Unlike the text form, an empty list stays an empty array rather than "none". The document is
// written in QJsonDocument's default indented layout.
QString remindersJson(const NotificationCenter &centre)
{
    QJsonArray pending;
    for (const PendingNotification &reminder : centre.pendingNotificationRequests())
        pending.append(reminderJson(reminder.request, u"due"_qs, reminder.fireDate));
    QJsonArray delivered;
    for (const DeliveredNotification &reminder : centre.deliveredNotifications())
        delivered.append(reminderJson(reminder.request, u"delivered"_qs, reminder.deliveryDate));
    const QJsonObject object { { u"pending"_qs, pending }, { u"delivered"_qs, delivered } };
    return QString::fromUtf8(QJsonDocument(object).toJson());
}

// Bus messages go out in order: once a call made after the notifications has its reply, the
// notifications have left this process, which may exit now.
void flushSessionBus()
{
    // Without a session bus connection nothing is waited for. Otherwise GetId blocks until its
    // reply arrives.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.call(QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_qs, u"/org/freedesktop/DBus"_qs,
            u"org.freedesktop.DBus"_qs, u"GetId"_qs));
}

} // namespace

// Returns a process exit code. When context.parse yields a value, the command ends with that value
// before any store is opened.
int runRemindersCommand(CommandContext &context, const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(remindersDescription);
    parser.addPositionalArgument(u"deliver"_qs, u"Deliver the due reminders and exit."_qs, u"[deliver]"_qs);
    const QCommandLineOption json(u"json"_qs, u"Print the reminders as JSON."_qs);
    parser.addOption(json);
    if (const auto done = context.parse(parser, arguments))
        return *done;
    const QStringList words = parser.positionalArguments();
    // Only the exact list ["deliver"] turns delivery on. No words means listing, and any other
    // words, such as "deliver deliver", fail the next check.
    const bool deliver = words == QStringList { u"deliver"_qs };
    if (!words.isEmpty() && !deliver)
        return context.usageError(u"reminders takes only 'deliver' (see 'kestrave reminders --help')"_qs);
    int exitCode = ExitValid;
    // Listing only reads; delivering moves reminders to the delivered ones.
    if (!(deliver ? context.openStore(&exitCode) : context.openStoreForReading(&exitCode)))
        return exitCode;
    NotificationCenter &centre = context.services().notificationCenter;
    if (deliver) {
        const qsizetype before = centre.deliveredNotifications().size();
        centre.deliverDueNotifications();
        flushSessionBus();
        // The count is the growth of the delivered list across the call: 3 entries before and 5
        // after reports 2.
        const qsizetype delivered = centre.deliveredNotifications().size() - before;
        context.print(u"Delivered "_qs + countText(delivered, u"reminder", u"reminders") + u".\n"_qs);
        return ExitValid;
    }
    // --json is read only on this path; with deliver it is accepted but has no effect.
    context.print(parser.isSet(json) ? remindersJson(centre) : remindersText(centre));
    return ExitValid;
}
