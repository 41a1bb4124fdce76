#pragma once

#include <core/Clock.h>
#include <core/ServiceRequests.h>
#include <store/CheckedHost.h>
#include <store/LatestCheck.h>

#include <QObject>
#include <QString>

class ExpiryReminders;
struct NotificationContent;
class SavedHostManager;
class UrlSession;
struct CheckState;

// What one re-check request came to.
enum class RecheckOutcome {
    Certificate, // the host gave a certificate
    NoCertificate, // the service answered that the host gave none, and why
    ServiceFailure, // the service could not be asked, or gave no usable answer
};

// The desktop notification for a host that stopped answering or answers again.
NotificationContent answeringNotice(const AnsweringChange &change);

// Asks the check service again about every monitored host, all at once, and writes each
// fresh answer into its host's record. Answers share the check state with every other check:
// each one with body data becomes the current answer, each request the current task. A
// monitored host whose expiry (or name) an answer changes gets its reminder moved with it.
// Whether each host gave a certificate is kept beside its record (LatestCheckStore); a
// request the service could not answer says nothing about the host and keeps nothing.
// Main thread only.
class SavedHostRecheck : public QObject
{
    Q_OBJECT

public:
    // `state` must outlive the session.
    SavedHostRecheck(UrlSession &session, CheckState &state, SavedHostManager &manager,
        ExpiryReminders &reminders, Clock clock = systemClock(),
        QString serviceBaseUrl = checkServiceBaseUrl(), QObject *parent = nullptr);

    // Returns at once; answers arrive later, in any order. A call while requests are still
    // in flight sends another set.
    void recheckMonitoredHosts();
    // The same for these hosts, which a caller fetched already.
    void recheckHosts(const QList<CheckedHost> &hosts);
    // Where later re-checks go.
    void setServiceBaseUrl(const QString &url) { m_serviceBaseUrl = url; }

Q_SIGNALS:
    // Once per answer, after the save that wrote it, whether or not the answer changed its
    // record: the host it was about, what it came to and, without a certificate, why.
    void answerHandled(const QString &hostName, RecheckOutcome outcome, const QString &reason);
    // Once per request that ended without an answer (no network, no service, cancelled, a
    // response that is no answer), with the reason; the record keeps its values. For callers
    // that wait until every request has ended.
    void requestFailed(const QString &reason);
    // Once per host whose checks stopped giving a certificate or give one again, as kept in
    // the store: each change once, also between processes re-checking at the same time.
    void answeringChanged(const AnsweringChange &change);

private:
    void applyRecheckAnswer(const QString &answer, CheckedHost host);
    void handleAnswer(const QString &hostName, RecheckOutcome outcome, const QString &reason);
    void saveAnswers();
    void logServiceFailure(const QString &reason);
    bool isNameTakenByAnotherRecord(const QString &name, const CheckedHost &host);

    UrlSession &m_session;
    CheckState &m_state;
    SavedHostManager &m_manager;
    ExpiryReminders &m_reminders;
    Clock m_clock;
    QString m_serviceBaseUrl;
    struct HandledAnswer
    {
        QString hostName;
        RecheckOutcome outcome;
        QString reason;
    };
    QList<HandledAnswer> m_answersAwaitingSave;
    bool m_serviceFailureLogged = false;
};
