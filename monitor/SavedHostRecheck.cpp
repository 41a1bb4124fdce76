#include <monitor/SavedHostRecheck.h>

#include <core/CheckAnswer.h>
#include <core/HostIdentity.h>
#include <core/OrphanFunctions.h>
#include <monitor/CheckExchange.h>
#include <monitor/ExpiryReminders.h>
#include <monitor/MonitorLogging.h>
#include <platform/NotificationRequest.h>
#include <store/HostRecord.h>
#include <store/SavedHostManager.h>

#include <algorithm>

namespace {

struct RecheckValues
{
    QString hostName;
    QString issuer;
    QDateTime issuedOn;
    QDateTime expiresOn;
};

// The values an answer gives a record: all four, or nothing when the answer lacks a field or
// a date does not convert, so that no record is left with half a certificate, or when it
// names another host than the record's: it says nothing about this record's certificate.
std::optional<RecheckValues> recheckValuesFrom(const QString &answer, const QString &recordHost)
{
    const QStringList fields = splitAnswer(answer);
    if (fields.size() < 4 || fields[0].isEmpty())
        return std::nullopt;
    const auto identity = canonicalHostIdentity(fields[0]);
    if (!identity || !isSameHostIdentity(*identity, recordHost)) {
        qCInfo(lcMonitor) << "re-check answer for" << recordHost
                          << "names another host:" << fields[0].left(80);
        return std::nullopt;
    }
    const std::optional<QDateTime> issuedOn = stringToDate(fields[2]);
    const std::optional<QDateTime> expiresOn = stringToDate(fields[3]);
    if (!issuedOn || !expiresOn)
        return std::nullopt;
    return RecheckValues { *identity, fields[1], *issuedOn, *expiresOn };
}

const QString unusableAnswerReason = u"the check service gave no usable answer"_qs;

// The service's reason for a host without a certificate: its one-field answer. An empty
// answer is what any status other than 200 gives, and so tells nothing about the host.
std::optional<QString> noCertificateReason(const QString &answer)
{
    if (answer.isEmpty() || answer.contains(answerFieldSeparator))
        return std::nullopt;
    return answer;
}

} // namespace

NotificationContent answeringNotice(const AnsweringChange &change)
{
    NotificationContent notice;
    notice.title = change.answering ? u"%1 answers again"_qs.arg(change.hostName)
                                    : u"%1 stopped answering: %2"_qs.arg(change.hostName, change.error);
    notice.sound = NotificationSound::Default;
    return notice;
}

SavedHostRecheck::SavedHostRecheck(UrlSession &session, CheckState &state, SavedHostManager &manager,
    ExpiryReminders &reminders, Clock clock, QString serviceBaseUrl, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_state(state)
    , m_manager(manager)
    , m_reminders(reminders)
    , m_clock(std::move(clock))
    , m_serviceBaseUrl(std::move(serviceBaseUrl))
{
}

void SavedHostRecheck::recheckMonitoredHosts()
{
    recheckHosts(m_manager.fetchMonitoredHosts());
}

void SavedHostRecheck::recheckHosts(const QList<CheckedHost> &hosts)
{
    m_serviceFailureLogged = false;
    for (const CheckedHost &host : hosts) {
        const QUrl url = checkRequestUrl(host.hostName(), CheckKind::AutomaticRecheck, m_serviceBaseUrl);
        sendCheckRequest(
            m_session, m_state, url, this,
            [this, host](const QString &answer) { applyRecheckAnswer(answer, host); },
            [this](CheckFailure) {
                logServiceFailure(m_state.lastFailure.text);
                Q_EMIT requestFailed(m_state.lastFailure.text);
            });
    }
}

void SavedHostRecheck::applyRecheckAnswer(const QString &answer, CheckedHost host)
{
    const std::optional<RecheckValues> answered = recheckValuesFrom(answer, host.hostName());
    if (answered && !host.isDeleted() && !isNameTakenByAnotherRecord(answered->hostName, host)) {
        const ReminderBasis before = ReminderBasis::of(host);
        HostValues values = host.values();
        values.hostName = answered->hostName;
        values.issuer = answered->issuer;
        values.issuedOn = answered->issuedOn;
        values.expiresOn = answered->expiresOn;
        values.lastChecked = m_clock();
        host.setValues(values);
        m_changesAwaitingSave << RecordChange { before, host };
    }
    if (answered)
        handleAnswer(host.hostName(), RecheckOutcome::Certificate, {});
    else if (const auto reason = noCertificateReason(answer))
        handleAnswer(host.hostName(), RecheckOutcome::NoCertificate, *reason);
    else {
        logServiceFailure(unusableAnswerReason);
        handleAnswer(host.hostName(), RecheckOutcome::ServiceFailure, unusableAnswerReason);
    }
}

// The service's problem, not the hosts': said once per re-check, however many hosts it hit.
void SavedHostRecheck::logServiceFailure(const QString &reason)
{
    if (std::exchange(m_serviceFailureLogged, true))
        return;
    qCWarning(lcMonitor).noquote() << u"the check service could not be asked: %1; the hosts keep what they "
                                      "had"_qs.arg(reason);
}

void SavedHostRecheck::handleAnswer(const QString &hostName, RecheckOutcome outcome, const QString &reason)
{
    // One save after the answers that are already queued: each answer is written by the save
    // that follows it, without a commit (and a disk flush) per answer.
    if (m_answersAwaitingSave.isEmpty())
        QMetaObject::invokeMethod(this, &SavedHostRecheck::saveAnswers, Qt::QueuedConnection);
    m_answersAwaitingSave << HandledAnswer { hostName, outcome, reason };
}

void SavedHostRecheck::saveAnswers()
{
    // A change whose save failed stays pending, and its reminder with it: both are written by
    // the next save that succeeds.
    if (m_manager.saveChanges())
        m_reminders.followRecordChanges(std::exchange(m_changesAwaitingSave, {}));
    const QList<HandledAnswer> answers = std::exchange(m_answersAwaitingSave, {});
    QList<CheckOutcomeEntry> outcomes;
    const QDateTime now = m_clock();
    for (const HandledAnswer &answer : answers) {
        if (answer.outcome == RecheckOutcome::Certificate)
            outcomes << CheckOutcomeEntry { answer.hostName, now, std::nullopt };
        else if (answer.outcome == RecheckOutcome::NoCertificate)
            outcomes << CheckOutcomeEntry { answer.hostName, now, answer.reason };
    }
    const auto kept = m_manager.latestChecks().keep(outcomes);
    if (kept.error)
        qCWarning(lcMonitor) << "the outcomes of the re-check were not kept:" << kept.error->description;
    for (const AnsweringChange &change : kept.value)
        Q_EMIT answeringChanged(change);
    for (const HandledAnswer &answer : answers)
        Q_EMIT answerHandled(answer.hostName, answer.outcome, answer.reason);
}

// Renaming a record to the name of another would leave two records for one host.
bool SavedHostRecheck::isNameTakenByAnotherRecord(const QString &name, const CheckedHost &host)
{
    if (name == host.hostName())
        return false;
    const QList<CheckedHost> named = m_manager.fetchHostsNamed(name);
    const bool taken
        = std::any_of(named.cbegin(), named.cend(), [&](const CheckedHost &other) { return other != host; });
    if (taken)
        qCInfo(lcMonitor) << "re-check answer for" << host.hostName() << "names" << name
                          << "which another record has; record left as it was";
    return taken;
}
