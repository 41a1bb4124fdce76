/*
 * Runs the recheck command. It takes a snapshot of the certificate values of every monitored host,
 * has SavedHostRecheck ask the check service again about all of them, and waits in a local event
 * loop until every host is counted in the tally or the time-out fires. Each answerHandled signal
 * adds one host's outcome and each requestFailed signal adds a service failure; hosts still
 * waiting at the end are counted as service failures. It then compares each host's values with the
 * snapshot to find changes, prints the tally as text or JSON, and chooses the exit code, with
 * hosts without a certificate outweighing service failures.
 */
#include <app/CheckOutcome.h>
#include <app/CommandContext.h>
#include <app/Commands.h>
#include <core/CountText.h>
#include <core/OrphanFunctions.h>
#include <monitor/SavedHostRecheck.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {

// The exit codes listed here are the ones runRecheckCommand returns: 4 for hosts without a
// certificate, 2 for service failures, 3 for the store.
const QString recheckDescription
    = u"Asks the check service again about every monitored host, as the app does in the background, "
      "waits for every answer and prints the hosts that gave no certificate, with the reason, and "
      "the hosts whose certificate changed.\n\n"
      "Exit codes: 0 every host gave a certificate; 2 the check service could not be asked about some "
      "hosts (they keep their values); 3 the store is in use or cannot be used; 4 some hosts gave no "
      "certificate; 64 bad arguments."_qs;

// The values a re-check can change. Kept as they are stored and made text only for what
// changed: formatting thousands of dates twice costs more than the re-check's own work.
struct CertificateValues
{
    QString hostName;
    std::optional<QString> issuer;
    std::optional<QDateTime> issuedOn;
    std::optional<QDateTime> expiresOn;

    static CertificateValues of(const CheckedHost &host)
    {
        return { host.hostName(), host.issuer(), host.issuedOn(), host.expiresOn() };
    }

    QString issuerText() const { return issuer.value_or(QString()); }
    QString issuedOnText() const { return dateText(issuedOn); }
    QString expiresOnText() const { return dateText(expiresOn); }

    QJsonObject toJson() const
    {
        return { { u"host"_qs, hostName }, { u"issuer"_qs, issuerText() }, { u"issuedOn"_qs, issuedOnText() },
            { u"expiresOn"_qs, expiresOnText() } };
    }

    // The defaulted equality compares all four fields, so an expiry that appears or disappears
    // counts as a change, just as a different date does.
    friend bool operator==(const CertificateValues &, const CertificateValues &) = default;

private:
    // An absent date becomes the empty string, in the text and in the JSON alike.
    static QString dateText(const std::optional<QDateTime> &date)
    {
        return date ? dateToString(*date) : QString();
    }
};

struct Change
{
    CertificateValues before;
    CertificateValues after;
};

// Starts with the old host name, then adds one indented "before -> after" line for each field
// whose text differs. When only the expiry moved, the result is the heading and one expiry line.
QString changeText(const Change &change)
{
    QString text = escapedForTerminal(change.before.hostName) + u'\n';
    const auto line = [&text](const QString &caption, const QString &before, const QString &after) {
        if (before != after)
            text += u"  "_qs + caption.leftJustified(cardCaptionWidth) + escapedForTerminal(before)
                + u" -> "_qs + escapedForTerminal(after) + u'\n';
    };
    line(hostCaption, change.before.hostName, change.after.hostName);
    line(issuerCaption, change.before.issuerText(), change.after.issuerText());
    line(issuedOnCaption, change.before.issuedOnText(), change.after.issuedOnText());
    line(expiresOnCaption, change.before.expiresOnText(), change.after.expiresOnText());
    return text;
}

struct HostWithoutCertificate
{
    QString host;
    QString reason;
};

// What the answers came to: hosts with a certificate, hosts without one (and why), and
// requests the check service could not answer (and the first reason it gave).
struct RecheckTally
{
    qsizetype withCertificate = 0;
    QList<HostWithoutCertificate> withoutCertificate;
    qsizetype serviceFailures = 0;
    QString serviceFailureReason;

    // The number of hosts whose re-check has ended in any way. The wait ends once it reaches the
    // number of monitored hosts.
    qsizetype ended() const { return withCertificate + withoutCertificate.size() + serviceFailures; }

    void add(const QString &host, RecheckOutcome outcome, const QString &reason)
    {
        switch (outcome) {
        case RecheckOutcome::Certificate:
            ++withCertificate;
            break;
        case RecheckOutcome::NoCertificate:
            withoutCertificate << HostWithoutCertificate { host, reason };
            break;
        case RecheckOutcome::ServiceFailure:
            // The post-increment compares the count before this failure, so only the first
            // failure's reason is kept.
            if (serviceFailures++ == 0)
                serviceFailureReason = reason;
            break;
        }
    }

    // A summary line comes first, then one line per host without a certificate, then the changes.
    // Both host names and reasons are escaped for the terminal.
    QString text(qsizetype hosts, const QList<Change> &changes) const
    {
        QString text
            = u"Re-checked %1: %2 with a certificate, %3 without, %4 not answered by the check "
              "service; %5 changed.\n"_qs.arg(countText(hosts, u"monitored host", u"monitored hosts"))
                  .arg(withCertificate)
                  .arg(withoutCertificate.size())
                  .arg(serviceFailures)
                  .arg(changes.size());
        for (const HostWithoutCertificate &host : withoutCertificate)
            text += u"NO CERTIFICATE  "_qs + escapedForTerminal(host.host) + u": "_qs
                + escapedForTerminal(host.reason) + u'\n';
        for (const Change &change : changes)
            text += changeText(change);
        return text;
    }

    // Changes hold the before and after values as objects. Hosts without a certificate are listed
    // with their reasons, while service failures are given only as a count.
    QString json(qsizetype hosts, const QList<Change> &changes) const
    {
        QJsonArray changed;
        for (const Change &change : changes)
            changed.append(QJsonObject {
                { u"before"_qs, change.before.toJson() }, { u"after"_qs, change.after.toJson() } });
        QJsonArray unanswered;
        for (const HostWithoutCertificate &host : withoutCertificate)
            unanswered.append(QJsonObject { { u"host"_qs, host.host }, { u"reason"_qs, host.reason } });
        return QString::fromUtf8(QJsonDocument(
            QJsonObject { { u"hosts"_qs, hosts }, { u"answered"_qs, withCertificate },
                { u"withoutCertificate"_qs, unanswered }, { u"notAnsweredByService"_qs, serviceFailures },
                { u"changed"_qs,
                    changed } }).toJson());
    }
};

// The service's problem, said once, not as something wrong with each host.
QString serviceFailureText(const RecheckTally &tally, qsizetype hosts)
{
    // The verb agrees with the failure count. With 1 failure among 40 hosts, the message says 1 of
    // the 40 monitored hosts was not re-checked, gives the reason and says it keeps its values.
    const QString kept
        = takesSingular(tally.serviceFailures) ? u"it keeps its values"_qs : u"they keep their values"_qs;
    return u"%1 of %2 not re-checked: %3; %4"_qs.arg(tally.serviceFailures)
        .arg(countText(hosts, u"monitored host", u"monitored hosts"), tally.serviceFailureReason, kept);
}

} // namespace

int runRecheckCommand(CommandContext &context, const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(recheckDescription);
    const QCommandLineOption json(u"json"_qs, u"Print the outcome as JSON."_qs);
    parser.addOption(json);
    parser.addOption(timeoutOption());
    if (const auto done = context.parseOptionsOnly(parser, arguments))
        return *done;
    std::chrono::seconds timeout;
    if (const auto refused = readTimeout(context, parser, timeout))
        return *refused;
    int exitCode = ExitValid;
    CommandLineStore *store = context.openStore(&exitCode);
    if (!store)
        return exitCode;

    const QList<CheckedHost> hosts = store->manager().fetchMonitoredHosts();
    QList<CertificateValues> before;
    for (const CheckedHost &host : hosts)
        before << CertificateValues::of(host);

    SavedHostRecheck &recheck = context.services().savedHostRecheck;
    QEventLoop loop;
    RecheckTally tally;
    // Updates the progress line and quits the loop once every host is accounted for. Both signal
    // handlers call it after each tally.add.
    const auto ended = [&] {
        context.progress(u"Re-checking %1: %2 with a certificate, %3 without, %4 not asked"_qs
                             .arg(countText(hosts.size(), u"host", u"hosts"))
                             .arg(tally.withCertificate)
                             .arg(tally.withoutCertificate.size())
                             .arg(tally.serviceFailures));
        if (tally.ended() >= hosts.size())
            loop.quit();
    };
    // The loop is the context object of both connections, so they are removed when the loop is
    // destroyed at the end of this function.
    QObject::connect(&recheck, &SavedHostRecheck::answerHandled, &loop,
        [&](const QString &host, RecheckOutcome outcome, const QString &reason) {
            tally.add(host, outcome, reason);
            ended();
        });
    // The host passed with a failed request is not used: a service failure is counted with an
    // empty host name and the service's last failure as its reason.
    QObject::connect(&recheck, &SavedHostRecheck::requestFailed, &loop, [&](const QString &) {
        tally.add({}, RecheckOutcome::ServiceFailure,
            serviceFailureText(context.services().checkState.lastFailure));
        ended();
    });
    // One time-out bounds the whole wait, not each host.
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    // With no monitored hosts, nothing is asked and no wait happens. The tally stays empty, and
    // the command reports zero hosts with ExitValid.
    if (!hosts.isEmpty()) {
        recheck.recheckHosts(hosts);
        ended();
        loop.exec();
    }
    context.endProgress();
    // A store that could not save what the re-check stored ends the command with
    // ExitStoreUnavailable and no report.
    if (const auto reason = store->confirmSaved()) {
        context.error(*reason);
        return ExitStoreUnavailable;
    }
    // Those still waiting at the time-out: the service did not answer in time.
    for (qsizetype waiting = hosts.size() - tally.ended(); waiting > 0; --waiting)
        tally.add({}, RecheckOutcome::ServiceFailure, u"the check service gave no answer in time"_qs);

    // Compares each host's values now with the snapshot taken at the same index. Deleted hosts are
    // left out, so a host removed during the re-check is not listed as changed.
    QList<Change> changes;
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        const CertificateValues after = CertificateValues::of(hosts[i]);
        if (!hosts[i].isDeleted() && after != before[i])
            changes << Change { before[i], after };
    }
    context.print(parser.isSet(json) ? tally.json(hosts.size(), changes) : tally.text(hosts.size(), changes));
    if (tally.serviceFailures > 0)
        context.error(serviceFailureText(tally, hosts.size()));
    // Hosts without a certificate decide the code before service failures do, so a run with both
    // returns ExitHostsWithoutCertificate.
    if (!tally.withoutCertificate.isEmpty())
        return ExitHostsWithoutCertificate;
    return tally.serviceFailures > 0 ? ExitNoCertificate : ExitValid;
}
