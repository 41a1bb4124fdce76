/*
 * Tests MonitoringToggle, which turns monitoring of a host on or off in the store and keeps the
 * expiry reminder in step. Each test opens a fresh StoreUnderTest, a NotificationCenter on the
 * same store file, ExpiryReminders over the centre, and the toggle over the manager and reminders,
 * all on the store's clock. Records are checked after m_store->restart(), so only what reached the
 * file counts, and reminders are read from the centre's pending requests. Starting writes the
 * result's issuer and dates and schedules a reminder two days before expiry. Stopping clears those
 * fields and withdraws the reminder.
 */
#include <monitor/ExpiryReminders.h>
#include <monitor/MonitoringToggle.h>
#include <platform/NotificationCenter.h>
#include <tests/store/StoreTestSupport.h>
#include <tests/support/SqlFile.h>
#include <tests/support/TestMain.h>

namespace {

// Builds a check result in the service's format: both dates pass through serviceDate as text, and
// the other fields are fixed.
CheckResult resultFor(const QString &host, const QDateTime &issuedOn, const QDateTime &expiresOn)
{
    return { host, u"Test Issuer"_qs, serviceDate(issuedOn), serviceDate(expiresOn), u"10"_qs, u"1"_qs,
        u"1"_qs, u"1"_qs };
}

} // namespace

class TestMonitoringToggle : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<StoreUnderTest> m_store;
    std::unique_ptr<NotificationCenter> m_centre;
    std::unique_ptr<ExpiryReminders> m_reminders;
    std::unique_ptr<MonitoringToggle> m_toggle;

    // Tests take the first record with value(0), so an empty list gives a default record instead
    // of a crash.
    QList<CheckedHost> recordsOf(const QString &host) { return m_store->manager().fetchHostsNamed(host); }

    void checkHost(const QString &host)
    {
        // Saves a check whose expiry is 30 days after testEpoch; tests use it to see whether a
        // toggle overwrote the stored expiry.
        m_store->manager().saveCheck(host, serviceDate(testEpoch.addDays(30)), testEpoch, true, true, false);
    }

private Q_SLOTS:
    void init()
    {
        m_store = std::make_unique<StoreUnderTest>();
        // The same clock feeds the centre and the reminders, so reminders are timed against the
        // store's current time.
        const Clock clock = [this] { return m_store->now; };
        // No desktop bus: delivery is only logged, pending requests are what is looked at.
        m_centre = std::make_unique<NotificationCenter>(
            m_store->storePath(), clock, QDBusConnection(u"no bus"_qs));
        m_reminders = std::make_unique<ExpiryReminders>(*m_centre, clock);
        m_toggle = std::make_unique<MonitoringToggle>(m_store->manager(), *m_reminders);
    }

    void cleanup()
    {
        // The path is read before the store is reset because it is needed to delete the files
        // afterwards; the objects that use the store are released first.
        const QString path = m_store->storePath();
        m_toggle.reset();
        m_reminders.reset();
        m_centre.reset();
        m_store.reset();
        removeStoreFiles(path);
    }

    void startWritesTheCertificateAndSchedulesTheReminder()
    {
        checkHost(u"a.test"_qs);
        const QDateTime expiry = testEpoch.addDays(10);
        // toggleMonitoring starts monitoring here because the host is not yet monitored.
        QVERIFY(
            m_toggle->toggleMonitoring(recordsOf(u"a.test"_qs), resultFor(u"a.test"_qs, testEpoch, expiry)));

        // Reopening the store shows the changes reached the file, not only memory.
        m_store->restart();
        const CheckedHost record = recordsOf(u"a.test"_qs).value(0);
        QVERIFY(record.isMonitoring());
        QVERIFY(record.isChecked());
        QCOMPARE(record.issuer(), u"Test Issuer"_qs);
        QCOMPARE(record.issuedOn(), testEpoch);
        QCOMPARE(record.expiresOn(), expiry);
        const QList<PendingNotification> pending = m_centre->pendingNotificationRequests();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending[0].request.identifier, u"a.test"_qs);
        // 172800 seconds is two days, the lead time of the reminder.
        QCOMPARE(pending[0].fireDate, expiry.addSecs(-172800));
    }

    void anExpiryThatDoesNotConvertStartsNothing()
    {
        checkHost(u"a.test"_qs);
        CheckResult result = resultFor(u"a.test"_qs, testEpoch, testEpoch.addDays(10));
        // An expiry text that does not convert: the toggle logs a warning and still returns true.
        // Yet nothing is monitored, the stored 30-day expiry stays, and no reminder is scheduled.
        result.expiresOnText = u"NOT AVAILABLE"_qs;
        // QTest fails the test if this exact warning is not emitted.
        QTest::ignoreMessage(QtWarningMsg, "ERROR: Date conversion failed due to mismatched format.");
        QVERIFY(m_toggle->toggleMonitoring(recordsOf(u"a.test"_qs), result));

        m_store->restart();
        const CheckedHost record = recordsOf(u"a.test"_qs).value(0);
        QVERIFY(!record.isMonitoring());
        QCOMPARE(record.expiresOn(), testEpoch.addDays(30));
        QVERIFY(m_centre->pendingNotificationRequests().isEmpty());
    }

    void startingAndStoppingLeavesNoCertificateAndNoReminder()
    {
        checkHost(u"a.test"_qs);
        const CheckResult result = resultFor(u"a.test"_qs, testEpoch, testEpoch.addDays(10));
        QVERIFY(m_toggle->toggleMonitoring(recordsOf(u"a.test"_qs), result));
        // The second toggle with the same result stops monitoring, since the record is now
        // monitored.
        QVERIFY(m_toggle->toggleMonitoring(recordsOf(u"a.test"_qs), result));

        m_store->restart();
        const CheckedHost record = recordsOf(u"a.test"_qs).value(0);
        QVERIFY(!record.isMonitoring());
        QCOMPARE(record.issuer(), QString());
        QCOMPARE(record.issuedOn(), std::nullopt);
        QCOMPARE(record.expiresOn(), std::nullopt);
        QVERIFY(m_centre->pendingNotificationRequests().isEmpty());
    }

    void theLastStartTimesTheOnlyReminder()
    {
        checkHost(u"a.test"_qs);
        QVERIFY(m_toggle->startMonitoring(
            recordsOf(u"a.test"_qs), resultFor(u"a.test"_qs, testEpoch, testEpoch.addDays(10))));
        // Stopping between the two starts withdraws the first reminder. The next start schedules
        // from the renewed 90-day expiry, so one request remains.
        QVERIFY(m_toggle->stopMonitoring(recordsOf(u"a.test"_qs)));
        const QDateTime renewed = testEpoch.addDays(90);
        QVERIFY(
            m_toggle->startMonitoring(recordsOf(u"a.test"_qs), resultFor(u"a.test"_qs, testEpoch, renewed)));
        const QList<PendingNotification> pending = m_centre->pendingNotificationRequests();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending[0].fireDate, renewed.addSecs(-172800));
    }

    void startAndStopLeaveRecordsAlreadyInThatStateAlone()
    {
        checkHost(u"a.test"_qs);
        const QDateTime first = testEpoch.addDays(10);
        QVERIFY(
            m_toggle->startMonitoring(recordsOf(u"a.test"_qs), resultFor(u"a.test"_qs, testEpoch, first)));
        // A second start on a host already monitored changes neither the stored expiry nor the
        // reminder; both still come from first.
        QVERIFY(m_toggle->startMonitoring(
            recordsOf(u"a.test"_qs), resultFor(u"a.test"_qs, testEpoch, testEpoch.addDays(50))));
        QCOMPARE(recordsOf(u"a.test"_qs).value(0).expiresOn(), first);
        QCOMPARE(m_centre->pendingNotificationRequests().value(0).fireDate, first.addSecs(-172800));

        checkHost(u"b.test"_qs);
        // Stopping a host that was never started keeps its saved 30-day expiry.
        QVERIFY(m_toggle->stopMonitoring(recordsOf(u"b.test"_qs)));
        QCOMPARE(recordsOf(u"b.test"_qs).value(0).expiresOn(), testEpoch.addDays(30));
    }

    void aRemovalWithdrawsTheReminderOfAHostThatIsNoLongerMonitored_data()
    {
        QTest::addColumn<bool>("inHistory");
        QTest::addColumn<QString>("removal");
        QTest::addColumn<QStringList>("reminders");
        QTest::addColumn<QStringList>("monitored");
        const QStringList both { u"a.test"_qs, u"b.test"_qs };
        const QStringList bOnly { u"b.test"_qs };
        // Removing the monitoring row or stopping withdraws a.test's monitoring and reminder.
        // History removals leave both hosts monitored and reminded.
        QTest::addRow("Remove on the monitoring list, host only monitored")
            << false << u"monitoring row"_qs << bOnly << bOnly;
        QTest::addRow("Remove on the monitoring list, host also in the history")
            << true << u"monitoring row"_qs << bOnly << bOnly;
        QTest::addRow("delete from the history keeps a monitored host")
            << true << u"history row"_qs << both << both;
        QTest::addRow("Remove All keeps the monitored hosts") << true << u"whole history"_qs << both << both;
        QTest::addRow("stop monitoring") << true << u"stop"_qs << bOnly << bOnly;
    }

    void aRemovalWithdrawsTheReminderOfAHostThatIsNoLongerMonitored()
    {
        QFETCH(bool, inHistory);
        QFETCH(QString, removal);
        QFETCH(QStringList, reminders);
        QFETCH(QStringList, monitored);
        // Both hosts are saved, monitored with expiries of 10 and 20 days, and given an unanswered
        // outcome, so the final check can see which outcomes remain.
        for (const QString &host : { u"a.test"_qs, u"b.test"_qs }) {
            m_store->manager().saveCheck(host, QString(), testEpoch, true, inHistory, false);
            QVERIFY(m_toggle->startMonitoring(
                recordsOf(host), resultFor(host, testEpoch, testEpoch.addDays(host == u"a.test" ? 10 : 20))));
            // A null error from keep means the outcome was stored.
            QVERIFY(!m_store->manager()
                         .latestChecks()
                         .keep({ { host, testEpoch, u"Host did not answer in time."_qs } })
                         .error);
        }
        if (removal == u"monitoring row")
            m_toggle->removeMonitoredHost(0);
        else if (removal == u"history row")
            m_toggle->removeCheckedHost(
                m_store->manager().fetchCheckedHosts().indexOf(recordsOf(u"a.test"_qs)[0]));
        else if (removal == u"whole history")
            for (const CheckedHost &host : m_store->manager().fetchCheckedHosts())
                m_toggle->removeFromHistory(host);
        else
            QVERIFY(m_toggle->stopMonitoring(recordsOf(u"a.test"_qs)));

        QStringList pending;
        for (const PendingNotification &reminder : m_centre->pendingNotificationRequests())
            pending << reminder.request.identifier;
        QCOMPARE(pending, reminders);
        m_store->restart();
        QStringList stillMonitored;
        for (const CheckedHost &host : m_store->manager().fetchMonitoredHosts())
            stillMonitored << host.hostName();
        QCOMPARE(stillMonitored, monitored);
        // A host no longer watched keeps no outcome: watched again, it starts afresh.
        QStringList unanswered = m_store->manager().latestChecks().unansweredHosts().value.keys();
        // Sorted so the order in which keys come back does not matter.
        unanswered.sort();
        QCOMPARE(unanswered, monitored);
    }

    void aFailedSaveKeepsTheChangesPending()
    {
        checkHost(u"a.test"_qs);
        m_store->failFastOnLocks();
        SqlFile other(m_store->storePath());
        // Another connection holds a write lock, so the toggle's save has to fail.
        QVERIFY(other.exec(u"BEGIN IMMEDIATE"_qs));
        QVERIFY(!m_toggle->startMonitoring(
            recordsOf(u"a.test"_qs), resultFor(u"a.test"_qs, testEpoch, testEpoch.addDays(10))));
        // The failed save leaves the changes in the container. Once the lock is released,
        // saveChanges writes them, and after the restart the host shows as monitored.
        QVERIFY(m_store->delegate().persistentContainer().hasChanges());
        QVERIFY(other.exec(u"ROLLBACK"_qs));
        QVERIFY(m_store->manager().saveChanges());
        m_store->restart();
        QVERIFY(recordsOf(u"a.test"_qs).value(0).isMonitoring());
    }
};

KESTRAVE_TEST_MAIN(TestMonitoringToggle)
#include "tst_monitoringtoggle.moc"
