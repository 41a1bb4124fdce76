/*
 * Drives SavedHostRecheck against a canned HTTPS server and checks what a recheck of the monitored
 * hosts writes to the host store and to the pending expiry reminders. Each test seeds records
 * through SavedHostManager and scripts a reply per request target. It then calls
 * recheckMonitoredHosts and waits on the answerHandled and requestFailed spies before comparing
 * records. Records are read back both through the shared manager and through a fresh manager on
 * the same store file, so in-memory and saved state are checked apart. All components share one
 * clock over m_now, and init gives each test an empty store and a current answer of "previous
 * answer".
 */
#include <core/OrphanFunctions.h>
#include <monitor/CheckExchange.h>
#include <monitor/ExpiryReminders.h>
#include <monitor/SavedHostRecheck.h>
#include <platform/NotificationCenter.h>
#include <store/AppDelegate.h>
#include <store/HostDataModel.h>
#include <store/SavedHostManager.h>
#include <tests/support/CannedHttpsServer.h>
#include <tests/support/TestMain.h>

#include <QSignalSpy>

namespace {

// Fixed trailing fields follow the four a test varies, so every built answer has eight
// "|||"-separated fields; the "three fields" row leaves them out to make a too-short answer.
const QString validAnswerTail = u"|||300|||1|||1|||1"_qs;

// Joins field zero, issuer, issue date and expiry with "|||", appends the fixed tail and returns
// the text as UTF-8 bytes.
QByteArray answer(
    const QString &host, const QString &issuer, const QString &issuedOn, const QString &expiresOn)
{
    return (host + u"|||"_qs + issuer + u"|||"_qs + issuedOn + u"|||"_qs + expiresOn + validAnswerTail)
        .toUtf8();
}

// Midnight UTC of the given day, the form in which expected expiry dates are compared.
QDateTime utc(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), Qt::UTC);
}

// Everything a re-check could change, in one comparable line.
QString recordLine(const CheckedHost &host)
{
    // Missing dates print as "-"; present ones are shown in UTC with milliseconds, so the same
    // instant compares equal whatever offset it was stored with.
    const auto date = [](const std::optional<QDateTime> &value) {
        return value ? value->toUTC().toString(Qt::ISODateWithMs) : u"-"_qs;
    };
    return QStringList { host.hostName(), host.issuer().value_or(u"-"_qs), date(host.issuedOn()),
        date(host.expiresOn()), date(host.lastChecked()), QString::number(host.isChecked()),
        QString::number(host.isMonitoring()), QString::number(host.isValidCertificate()) }
        .join(u" | "_qs);
}

} // namespace

class TestSavedHostRecheck : public QObject
{
    Q_OBJECT

private:
    // The server presents a certificate from this test PKI, and the session trusts only its CA
    // certificate.
    TestPki m_pki;
    // The time every component's clock returns; tests move it forward to let reminders fall due.
    QDateTime m_now;
    std::unique_ptr<CannedHttpsServer> m_server;
    // Shared check state; init seeds its answer so a test can tell whether a reply replaced it.
    CheckState m_state;
    std::unique_ptr<UrlSession> m_session;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<SavedHostManager> m_manager;
    std::unique_ptr<NotificationCenter> m_centre;
    std::unique_ptr<ExpiryReminders> m_reminders;
    std::unique_ptr<SavedHostRecheck> m_recheck;
    std::unique_ptr<QSignalSpy> m_handled;
    std::unique_ptr<QSignalSpy> m_failed;

    // Path and query as the server keys replies: the full recheck URL for the host with the
    // server's base URL cut off, ending for a.test in "?host=a.test&action=auto".
    QString target(const QString &host) const
    {
        const QString base = m_server->baseUrl();
        return checkRequestUrl(host, CheckKind::AutomaticRecheck, base)
            .toString(QUrl::FullyEncoded)
            .mid(base.size());
    }

    // A monitored host, checked a day ago, issuer and issue date still unknown.
    void addMonitoredHost(const QString &host, const QString &expiresOn)
    {
        // Last checked one day before m_now; the three flags are the ones that make a record
        // monitored, while the history records below use ones that do not.
        m_manager->saveCheck(host, expiresOn, m_now.addDays(-1), true, false, true);
    }

    // As starting monitoring leaves it: the record and its reminder.
    void addMonitoredHostWithReminder(const QString &host, const QString &expiresOn)
    {
        addMonitoredHost(host, expiresOn);
        // The reminder is scheduled from the same expiry, so tests can see whether a recheck
        // moves, keeps or removes it.
        m_reminders->scheduleExpiryReminder(host, stringToDate(expiresOn));
    }

    QStringList pendingReminders() const
    {
        QStringList reminders;
        // Each pending request becomes "identifier at fire time"; the sort makes scheduling order
        // irrelevant.
        for (const PendingNotification &pending : m_centre->pendingNotificationRequests())
            reminders << pending.request.identifier + u" at "_qs + pending.fireDate.toString(Qt::ISODate);
        reminders.sort();
        return reminders;
    }

    CheckedHost record(const QString &host) const
    {
        const QList<CheckedHost> named = m_manager->fetchHostsNamed(host);
        // Anything but exactly one match gives a default CheckedHost, so a missing or duplicated
        // name fails the comparison.
        return named.size() == 1 ? named[0] : CheckedHost();
    }

    // A complete answer naming `fieldZero`, valid from 2025-02-01 to 2026-02-01.
    void replyWithCertificate(const QString &host, const QString &fieldZero, const QString &issuer,
        std::chrono::milliseconds delay = std::chrono::milliseconds(0))
    {
        CannedReply reply = CannedReply::answer(
            200, answer(fieldZero, issuer, u"2025-02-01 00:00:00Z"_qs, u"2026-02-01 00:00:00Z"_qs));
        // A delay keeps the request in flight long enough for a test to act before the answer
        // arrives.
        reply.delay = delay;
        // Keyed by the request for `host`, while the body may name a different field zero, which
        // is how the rename tests are set up.
        m_server->setReply(target(host), reply);
    }

    QString storedRecordLine(const QString &host) const
    {
        // A separate delegate and manager read the store file afresh, so this shows what was saved
        // rather than what m_manager holds in memory.
        AppDelegate reader([](int, const QString &) { QFAIL("the store could not be read"); });
        SavedHostManager manager(reader);
        const QList<CheckedHost> named = manager.fetchHostsNamed(host);
        // Zero or several records print as a count, such as "0 records" after a rename or
        // deletion.
        return named.size() == 1 ? recordLine(named[0]) : u"%1 records"_qs.arg(named.size());
    }

private Q_SLOTS:
    void init()
    {
        // Noon UTC on 2025-03-01; the reminder times expected below are worked out from it.
        m_now = utc(2025, 3, 1).addSecs(12 * 3600);
        const QString storePath = storeFilePath(HostData::containerName);
        // The store file and its -wal and -shm side files are deleted so each test starts with no
        // records.
        for (const QString &suffix : { u""_qs, u"-wal"_qs, u"-shm"_qs })
            QFile::remove(storePath + suffix);
        m_server = std::make_unique<CannedHttpsServer>(m_pki);
        m_session = std::make_unique<UrlSession>(QList<QSslCertificate> { m_pki.ca().certificate });
        m_state = CheckState { u"previous answer"_qs, nullptr, {} };
        m_delegate
            = std::make_unique<AppDelegate>([](int, const QString &) { QFAIL("the store stopped the app"); });
        // One clock over m_now for the manager, notification centre, reminders and recheck, so
        // moving m_now moves them all together.
        const Clock clock = [this] { return m_now; };
        m_manager = std::make_unique<SavedHostManager>(*m_delegate, clock);
        // No desktop bus: delivery is only logged, pending requests are what is looked at.
        m_centre = std::make_unique<NotificationCenter>(storePath, clock, QDBusConnection(u"no bus"_qs));
        m_reminders = std::make_unique<ExpiryReminders>(*m_centre, clock);
        // Requests go to the canned server's base URL through the session that trusts the test CA.
        m_recheck = std::make_unique<SavedHostRecheck>(
            *m_session, m_state, *m_manager, *m_reminders, clock, m_server->baseUrl());
        // The spies are attached before any test calls recheckMonitoredHosts, so no signal is
        // missed.
        m_handled = std::make_unique<QSignalSpy>(m_recheck.get(), &SavedHostRecheck::answerHandled);
        m_failed = std::make_unique<QSignalSpy>(m_recheck.get(), &SavedHostRecheck::requestFailed);
    }

    void cleanup()
    {
        // Torn down in reverse of dependency: spies before the recheck they watch, the recheck
        // before the session, reminders and manager it references, the server last.
        m_handled.reset();
        m_failed.reset();
        m_recheck.reset();
        m_session.reset();
        m_reminders.reset();
        m_centre.reset();
        m_manager.reset();
        m_delegate.reset();
        m_server.reset();
    }

    void eachAnswerUpdatesOnlyItsOwnRecord()
    {
        // Added out of expiry order (June, April, May), so the send order has to come from the
        // expiry dates, not from insertion.
        addMonitoredHost(u"b.test"_qs, u"2025-06-01 00:00:00Z"_qs);
        addMonitoredHost(u"c.test"_qs, u"2025-04-01 00:00:00Z"_qs);
        addMonitoredHost(u"a.test"_qs, u"2025-05-01 00:00:00Z"_qs);
        // history.test is saved with flags that leave it out of monitoring; it must be neither
        // requested nor changed.
        m_manager->saveCheck(
            u"history.test"_qs, u"2025-07-01 00:00:00Z"_qs, m_now.addDays(-1), true, true, false);
        const QString historyBefore = storedRecordLine(u"history.test"_qs);
        const QStringList hosts { u"a.test"_qs, u"b.test"_qs, u"c.test"_qs };
        // Expiry falls i+1 months into 2026 at 08:00+02:00, which is stored as 06:00Z; a.test, for
        // example, gets 2026-01-01T06:00:00.000Z.
        for (qsizetype i = 0; i < hosts.size(); ++i)
            m_server->setReply(target(hosts[i]),
                CannedReply::answer(200,
                    answer(hosts[i], u"CA of "_qs + hosts[i], u"2025-02-01 00:00:00Z"_qs,
                        u"2026-0%1-01 08:00:00+02:00"_qs.arg(i + 1))));

        m_recheck->recheckMonitoredHosts();
        // Sent in monitoring-list order, soonest expiry first: the last one sent is the current task.
        QVERIFY(m_state.currentTask);
        QCOMPARE(m_state.currentTask->url(),
            checkRequestUrl(u"b.test"_qs, CheckKind::AutomaticRecheck, m_server->baseUrl()));
        // Waits for all three answers; neither sending nor handling order is compared beyond the
        // current task.
        QTRY_COMPARE(m_handled->size(), 3);

        QStringList received = m_server->receivedTargets();
        // Arrival order at the server is not fixed, so the targets are compared sorted.
        received.sort();
        QCOMPARE(
            received, (QStringList { target(u"a.test"_qs), target(u"b.test"_qs), target(u"c.test"_qs) }));
        QVERIFY(received[0].endsWith(u"?host=a.test&action=auto"_qs));
        // Each record takes its own issuer and dates, lastChecked becomes m_now, and the flags
        // read checked 0, monitoring 1, valid 1.
        for (qsizetype i = 0; i < hosts.size(); ++i)
            QCOMPARE(storedRecordLine(hosts[i]),
                u"%1 | CA of %1 | 2025-02-01T00:00:00.000Z | 2026-0%2-01T06:00:00.000Z | %3 | 0 | 1 | 1"_qs
                    .arg(hosts[i])
                    .arg(i + 1)
                    .arg(m_now.toString(Qt::ISODateWithMs)));
        // The unmonitored record is byte for byte what was saved before the recheck.
        QCOMPARE(storedRecordLine(u"history.test"_qs), historyBefore);
    }

    void noMonitoredHostSendsNothing()
    {
        // Saved with the unmonitored flags, so the recheck finds nothing to send and sets no
        // current task.
        m_manager->saveCheck(u"history.test"_qs, u"2025-07-01 00:00:00Z"_qs, m_now, true, true, false);
        m_recheck->recheckMonitoredHosts();
        QVERIFY(!m_state.currentTask);
        // Gives any stray request time to reach the server before checking that none did.
        QTest::qWait(50);
        QVERIFY(m_server->receivedTargets().isEmpty());
    }

    void anUnusableAnswerLeavesTheRecordWhollyUnchanged_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The expected current answer afterwards: unchanged when the reply counts as no answer,
        // otherwise the body's text even though the record rejects it.
        QTest::addColumn<QString>("currentAnswer");
        const QByteArray valid
            = answer(u"a.test"_qs, u"New CA"_qs, u"2025-02-01 00:00:00Z"_qs, u"2026-02-01 00:00:00Z"_qs);
        // No answer: the last one stays.
        QTest::addRow("status 500") << 500 << valid << u"previous answer"_qs;
        // An empty 200 body still replaces the current answer, with an empty string, yet changes
        // nothing in the record.
        QTest::addRow("empty body") << 200 << QByteArray() << QString();
        const QByteArray emptyFieldZero
            = answer(QString(), u"New CA"_qs, u"2025-02-01 00:00:00Z"_qs, u"2026-02-01 00:00:00Z"_qs);
        QTest::addRow("field 0 empty") << 200 << emptyFieldZero << QString::fromUtf8(emptyFieldZero);
        QTest::addRow("three fields") << 200 << QByteArray("a.test|||New CA|||2025-02-01 00:00:00Z")
                                      << u"a.test|||New CA|||2025-02-01 00:00:00Z"_qs;
        const QByteArray badIssueDate
            = answer(u"a.test"_qs, u"New CA"_qs, u"2025-02-01T00:00:00Z"_qs, u"2026-02-01 00:00:00Z"_qs);
        QTest::addRow("issue date that does not convert")
            << 200 << badIssueDate << QString::fromUtf8(badIssueDate);
        const QByteArray badExpiry
            = answer(u"a.test"_qs, u"New CA"_qs, u"2025-02-01 00:00:00Z"_qs, u"NOT AVAILABLE"_qs);
        QTest::addRow("expiry that does not convert") << 200 << badExpiry << QString::fromUtf8(badExpiry);
        // A body that is not valid UTF-8 counts as no answer, so the current answer keeps its old
        // text.
        QTest::addRow("body that is not UTF-8")
            << 200 << QByteArray("a.test|||\xff\xfe|||x") << u"previous answer"_qs;
    }

    void anUnusableAnswerLeavesTheRecordWhollyUnchanged()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, currentAnswer);
        addMonitoredHost(u"a.test"_qs, u"2025-05-01 00:00:00Z"_qs);
        const QString before = storedRecordLine(u"a.test"_qs);
        m_server->setReply(target(u"a.test"_qs), CannedReply::answer(status, body));
        m_recheck->recheckMonitoredHosts();
        // Either signal may end the one request, so their sum is awaited.
        QTRY_COMPARE(m_handled->size() + m_failed->size(), 1);
        QCOMPARE(m_state.currentAnswer, currentAnswer);
        // Both the manager's copy and the saved copy must equal the line taken before the reply.
        QCOMPARE(recordLine(record(u"a.test"_qs)), before);
        QCOMPARE(storedRecordLine(u"a.test"_qs), before);
    }

    void badAnswersDoNotStopTheOthers()
    {
        // Expiries one day apart fix the order in which the four requests are sent.
        addMonitoredHost(u"error.test"_qs, u"2025-04-01 00:00:00Z"_qs);
        addMonitoredHost(u"dropped.test"_qs, u"2025-04-02 00:00:00Z"_qs);
        addMonitoredHost(u"bad-date.test"_qs, u"2025-04-03 00:00:00Z"_qs);
        addMonitoredHost(u"good.test"_qs, u"2025-04-04 00:00:00Z"_qs);
        const QStringList unchanged { u"error.test"_qs, u"dropped.test"_qs, u"bad-date.test"_qs };
        QStringList before;
        for (const QString &host : unchanged)
            before << storedRecordLine(host);
        // A 500 reply with a body and a dropped connection both end in requestFailed, not in an
        // answer.
        m_server->setReply(target(u"error.test"_qs), CannedReply::answer(500, "error.test|||x"));
        m_server->setReply(target(u"dropped.test"_qs), CannedReply::drop());
        // Dates that do not convert: the answer is handled, but the record is left as it was.
        m_server->setReply(target(u"bad-date.test"_qs),
            CannedReply::answer(200, answer(u"bad-date.test"_qs, u"CA"_qs, u"yesterday"_qs, u"tomorrow"_qs)));
        replyWithCertificate(u"good.test"_qs, u"good.test"_qs, u"Good CA"_qs);

        m_recheck->recheckMonitoredHosts();
        // The error status and the dropped request are no answers: nothing to handle.
        QTRY_COMPARE(m_handled->size() + m_failed->size(), 4);
        // After the four signals, a short wait lets any extra signal arrive before the handled
        // answers are counted.
        QTest::qWait(200);
        // Only bad-date.test and good.test got answers.
        QCOMPARE(m_handled->size(), 2);
        QCOMPARE(record(u"good.test"_qs).issuer(), u"Good CA"_qs);
        QCOMPARE(record(u"good.test"_qs).expiresOn(), utc(2026, 2, 1));
        QStringList after;
        for (const QString &host : unchanged)
            after << storedRecordLine(host);
        QCOMPARE(after, before);
    }

    void aRenamedFieldZeroRenamesTheRecord()
    {
        // The request goes out for Example.test, but the answer names example.test; the record
        // moves to the new name and none stays under the old one.
        addMonitoredHost(u"Example.test"_qs, u"2025-05-01 00:00:00Z"_qs);
        replyWithCertificate(u"Example.test"_qs, u"example.test"_qs, u"CA"_qs);
        m_recheck->recheckMonitoredHosts();
        QTRY_COMPARE(m_handled->size(), 1);
        QCOMPARE(storedRecordLine(u"Example.test"_qs), u"0 records");
        QVERIFY(storedRecordLine(u"example.test"_qs).startsWith(u"example.test | CA | "_qs));
    }

    void aChangedExpiryMovesThePendingReminder_data()
    {
        QTest::addColumn<QString>("newExpiry");
        QTest::addColumn<QStringList>("reminders");
        const QString stored = u"2025-05-01 00:00:00Z"_qs;
        // Reminders fall two days before expiry: 2026-02-01 gives 2026-01-30, and the unchanged
        // 2025-05-01 gives 2025-04-29.
        QTest::addRow("renewed") << u"2026-02-01 00:00:00Z"_qs
                                 << QStringList { u"a.test at 2026-01-30T00:00:00Z"_qs };
        // Expiry 2025-03-02 12:00Z is only a day after m_now (2025-03-01 12:00Z), inside the lead
        // time, so the reminder is set one second after now.
        QTest::addRow("less than two days left")
            << u"2025-03-02 12:00:00Z"_qs << QStringList { u"a.test at 2025-03-01T12:00:01Z"_qs };
        // An expiry already before m_now leaves a.test with no pending reminder.
        QTest::addRow("already expired") << u"2025-02-15 00:00:00Z"_qs << QStringList();
        QTest::addRow("unchanged") << stored << QStringList { u"a.test at 2025-04-29T00:00:00Z"_qs };
    }

    void aChangedExpiryMovesThePendingReminder()
    {
        QFETCH(QString, newExpiry);
        QFETCH(QStringList, reminders);
        addMonitoredHostWithReminder(u"a.test"_qs, u"2025-05-01 00:00:00Z"_qs);
        addMonitoredHostWithReminder(u"other.test"_qs, u"2025-06-01 00:00:00Z"_qs);
        m_server->setReply(target(u"a.test"_qs),
            CannedReply::answer(200, answer(u"a.test"_qs, u"CA"_qs, u"2025-02-01 00:00:00Z"_qs, newExpiry)));
        // other.test's request is dropped, so its reminder, 2025-06-01 less two days, must stay at
        // 2025-05-30.
        m_server->setReply(target(u"other.test"_qs), CannedReply::drop());
        m_recheck->recheckMonitoredHosts();
        QTRY_COMPARE(m_handled->size(), 1);
        reminders << u"other.test at 2025-05-30T00:00:00Z"_qs;
        reminders.sort();
        QCOMPARE(pendingReminders(), reminders);
    }

    void anUnchangedExpiryDoesNotBringBackADeliveredReminder()
    {
        // Expiry is twelve hours after m_now, inside the two-day lead, so the reminder is due one
        // second after scheduling.
        addMonitoredHostWithReminder(u"a.test"_qs, u"2025-03-02 00:00:00Z"_qs);
        m_now = m_now.addSecs(60); // less than the lead time was left: due a second after scheduling
        // Delivering moves the reminder from pending to delivered.
        m_centre->deliverDueNotifications();
        QCOMPARE(pendingReminders(), QStringList());
        m_server->setReply(target(u"a.test"_qs),
            CannedReply::answer(
                200, answer(u"a.test"_qs, u"CA"_qs, u"2025-02-01 00:00:00Z"_qs, u"2025-03-02 00:00:00Z"_qs)));
        // The answer repeats the same expiry, so nothing is scheduled again and the delivered
        // reminder stays the only one.
        m_recheck->recheckMonitoredHosts();
        QTRY_COMPARE(m_handled->size(), 1);
        QCOMPARE(pendingReminders(), QStringList());
        QCOMPARE(m_centre->deliveredNotifications().size(), 1);
    }

    void aRenamedHostTakesItsReminderAlong()
    {
        // The reminder follows the record to its new name and to the new expiry's date, 2026-02-01
        // less two days.
        addMonitoredHostWithReminder(u"Example.test"_qs, u"2025-05-01 00:00:00Z"_qs);
        replyWithCertificate(u"Example.test"_qs, u"example.test"_qs, u"CA"_qs);
        m_recheck->recheckMonitoredHosts();
        QTRY_COMPARE(m_handled->size(), 1);
        QCOMPARE(pendingReminders(), QStringList { u"example.test at 2026-01-30T00:00:00Z"_qs });
    }

    void aRenameOntoAnotherRecordsNameIsNotMade()
    {
        addMonitoredHost(u"a.test"_qs, u"2025-05-01 00:00:00Z"_qs);
        addMonitoredHost(u"b.test"_qs, u"2025-06-01 00:00:00Z"_qs);
        const QString aBefore = storedRecordLine(u"a.test"_qs);
        const QString bBefore = storedRecordLine(u"b.test"_qs);
        // a.test's own request fails, so the only answer to reach the store is b.test's, which
        // names a.test.
        m_server->setReply(target(u"a.test"_qs), CannedReply::answer(500, QByteArray()));
        replyWithCertificate(u"b.test"_qs, u"a.test"_qs, u"CA"_qs);
        m_recheck->recheckMonitoredHosts();
        QTRY_COMPARE(m_handled->size() + m_failed->size(), 2);
        // The rename onto an existing name is refused, and b.test also keeps its old issuer and
        // dates.
        QCOMPARE(storedRecordLine(u"a.test"_qs), aBefore);
        QCOMPARE(storedRecordLine(u"b.test"_qs), bBefore);
    }

    void aRecordDeletedInFlightIsNotBroughtBack()
    {
        addMonitoredHost(u"a.test"_qs, u"2025-05-01 00:00:00Z"_qs);
        addMonitoredHost(u"b.test"_qs, u"2025-06-01 00:00:00Z"_qs);
        for (const QString &host : { u"a.test"_qs, u"b.test"_qs })
            replyWithCertificate(host, host, u"CA"_qs, std::chrono::milliseconds(200));
        // Index 0 below is a.test because the monitoring list puts the soonest expiry, May, before
        // June.
        m_recheck->recheckMonitoredHosts();
        m_manager->removeMonitoredHost(0); // a.test, only monitored: deleted and saved
        // The late answer for a.test is still handled but must not recreate the record.
        QTRY_COMPARE(m_handled->size(), 2);
        QCOMPARE(storedRecordLine(u"a.test"_qs), u"0 records");
        QCOMPARE(m_manager->fetchMonitoredHosts().size(), 1);
        QCOMPARE(record(u"b.test"_qs).issuer(), u"CA"_qs);
    }

    void aSecondCallWhileInFlightSendsASecondSet()
    {
        addMonitoredHost(u"a.test"_qs, u"2025-05-01 00:00:00Z"_qs);
        // A 100 ms delay keeps the first request open when the second call is made.
        replyWithCertificate(u"a.test"_qs, u"a.test"_qs, u"CA"_qs, std::chrono::milliseconds(100));
        m_recheck->recheckMonitoredHosts();
        m_recheck->recheckMonitoredHosts();
        QTRY_COMPARE(m_handled->size(), 2);
        // Nothing is deduplicated: the server sees the same target twice, and both answers write
        // the same expiry.
        QCOMPARE(m_server->receivedTargets(), QStringList(2, target(u"a.test"_qs)));
        QCOMPARE(record(u"a.test"_qs).expiresOn(), utc(2026, 2, 1));
    }

    void aCancelledRequestLeavesItsRecordAlone()
    {
        addMonitoredHost(u"a.test"_qs, u"2025-05-01 00:00:00Z"_qs);
        const QString before = storedRecordLine(u"a.test"_qs);
        // Requests are never answered, so cancelling is the only way the task ends.
        m_server->setDefaultReply(CannedReply::hang());
        m_recheck->recheckMonitoredHosts();
        // Waits until the request has really reached the server before cancelling.
        QTRY_COMPARE(m_server->receivedTargets().size(), 1);
        m_state.cancelCurrentTask(); // what dismissing a loading overlay does
        // Cancelling completes the task; the short wait then lets any late handling show up.
        QTRY_COMPARE(m_state.currentTask->state(), DataTask::State::Completed);
        QTest::qWait(50);
        QCOMPARE(m_handled->size(), 0);
        QCOMPARE(m_state.currentAnswer, u"previous answer");
        QCOMPARE(storedRecordLine(u"a.test"_qs), before);
    }

    void everyRequestEndsInAnAnswerOrAFailure()
    {
        addMonitoredHost(u"a.test"_qs, u"2025-05-01 00:00:00Z"_qs);
        addMonitoredHost(u"b.test"_qs, u"2025-06-01 00:00:00Z"_qs);
        replyWithCertificate(u"a.test"_qs, u"a.test"_qs, u"CA"_qs);
        m_server->setReply(target(u"b.test"_qs), CannedReply::drop());
        // A spy made just before the call counts failures on its own, apart from m_failed.
        QSignalSpy failed(m_recheck.get(), &SavedHostRecheck::requestFailed);
        m_recheck->recheckMonitoredHosts();
        // The dropped b.test request has to end in requestFailed instead of ending silently.
        QTRY_COMPARE(m_handled->size() + failed.size(), 2);
        QCOMPARE(failed.size(), 1);
    }
};

KESTRAVE_TEST_MAIN(TestSavedHostRecheck)
#include "tst_savedhostrecheck.moc"
