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

const QString recheckDescription
    = u"Asks the check service again about every monitored host, as the app does in the background, "
      "waits for every answer and prints the hosts whose certificate changed.\n\n"
      "Exit codes: 0 every host answered; 2 some hosts gave no answer (they keep their values); "
      "3 the store is in use or cannot be used; 64 bad arguments."_qs;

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

    friend bool operator==(const CertificateValues &, const CertificateValues &) = default;

private:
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
    qsizetype answered = 0;
    qsizetype failed = 0;
    const auto ended = [&] {
        context.progress(u"Re-checking %1: %2 answered, %3 without answer"_qs
                             .arg(countText(hosts.size(), u"host", u"hosts"))
                             .arg(answered)
                             .arg(failed));
        if (answered + failed >= hosts.size())
            loop.quit();
    };
    QObject::connect(&recheck, &SavedHostRecheck::answerHandled, &loop, [&] {
        ++answered;
        ended();
    });
    QObject::connect(&recheck, &SavedHostRecheck::requestFailed, &loop, [&] {
        ++failed;
        ended();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    if (!hosts.isEmpty()) {
        recheck.recheckHosts(hosts);
        ended();
        loop.exec();
    }
    context.endProgress();
    if (const auto reason = store->confirmSaved()) {
        context.error(*reason);
        return ExitStoreUnavailable;
    }

    QList<Change> changes;
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        const CertificateValues after = CertificateValues::of(hosts[i]);
        if (!hosts[i].isDeleted() && after != before[i])
            changes << Change { before[i], after };
    }
    const qsizetype unanswered = hosts.size() - answered;
    if (parser.isSet(json)) {
        QJsonArray changed;
        for (const Change &change : changes)
            changed.append(QJsonObject {
                { u"before"_qs, change.before.toJson() }, { u"after"_qs, change.after.toJson() } });
        context.print(QString::fromUtf8(QJsonDocument(
            QJsonObject { { u"hosts"_qs, hosts.size() }, { u"answered"_qs, answered },
                { u"changed"_qs,
                    changed } }).toJson()));
    } else {
        QString text = u"Re-checked %1: %2 answered, %3 changed.\n"_qs
                           .arg(countText(hosts.size(), u"monitored host", u"monitored hosts"))
                           .arg(answered)
                           .arg(changes.size());
        for (const Change &change : changes)
            text += changeText(change);
        context.print(text);
    }
    if (unanswered > 0) {
        const QString kept
            = takesSingular(unanswered) ? u"it keeps its values"_qs : u"they keep their values"_qs;
        context.error(u"%1 of %2 gave no answer; %3"_qs.arg(unanswered)
                          .arg(countText(hosts.size(), u"monitored host", u"monitored hosts"), kept));
        return ExitNoCertificate;
    }
    return ExitValid;
}
