/*
 * Runs the monitor and unmonitor commands. monitor either checks one named host (monitorOneHost)
 * or every host of a list file (monitorListedHosts), and each complete check result goes through
 * monitorCheckedHost. That function records the check, confirms it was saved, and then starts
 * monitoring with a reminder unless a record of the host is already monitored. The list path reads
 * and parses the whole file first, and refuses it before any check when a line holds no host. It
 * then asks the check service about all hosts and keeps one MonitorStep per host by its index.
 * unmonitor looks up the host's records by their canonical name, then by the name as typed, and
 * stops monitoring through MonitoringToggle.
 */
#include <app/CheckOutcome.h>
#include <app/CommandContext.h>
#include <app/Commands.h>
#include <app/HostList.h>
#include <app/InputText.h>
#include <core/CountText.h>
#include <core/HostIdentity.h>
#include <core/OrphanFunctions.h>
#include <monitor/MonitoringToggle.h>
#include <monitor/ResultRecording.h>
#include <platform/NotificationCenter.h>

#include <algorithm>
#include <array>

namespace {

// The help text lists the exit codes, so it must stay in step with the codes that monitorOneHost,
// monitorListedHosts and runMonitorCommand return.
const QString monitorDescription
    = u"Checks the host and puts it under monitoring, as the result screen's \"Start Monitoring\" does: "
      "a reminder comes two days before its certificate expires, and re-checks keep it up to date.\n\n"
      "With --from, does so for every host of a file, one host a line (blank lines and everything "
      "after a # are skipped; - reads standard input), several at a time, then tells which hosts "
      "failed and why. A file with a line that holds no host name is refused before any check, "
      "naming each such line; a host listed twice is checked once.\n\n"
      "Exit codes: 0 the host is monitored (with --from: every host); 2 no certificate found or no "
      "answer (nothing changed), or an expiry date that cannot be read (the check is recorded, "
      "monitoring did not start); 3 the store is in use or cannot be used; 64 bad arguments; "
      "65 the file cannot be read or has lines that hold no host name."_qs;
const QString unmonitorDescription
    = u"Takes the host out of monitoring, as the result screen's \"Stop Monitoring\" does, and removes its "
      "pending reminder. The host stays in the history.\n\n"
      "Exit codes: 0 done; 2 the host is not monitored; 3 the store is in use or cannot be used; "
      "64 bad arguments."_qs;

// Accepts exactly one positional argument, and it must not be empty. On success it sets `host` and
// returns no value; otherwise it returns the usage error's exit code. `command` names the command
// in the message, so "monitor a b" points to "kestrave monitor --help".
std::optional<int> takeHostArgument(
    CommandContext &context, const QStringList &hosts, const QString &command, QString &host)
{
    if (hosts.size() != 1)
        return context.usageError(u"%1 takes one host (see 'kestrave %1 --help')"_qs.arg(command));
    if (hosts.first().isEmpty())
        return context.usageError(noValidHostMessage);
    host = hosts.first();
    return std::nullopt;
}

// fetchHostsNamed can return several records for one name, so the host counts as monitored when
// any of them is.
bool anyMonitored(const QList<CheckedHost> &records)
{
    return std::any_of(
        records.cbegin(), records.cend(), [](const CheckedHost &record) { return record.isMonitoring(); });
}

// What the reminder rules made of the expiry: the pending reminder's time, or none.
QString reminderLine(const NotificationCenter &centre, const QString &host)
{
    // The pending request is looked up by host name, after startMonitoring has run. No request is
    // read as an expiry that has already passed.
    if (const auto pending = centre.pendingNotificationRequest(host))
        return u"Reminder due "_qs + dateToString(pending->fireDate) + u".\n"_qs;
    return u"No reminder: the certificate has already expired.\n"_qs;
}

// How putting one checked host under monitoring ended: the line for the output when it is
// monitored, else the reason why not.
struct MonitorStep
{
    // With ExitValid, `text` is a line for standard output; with any other code, it is the reason
    // for the error output.
    ExitCode exitCode = ExitValid;
    QString text;
};

// What the result screen does once it shows a complete answer and the user starts monitoring:
// records the check, then starts monitoring with the reminder, each step saved.
MonitorStep monitorCheckedHost(CommandContext &context, CommandLineStore &store, CheckResult result)
{
    // The service's own spelling of the host is made canonical before anything is stored. When
    // that fails, nothing is recorded, and the quoted name is cut to 80 characters.
    const auto identity = canonicalHostIdentity(result.hostName);
    if (!identity)
        return { ExitNoCertificate,
            u"the check service named the host \"%1\", which is no host name; nothing was changed"_qs.arg(
                result.hostName.left(80)) };
    result.hostName = *identity;
    // The check is recorded and confirmed as saved before monitoring is tried, so a store that
    // cannot save ends the step with the check alone and no monitoring.
    recordCheck(store.manager(), result, context.services().clock());
    if (const auto reason = store.confirmSaved())
        return { ExitStoreUnavailable, *reason };
    // The records are fetched after recording, so the check just recorded is among those that
    // startMonitoring and anyMonitored see.
    const QList<CheckedHost> records = store.manager().fetchHostsNamed(result.hostName);
    const QString shownHost = escapedForTerminal(result.hostName);
    // An already monitored host is a success: its new check is recorded, and monitoring is not
    // started a second time.
    if (anyMonitored(records))
        return { ExitValid, u"%1 is already monitored.\n"_qs.arg(shownHost) };
    // A failed start is blamed on the store when confirmSaved gives a reason; otherwise it is
    // blamed on the reminders not being written.
    if (!MonitoringToggle(store.manager(), context.services().expiryReminders)
             .startMonitoring(records, result))
        return { ExitStoreUnavailable, store.confirmSaved().value_or(remindersNotWrittenMessage) };
    // Monitoring starts only with an expiry date that can be read.
    if (!store.manager().isHostMonitored(result.hostName))
        return { ExitNoCertificate,
            u"monitoring of %1 did not start: the expiry date \"%2\" cannot be read"_qs.arg(
                result.hostName, result.expiresOnText) };
    return { ExitValid,
        u"Monitoring %1. "_qs.arg(shownHost)
            + reminderLine(context.services().notificationCenter, result.hostName) };
}

// Why a check gave nothing to monitor, in the service's words where it gave any.
QString noCertificateReason(const CheckOutcome &outcome)
{
    // An unanswered request and an answer without a complete certificate are told apart. The
    // latter uses the service's reason when it gave one, else noCertificateText.
    if (!outcome.isAnswered())
        return u"no answer from the check service"_qs;
    return outcome.serviceReason().value_or(noCertificateText);
}

// The store is opened before the service is asked, so a store that is in use or cannot be used
// ends the command without a network request.
int monitorOneHost(CommandContext &context, const QString &host, std::chrono::seconds timeout)
{
    int exitCode = ExitValid;
    CommandLineStore *store = context.openStore(&exitCode);
    if (!store)
        return exitCode;

    // As in the app: the check is shown (and so recorded) before monitoring can start.
    const CheckOutcome outcome(host, context.askCheckService(host, timeout));
    // The card is printed only for an answer; an unanswered request has nothing to show.
    if (outcome.isAnswered())
        context.print(outcome.cardText(context.style()));
    const auto result = outcome.completeResult();
    if (!result) {
        // An answered check without a complete result has no certificate to watch. When the
        // service did not answer, the last service failure is given as the reason.
        const QString reason = outcome.isAnswered() ? u"no certificate to watch"_qs
                                                    : serviceFailureText(context.lastServiceFailure());
        context.error(u"cannot monitor %1: %2; nothing was changed"_qs.arg(host, reason));
        return ExitNoCertificate;
    }
    const MonitorStep step = monitorCheckedHost(context, *store, *result);
    if (step.exitCode != ExitValid) {
        context.error(step.text);
        return step.exitCode;
    }
    context.print(step.text);
    return ExitValid;
}

// A store that cannot be used outweighs a host without a certificate.
int worseExitCode(int left, int right)
{
    // Ranks a code by its position in `order`. A code not in it gets rank 3 and outranks all
    // three. For example, worseExitCode(ExitNoCertificate, ExitStoreUnavailable) compares rank 1
    // with rank 2 and gives ExitStoreUnavailable; on equal ranks the left code is kept.
    static constexpr std::array order { ExitValid, ExitNoCertificate, ExitStoreUnavailable };
    const auto rank = [](int code) { return std::find(order.cbegin(), order.cend(), code) - order.cbegin(); };
    return rank(left) >= rank(right) ? left : right;
}

// A file that cannot be read and a file with lines that hold no host both return ExitBadInput
// before the store is opened, so a bad file changes nothing.
int monitorListedHosts(CommandContext &context, const QString &path, std::chrono::seconds timeout)
{
    QString text;
    if (const auto problem = readInputText(path, text)) {
        context.error(*problem);
        return ExitBadInput;
    }
    const HostList list = parseHostList(text);
    // Every malformed line is reported first, then one count line whose verb agrees with the count
    // through takesSingular.
    if (!list.malformedLines.isEmpty()) {
        for (const QString &line : list.malformedLines)
            context.error(line);
        const qsizetype malformed = list.malformedLines.size();
        context.error(
            u"nothing was checked: %1 in %2 %3 no host name"_qs.arg(countText(malformed, u"line", u"lines"),
                inputName(path), takesSingular(malformed) ? u"holds" : u"hold"));
        return ExitBadInput;
    }
    // Repeated lines are reported as errors but do not stop the run.
    for (const QString &line : list.repeatedLines)
        context.error(line);
    int exitCode = ExitValid;
    CommandLineStore *store = context.openStore(&exitCode);
    if (!store)
        return exitCode;

    QStringList hosts;
    for (const ListedHost &listed : list.hosts)
        hosts << listed.host;
    // One step per host, written by index in the callback, so the report below follows the file's
    // order however the answers arrive.
    QList<MonitorStep> steps(hosts.size());
    qsizetype done = 0;
    qsizetype failed = 0;
    // Each answer is turned into a step right away, so a host is recorded and monitored as soon as
    // its own answer comes. The progress line counts finished hosts, and among them those whose
    // step is not ExitValid.
    context.askCheckService(hosts, timeout, [&](qsizetype index, std::optional<QString> answer) {
        const CheckOutcome outcome(hosts[index], std::move(answer));
        const auto result = outcome.completeResult();
        steps[index] = result ? monitorCheckedHost(context, *store, *result)
                              : MonitorStep { ExitNoCertificate, noCertificateReason(outcome) };
        ++done;
        failed += steps[index].exitCode != ExitValid;
        context.progress(u"Monitoring %1: %2 done, %3 failed"_qs.arg(
            countText(hosts.size(), u"host", u"hosts"), QString::number(done), QString::number(failed)));
    });
    context.endProgress();

    QStringList failures;
    // Successful steps are printed in file order. Failures are collected with their file line
    // number, and the exit code becomes the worst one seen: the steps Valid, NoCertificate, Valid
    // end in ExitNoCertificate.
    for (qsizetype index = 0; index < steps.size(); ++index) {
        const MonitorStep &step = steps[index];
        if (step.exitCode == ExitValid)
            context.print(step.text);
        else
            failures << u"line %1: %2: %3"_qs.arg(
                QString::number(list.hosts[index].line), list.hosts[index].host, step.text);
        exitCode = worseExitCode(exitCode, step.exitCode);
    }
    // The count of monitored hosts is the total minus the failures. With 5 hosts and 2 failures it
    // reports 3 of the 5 as monitored.
    context.print(u"%1 of %2 monitored.\n"_qs.arg(
        QString::number(hosts.size() - failures.size()), countText(hosts.size(), u"host", u"hosts")));
    if (!failures.isEmpty()) {
        context.error(
            u"%1 of %2 failed:"_qs.arg(QString::number(failures.size()), QString::number(hosts.size())));
        for (const QString &failure : failures)
            context.error(failure);
    }
    return exitCode;
}

} // namespace

int runMonitorCommand(CommandContext &context, const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(monitorDescription);
    parser.addPositionalArgument(u"host"_qs, u"The host, as the check service names it."_qs);
    const QCommandLineOption from(
        u"from"_qs, u"Monitor every host of this file, one a line; - reads standard input."_qs, u"file"_qs);
    parser.addOption(from);
    parser.addOption(timeoutOption());
    if (const auto done = context.parse(parser, arguments))
        return *done;
    std::chrono::seconds timeout;
    if (parser.isSet(from)) {
        // --from and a host argument exclude each other; the timeout is read only after that
        // choice is settled.
        if (!parser.positionalArguments().isEmpty())
            return context.usageError(u"monitor takes either a host or --from FILE, not both"_qs);
        if (const auto refused = readTimeout(context, parser, timeout))
            return *refused;
        return monitorListedHosts(context, parser.value(from), timeout);
    }
    QString host;
    // arguments.first() is the command's own name, and it is used in the usage message.
    if (const auto refused = takeHostArgument(context, parser.positionalArguments(), arguments.first(), host))
        return *refused;
    if (const auto refused = readTimeout(context, parser, timeout))
        return *refused;
    return monitorOneHost(context, host, timeout);
}

int runUnmonitorCommand(CommandContext &context, const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(unmonitorDescription);
    parser.addPositionalArgument(u"host"_qs, u"The host, as the check service names it."_qs);
    if (const auto done = context.parse(parser, arguments))
        return *done;
    QString host;
    if (const auto refused = takeHostArgument(context, parser.positionalArguments(), arguments.first(), host))
        return *refused;
    int exitCode = ExitValid;
    CommandLineStore *store = context.openStore(&exitCode);
    if (!store)
        return exitCode;
    // The host as the store names it; a record kept under another spelling still answers to it.
    QList<CheckedHost> records = store->manager().fetchHostsNamed(canonicalHostIdentity(host).value_or(host));
    if (!anyMonitored(records))
        records = store->manager().fetchHostsNamed(host);
    // A host with no monitored record gives ExitNoCertificate, which the help text gives as code 2
    // for "not monitored".
    if (!anyMonitored(records)) {
        context.error(u"%1 is not monitored"_qs.arg(host));
        return ExitNoCertificate;
    }
    // When stopping fails, a save failure reported by confirmSaved takes precedence over the
    // message about reminders.
    if (!MonitoringToggle(store->manager(), context.services().expiryReminders).stopMonitoring(records)) {
        context.error(store->confirmSaved().value_or(remindersNotWrittenMessage));
        return ExitStoreUnavailable;
    }
    context.print(u"Stopped monitoring %1.\n"_qs.arg(escapedForTerminal(host)));
    return ExitValid;
}
