#pragma once

#include <core/Clock.h>
#include <core/ServiceRequests.h>
#include <monitor/ExpiryReminders.h>
#include <store/CheckedHost.h>

#include <QObject>
#include <QString>

class SavedHostManager;
class UrlSession;
struct CheckState;

// Asks the check service again about every monitored host, all at once, and writes each
// fresh answer into its host's record. Answers share the check state with every other check:
// each one with body data becomes the current answer, each request the current task. A
// monitored host whose expiry (or name) an answer changes gets its reminder moved with it.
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
    // Once per answer with body data, after the save that wrote it, whether or not the
    // answer changed its record.
    void answerHandled();
    // Once per request that ended without body data (no network, no service, cancelled); the
    // record keeps its values. For callers that wait until every request has ended.
    void requestFailed();

private:
    void applyRecheckAnswer(const QString &answer, CheckedHost host);
    void saveAnswers();
    bool isNameTakenByAnotherRecord(const QString &name, const CheckedHost &host);

    UrlSession &m_session;
    CheckState &m_state;
    SavedHostManager &m_manager;
    ExpiryReminders &m_reminders;
    Clock m_clock;
    QString m_serviceBaseUrl;
    int m_answersAwaitingSave = 0;
    // The records the answers changed; their reminders follow once the changes are saved.
    QList<RecordChange> m_changesAwaitingSave;
};
