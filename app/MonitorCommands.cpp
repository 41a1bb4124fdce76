#include <app/CheckOutcome.h>
#include <app/CommandContext.h>
#include <app/Commands.h>
#include <core/OrphanFunctions.h>
#include <monitor/MonitoringToggle.h>
#include <monitor/ResultRecording.h>
#include <platform/NotificationCenter.h>

#include <algorithm>

namespace {

const QString monitorDescription
    = u"Checks the host and puts it under monitoring, as the result screen's \"Start Monitoring\" does: "
      "a reminder comes two days before its certificate expires, and re-checks keep it up to date.\n\n"
      "Exit codes: 0 the host is monitored; 2 no certificate found or no answer (nothing changed), or "
      "an expiry date that cannot be read (the check is recorded, monitoring did not start); "
      "3 the store is in use or cannot be used; 64 bad arguments."_qs;
const QString unmonitorDescription
    = u"Takes the host out of monitoring, as the result screen's \"Stop Monitoring\" does, and removes its "
      "pending reminder. The host stays in the history.\n\n"
      "Exit codes: 0 done; 2 the host is not monitored; 3 the store is in use or cannot be used; "
      "64 bad arguments."_qs;

std::optional<int> parseHostArgument(CommandContext &context, QCommandLineParser &parser,
    const QStringList &arguments, const QString &description, QString &host)
{
    parser.setApplicationDescription(description);
    parser.addPositionalArgument(u"host"_qs, u"The host, as the check service names it."_qs);
    if (const auto done = context.parse(parser, arguments))
        return done;
    const QStringList hosts = parser.positionalArguments();
    if (hosts.size() != 1)
        return context.usageError(u"%1 takes one host (see 'kestrave %1 --help')"_qs.arg(arguments.first()));
    if (hosts.first().isEmpty())
        return context.usageError(noValidHostMessage);
    host = hosts.first();
    return std::nullopt;
}

bool anyMonitored(const QList<CheckedHost> &records)
{
    return std::any_of(
        records.cbegin(), records.cend(), [](const CheckedHost &record) { return record.isMonitoring(); });
}

// What the reminder rules made of the expiry: the pending reminder's time, or none.
QString reminderLine(const NotificationCenter &centre, const QString &host)
{
    for (const PendingNotification &pending : centre.pendingNotificationRequests()) {
        if (pending.request.identifier == host)
            return u"Reminder due "_qs + dateToString(pending.fireDate) + u".\n"_qs;
    }
    return u"No reminder: the certificate has already expired.\n"_qs;
}

} // namespace

int runMonitorCommand(CommandContext &context, const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addOption(timeoutOption());
    QString host;
    if (const auto done = parseHostArgument(context, parser, arguments, monitorDescription, host))
        return *done;
    std::chrono::seconds timeout;
    if (const auto refused = readTimeout(context, parser, timeout))
        return *refused;
    int exitCode = ExitValid;
    CommandLineStore *store = context.openStore(&exitCode);
    if (!store)
        return exitCode;

    // As in the app: the check is shown (and so recorded) before monitoring can start.
    const CheckOutcome outcome(host, context.askCheckService(host, timeout));
    const auto result = outcome.completeResult();
    if (!result) {
        if (outcome.isAnswered())
            context.print(outcome.cardText(context.style()));
        context.error(u"cannot monitor %1: no certificate to watch; nothing was changed"_qs.arg(host));
        return ExitNoCertificate;
    }
    recordCheck(store->manager(), *result, context.services().clock());
    if (const auto reason = store->confirmSaved()) {
        context.error(*reason);
        return ExitStoreUnavailable;
    }
    context.print(outcome.cardText(context.style()));
    const QList<CheckedHost> records = store->manager().fetchHostsNamed(result->hostName);
    const QString shownHost = escapedForTerminal(result->hostName);
    if (anyMonitored(records)) {
        context.print(u"%1 is already monitored.\n"_qs.arg(shownHost));
        return ExitValid;
    }
    if (!MonitoringToggle(store->manager(), context.services().expiryReminders)
             .startMonitoring(records, *result)) {
        context.error(store->confirmSaved().value_or(QString()));
        return ExitStoreUnavailable;
    }
    // Monitoring starts only with an expiry date that can be read.
    if (!store->manager().isHostMonitored(result->hostName)) {
        context.error(u"monitoring of %1 did not start: the expiry date \"%2\" cannot be read"_qs.arg(
            result->hostName, result->expiresOnText));
        return ExitNoCertificate;
    }
    context.print(u"Monitoring %1. "_qs.arg(shownHost)
        + reminderLine(context.services().notificationCenter, result->hostName));
    return ExitValid;
}

int runUnmonitorCommand(CommandContext &context, const QStringList &arguments)
{
    QCommandLineParser parser;
    QString host;
    if (const auto done = parseHostArgument(context, parser, arguments, unmonitorDescription, host))
        return *done;
    int exitCode = ExitValid;
    CommandLineStore *store = context.openStore(&exitCode);
    if (!store)
        return exitCode;
    const QList<CheckedHost> records = store->manager().fetchHostsNamed(host);
    if (!anyMonitored(records)) {
        context.error(u"%1 is not monitored"_qs.arg(host));
        return ExitNoCertificate;
    }
    if (!MonitoringToggle(store->manager(), context.services().expiryReminders).stopMonitoring(records)) {
        context.error(store->confirmSaved().value_or(QString()));
        return ExitStoreUnavailable;
    }
    context.print(u"Stopped monitoring %1.\n"_qs.arg(escapedForTerminal(host)));
    return ExitValid;
}
