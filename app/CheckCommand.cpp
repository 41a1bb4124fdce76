/*
 * Runs the check command: it parses the hosts and options, opens the store, then asks the check
 * service about each host in turn and records every complete answer before moving on. Each
 * answered host is printed as a card as soon as its answer arrives. With --json, all outcomes are
 * printed together as one array at the end instead. The exit code is the worst of all outcomes,
 * unless the arguments, the time-out or the store end the command first.
 */
#include <app/CheckOutcome.h>
#include <app/CommandContext.h>
#include <app/Commands.h>
#include <monitor/ResultRecording.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString checkDescription = u"Asks the check service about each host, prints the result and records "
                                 "it in the history, as the app does.\n\n"
                                 "Exit codes: 0 every certificate is valid; 1 a certificate is expired, "
                                 "untrusted or issued for another host; 2 no certificate found or no answer; "
                                 "3 the store is in use or cannot be used; 64 bad arguments."_qs;

} // namespace

int runCheckCommand(CommandContext &context, const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(checkDescription);
    parser.addPositionalArgument(
        u"host"_qs, u"The host to check, as you would type it in the app."_qs, u"host..."_qs);
    const QCommandLineOption json(
        u"json"_qs, u"Print the results as a JSON array, certificate details included."_qs);
    parser.addOption(json);
    const QCommandLineOption details(u"details"_qs,
        u"Also print the certificate's details: its names, key, signature algorithm, serial number, "
        "SHA-256 fingerprint, the TLS version and the chain the host sent."_qs);
    parser.addOption(details);
    parser.addOption(timeoutOption());
    if (const auto done = context.parse(parser, arguments))
        return *done;
    const QStringList hosts = parser.positionalArguments();
    if (hosts.isEmpty())
        return context.usageError(u"check needs at least one host (see 'kestrave check --help')"_qs);
    // An empty argument, such as '' on the shell, is refused as a host rather than sent to the
    // service.
    if (hosts.contains(QString()))
        return context.usageError(noValidHostMessage);
    std::chrono::seconds timeout;
    if (const auto refused = readTimeout(context, parser, timeout))
        return *refused;

    // Only read when openStore fails, which then sets it.
    int storeExit = ExitValid;
    CommandLineStore *store = context.openStore(&storeExit);
    if (!store)
        return storeExit;

    QList<CheckOutcome> outcomes;
    qsizetype cardsPrinted = 0;
    for (const QString &host : hosts) {
        if (hosts.size() > 1)
            context.progress(
                u"Checking %1 (%2 of %3)..."_qs.arg(host).arg(outcomes.size() + 1).arg(hosts.size()));
        const CheckOutcome outcome(host, context.askCheckService(host, timeout));
        // Only complete answers are recorded, each before its card is printed. A failed save ends
        // the command at once with ExitStoreUnavailable, leaving later hosts unchecked.
        if (const auto result = outcome.completeResult()) {
            recordCheck(store->manager(), *result, context.services().clock());
            if (const auto reason = store->confirmSaved()) {
                context.error(reason.value());
                return ExitStoreUnavailable;
            }
        }
        if (!outcome.isAnswered())
            context.error(
                u"no answer for %1: %2"_qs.arg(host, serviceFailureText(context.lastServiceFailure())));
        // The progress line is cleared before the card is printed, so the card does not land on
        // it.
        context.endProgress();
        if (!parser.isSet(json) && outcome.isAnswered()) {
            // The first card gets no separator; each later card is preceded by a blank line.
            // Unanswered hosts print no card, so they do not count here.
            QString text = (cardsPrinted++ > 0 ? u"\n"_qs : QString()) + outcome.cardText(context.style());
            if (parser.isSet(details))
                text += outcome.detailsText(context.style());
            context.print(text);
        }
        outcomes << outcome;
    }
    // In JSON mode no card was printed. Unanswered hosts still appear in the array, with status
    // noAnswer.
    if (parser.isSet(json)) {
        QJsonArray array;
        for (const CheckOutcome &outcome : outcomes)
            array.append(outcome.toJson());
        context.print(QString::fromUtf8(QJsonDocument(array).toJson()));
    }
    return combinedExitCode(outcomes);
}
