#include <monitor/SavedHostRecheck.h>

#include <core/CheckAnswer.h>
#include <core/HostIdentity.h>
#include <core/OrphanFunctions.h>
#include <monitor/CheckExchange.h>
#include <monitor/ExpiryReminders.h>
#include <monitor/MonitorLogging.h>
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

} // namespace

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
    for (const CheckedHost &host : hosts) {
        const QUrl url = checkRequestUrl(host.hostName(), CheckKind::AutomaticRecheck, m_serviceBaseUrl);
        sendCheckRequest(
            m_session, m_state, url, this,
            [this, host](const QString &answer) { applyRecheckAnswer(answer, host); },
            [this](CheckFailure) { Q_EMIT requestFailed(); });
    }
}

void SavedHostRecheck::applyRecheckAnswer(const QString &answer, CheckedHost host)
{
    const std::optional<RecheckValues> answered
        = host.isDeleted() ? std::nullopt : recheckValuesFrom(answer, host.hostName());
    if (answered && !isNameTakenByAnotherRecord(answered->hostName, host)) {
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
    // One save after the answers that are already queued: each answer is written by the save
    // that follows it, without a commit (and a disk flush) per answer.
    if (m_answersAwaitingSave++ == 0)
        QMetaObject::invokeMethod(this, &SavedHostRecheck::saveAnswers, Qt::QueuedConnection);
}

void SavedHostRecheck::saveAnswers()
{
    // A change whose save failed stays pending, and its reminder with it: both are written by
    // the next save that succeeds.
    if (m_manager.saveChanges())
        m_reminders.followRecordChanges(std::exchange(m_changesAwaitingSave, {}));
    for (int answers = std::exchange(m_answersAwaitingSave, 0); answers > 0; --answers)
        Q_EMIT answerHandled();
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
