/*
 * Tests SavedHostManager against a real store file, with one record per host that carries two
 * flags: in the history (checked) and in the monitoring list. Each test gets a fresh
 * StoreUnderTest with no store files on disk. Tests record checks through saveCheck, edit fetched
 * CheckedHost objects, and persist them with saveChanges. Most then call restart(), so the
 * assertions read what reached the file rather than pending state. Beyond the state changes, they
 * pin list order, expiry-filter boundaries and behaviour under lock failures, an unreadable file
 * and bad indexes, and cleanup requires that no stop was requested.
 */
#include <core/OrphanFunctions.h>
#include <tests/store/StoreTestSupport.h>
#include <tests/support/SqlFile.h>
#include <tests/support/TestMain.h>

namespace {

// Seconds in one day, for use with addSecs. The expiry boundary rows multiply it by 1000 to get
// milliseconds.
constexpr qint64 day = 86400;

} // namespace

class TestSavedHostManager : public QObject
{
    Q_OBJECT

private:
    // Created in init and reset in cleanup, so no store state carries from one test to the next.
    std::unique_ptr<StoreUnderTest> m_store;

    SavedHostManager &manager() { return m_store->manager(); }

    // A stored record with every value set, in the given lists, as the result screen leaves it.
    CheckedHost addHost(
        const QString &name, bool checked, bool monitoring, qint64 expiresInSeconds = 30 * day)
    {
        // The expiry text is expiresInSeconds past the store's clock. The check itself is dated at
        // that clock.
        manager().saveCheck(
            name, serviceDate(m_store->now.addSecs(expiresInSeconds)), m_store->now, true, true, false);
        // value(0) gives a null CheckedHost if the lookup finds no record.
        CheckedHost host = manager().fetchHostsNamed(name).value(0);
        // Issuer and issue date are set here so the state-change test can assert later that events
        // leave them untouched.
        host.setIssuer(u"Test CA"_qs);
        host.setIssuedOn(m_store->now.addSecs(-60 * day));
        host.setChecked(checked);
        host.setMonitoring(monitoring);
        // The setters above only change pending state; this call writes them to the store.
        manager().saveChanges();
        return host;
    }

    // Returns a null host when no record exists, which tests detect with isNull.
    CheckedHost stored(const QString &name) { return manager().fetchHostsNamed(name).value(0); }

private Q_SLOTS:
    void init()
    {
        m_store = std::make_unique<StoreUnderTest>();
        // Removing the files here means every test starts from an empty store rather than one left
        // by an earlier run.
        removeStoreFiles(m_store->storePath());
    }

    void cleanup()
    {
        // A test that expects a stop, such as the unreadable-store test, must clear stops itself
        // or this comparison fails.
        QCOMPARE(m_store->stops, QList<int>());
        m_store.reset();
    }

    // On an empty store every list is empty and every count is zero. A row lookup returns a null
    // host, and a purge followed by a save still reports success.
    void anEmptyStoreHasEmptyListsAndZeroCounts()
    {
        QVERIFY(manager().fetchCheckedHosts().isEmpty());
        QVERIFY(manager().fetchMonitoredHosts().isEmpty());
        QVERIFY(manager().fetchMonitoredHostsByExpiry(ExpiryFilter::expired).isEmpty());
        QVERIFY(manager().fetchMonitoredHostsByExpiry(ExpiryFilter::expiringSoon).isEmpty());
        QCOMPARE(manager().checkedHostCount(), 0);
        QCOMPARE(manager().monitoredHostCount(), 0);
        QCOMPARE(manager().countMonitoredHostsByExpiry(ExpiryFilter::expired), 0);
        QCOMPARE(manager().countMonitoredHostsByExpiry(ExpiryFilter::expiringSoon), 0);
        QVERIFY(manager().checkedHostAt(0).isNull());
        QVERIFY(!manager().isHostMonitored(u"a.example"_qs));
        manager().purgeUnlistedHosts();
        QVERIFY(manager().saveChanges());
    }

    void recordingANewHostStoresTheCheck()
    {
        const QDateTime time = m_store->now.addSecs(-5);
        // The +02:00 offset is converted, so 14:00 here is stored as 12:00 UTC.
        manager().saveCheck(u"a.example"_qs, u"2025-06-01 14:00:00+02:00"_qs, time, false, true, false);
        // Restarting makes the assertions below read the written record, not the object held in
        // memory.
        m_store->restart();

        const QList<CheckedHost> hosts = manager().fetchHostsNamed(u"a.example"_qs);
        QCOMPARE(hosts.size(), 1);
        const CheckedHost &host = hosts.at(0);
        QCOMPARE(host.hostName(), u"a.example"_qs);
        QCOMPARE(host.expiresOn(), QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC));
        QCOMPARE(host.lastChecked(), time);
        QVERIFY(!host.isValidCertificate());
        QVERIFY(host.isChecked());
        QVERIFY(!host.isMonitoring());
        QCOMPARE(host.issuer(), std::nullopt);
        QCOMPARE(host.issuedOn(), std::nullopt);
        // Reads the file directly, confirming the absent issuer and issue date are stored as SQL
        // NULL and not just reported as nullopt.
        SqlFile file(m_store->storePath());
        QCOMPARE(file.value(u"SELECT COUNT(*) FROM CheckedHost WHERE issuer IS NULL AND issued_on IS NULL"_qs)
                     .toInt(),
            1);
    }

    void anExpiryTextThatDoesNotConvertLeavesTheDateAbsent()
    {
        // QTest fails if this expected warning is not emitted, so the conversion failure must be
        // logged.
        QTest::ignoreMessage(QtWarningMsg, dateConversionFailedMessage.data());
        manager().saveCheck(u"a.example"_qs, u"NOT AVAILABLE"_qs, m_store->now, true, true, false);
        QCOMPARE(stored(u"a.example"_qs).expiresOn(), std::nullopt);
        QVERIFY(stored(u"a.example"_qs).isChecked());
    }

    void checkingAHostAgainOnlyMovesLastChecked()
    {
        // The first check fixes expiry and validity. The second passes a later expiry, an invalid
        // flag and a time 99 seconds before the clock.
        manager().saveCheck(u"a.example"_qs, u"2025-06-01 00:00:00Z"_qs, m_store->now, true, true, false);
        m_store->now = m_store->now.addSecs(3600);
        manager().saveCheck(
            u"a.example"_qs, u"2026-01-01 00:00:00Z"_qs, m_store->now.addSecs(-99), false, true, false);
        m_store->restart();

        const QList<CheckedHost> hosts = manager().fetchHostsNamed(u"a.example"_qs);
        QCOMPARE(hosts.size(), 1);
        // Only lastChecked moved, and it took the store's clock, not the time passed in. A first
        // check, by contrast, keeps the passed time.
        QCOMPARE(hosts.at(0).lastChecked(), m_store->now);
        QCOMPARE(hosts.at(0).expiresOn(), QDateTime(QDate(2025, 6, 1), QTime(0, 0), Qt::UTC));
        QVERIFY(hosts.at(0).isValidCertificate());
    }

    // A check is recorded under its host's one written form; lookups compare exactly.
    void aCheckIsRecordedUnderItsHostsOneForm()
    {
        // After these two checks under other spellings, the history still holds one record. A
        // lookup under a different case finds nothing because lookups compare names exactly.
        addHost(u"example.com"_qs, true, true);
        manager().saveCheck(u"Example.COM."_qs, serviceDate(m_store->now), m_store->now, true, true, false);
        manager().saveCheck(u"example.com x"_qs, serviceDate(m_store->now), m_store->now, true, true, false);
        QCOMPARE(manager().checkedHostCount(), 1);
        QVERIFY(manager().isHostMonitored(u"example.com"_qs));
        QVERIFY(manager().fetchHostsNamed(u"EXAMPLE.COM"_qs).isEmpty());
    }

    // Each row gives the starting flags, the event, whether the record survives, and the flags
    // afterwards. In these rows a record is kept only while it stays in at least one list, and a
    // purge deletes only records in neither list.
    void eventsMoveARecordThroughItsStates_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("monitoring");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("checkedAfter");
        QTest::addColumn<bool>("monitoringAfter");
        QTest::addRow("history only, checked again") << true << false << u"check"_qs << true << true << false;
        QTest::addRow("monitored only, checked again")
            << false << true << u"check"_qs << true << true << true;
        QTest::addRow("both, checked again") << true << true << u"check"_qs << true << true << true;
        QTest::addRow("history only, removeFromHistory")
            << true << false << u"removeFromHistory"_qs << false << false << false;
        QTest::addRow("history only, removeCheckedHost")
            << true << false << u"removeCheckedHost"_qs << false << false << false;
        QTest::addRow("both, removeFromHistory")
            << true << true << u"removeFromHistory"_qs << true << false << true;
        QTest::addRow("both, removeCheckedHost")
            << true << true << u"removeCheckedHost"_qs << true << false << true;
        QTest::addRow("both, removeMonitoredHost")
            << true << true << u"removeMonitoredHost"_qs << true << true << false;
        QTest::addRow("monitored only, removeMonitoredHost")
            << false << true << u"removeMonitoredHost"_qs << false << false << false;
        QTest::addRow("in neither list, purge") << false << false << u"purge"_qs << false << false << false;
        QTest::addRow("history only, purge") << true << false << u"purge"_qs << true << true << false;
        QTest::addRow("monitored only, purge") << false << true << u"purge"_qs << true << false << true;
    }

    void eventsMoveARecordThroughItsStates()
    {
        QFETCH(bool, checked);
        QFETCH(bool, monitoring);
        QFETCH(QString, event);
        QFETCH(bool, kept);
        QFETCH(bool, checkedAfter);
        QFETCH(bool, monitoringAfter);
        // Neighbours on both sides of the record in both lists, which must stay as they are.
        addHost(u"before.example"_qs, true, true, 1 * day);
        const CheckedHost before = addHost(u"target.example"_qs, checked, monitoring, 10 * day);
        // Advancing the clock one second gives after.example a later lastChecked than the target,
        // so it sits on the other side of the target in the history too.
        m_store->now = m_store->now.addSecs(1);
        addHost(u"after.example"_qs, true, true, 20 * day);
        // The expected expiry and lastChecked are taken from the object addHost returned, before
        // any event runs.
        const auto expiresOn = before.expiresOn();
        const auto lastChecked = before.lastChecked();
        // A fresh fetch so that indexOf below can find the target in the freshly fetched lists.
        const CheckedHost target = stored(u"target.example"_qs);
        // Advancing an hour makes a check's new lastChecked distinguishable from the old one.
        m_store->now = m_store->now.addSecs(3600);

        // The list-row removals look up the target's current row in the matching list. Rows use
        // them only where the target is in that list.
        if (event == u"check")
            manager().saveCheck(
                target.hostName(), serviceDate(m_store->now), m_store->now, false, true, false);
        else if (event == u"removeFromHistory")
            manager().removeFromHistory(target);
        else if (event == u"removeCheckedHost")
            manager().removeCheckedHost(manager().fetchCheckedHosts().indexOf(target));
        else if (event == u"removeMonitoredHost")
            manager().removeMonitoredHost(manager().fetchMonitoredHosts().indexOf(target));
        else
            manager().purgeUnlistedHosts();
        // Restarting confirms the event's outcome was written, not just held pending.
        m_store->restart();

        for (const QString &neighbour : { u"before.example"_qs, u"after.example"_qs })
            QVERIFY(stored(neighbour).isChecked() && stored(neighbour).isMonitoring());
        const CheckedHost after = stored(u"target.example"_qs);
        // A null host means the record was deleted.
        QCOMPARE(!after.isNull(), kept);
        if (!kept)
            return;
        QCOMPARE(after.isChecked(), checkedAfter);
        QCOMPARE(after.isMonitoring(), monitoringAfter);
        QCOMPARE(after.expiresOn(), expiresOn);
        QCOMPARE(after.issuer(), u"Test CA"_qs);
        QVERIFY(after.isValidCertificate());
        // Only a check moves lastChecked; removals and purges keep the value from before the
        // event.
        QCOMPARE(after.lastChecked(), event == u"check" ? m_store->now : lastChecked);
    }

    // History is newest lastChecked first, with tie2 before tie1 because it was recorded later.
    // Monitoring is earliest expiry first: expired (-2 days), new (1 day), tie1 and tie2 (10 days,
    // in recording order), then old (30 days).
    void listsKeepTheirOrderWithTies()
    {
        const QDateTime start = m_store->now;
        const auto check = [&](const QString &name, qint64 secondsAgo, qint64 expiresIn) {
            manager().saveCheck(
                name, serviceDate(start.addSecs(expiresIn)), start.addSecs(-secondsAgo), true, true, false);
            CheckedHost host = stored(name);
            host.setMonitoring(true);
            manager().saveChanges();
        };
        check(u"old"_qs, 300, 30 * day);
        check(u"tie1"_qs, 100, 10 * day);
        check(u"tie2"_qs, 100, 10 * day);
        check(u"expired"_qs, 50, -2 * day);
        check(u"new"_qs, 0, 1 * day);

        const QStringList history { u"new"_qs, u"expired"_qs, u"tie2"_qs, u"tie1"_qs, u"old"_qs };
        const QStringList monitoring { u"expired"_qs, u"new"_qs, u"tie1"_qs, u"tie2"_qs, u"old"_qs };
        QCOMPARE(hostNames(manager().fetchCheckedHosts()), history);
        QCOMPARE(hostNames(manager().fetchMonitoredHosts()), monitoring);
        QCOMPARE(manager().checkedHostCount(), history.size());
        QCOMPARE(manager().monitoredHostCount(), monitoring.size());
        for (qsizetype i = 0; i < history.size(); ++i) {
            QCOMPARE(manager().checkedHostAt(i).hostName(), history.at(i));
            QCOMPARE(manager().monitoredHostAt(i).hostName(), monitoring.at(i));
        }
        // Indexes one past the end and below zero both return a null host.
        QVERIFY(manager().checkedHostAt(history.size()).isNull());
        QVERIFY(manager().monitoredHostAt(-1).isNull());
    }

    // Expired means before now. Expiring soon means after now and before now plus 7 days. Exactly
    // now and exactly 7 days ahead fall in neither set, with millisecond resolution.
    void theExpiryFilterKeepsItsBoundaries_data()
    {
        QTest::addColumn<qint64>("expiresInMs");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<bool>("expiringSoon");
        QTest::addRow("a week ago") << -7 * day * 1000 << true << false;
        QTest::addRow("one second ago") << qint64(-1000) << true << false;
        QTest::addRow("one millisecond ago") << qint64(-1) << true << false;
        QTest::addRow("now") << qint64(0) << false << false;
        QTest::addRow("one millisecond ahead") << qint64(1) << false << true;
        QTest::addRow("6 days 23 hours ahead") << (6 * day + 23 * 3600) * 1000 << false << true;
        QTest::addRow("one millisecond short of 7 days") << 7 * day * 1000 - 1 << false << true;
        QTest::addRow("exactly 7 days ahead") << 7 * day * 1000 << false << false;
        QTest::addRow("7 days and 1 second ahead") << (7 * day + 1) * 1000 << false << false;
    }

    void theExpiryFilterKeepsItsBoundaries()
    {
        QFETCH(qint64, expiresInMs);
        QFETCH(bool, expired);
        QFETCH(bool, expiringSoon);
        CheckedHost host = addHost(u"watched.example"_qs, true, true);
        // The watched host's expiry is set relative to the clock here and saved together with the
        // unwatched host's change.
        host.setExpiresOn(m_store->now.addMSecs(expiresInMs));
        // Not monitored: in neither set, whatever its expiry.
        CheckedHost unwatched = addHost(u"unwatched.example"_qs, true, false);
        unwatched.setExpiresOn(m_store->now.addMSecs(expiresInMs));
        // Both expiry changes are written here, before any query below.
        QVERIFY(manager().saveChanges());

        const QStringList watched { u"watched.example"_qs };
        QCOMPARE(hostNames(manager().fetchMonitoredHostsByExpiry(ExpiryFilter::expired)),
            expired ? watched : QStringList());
        QCOMPARE(hostNames(manager().fetchMonitoredHostsByExpiry(ExpiryFilter::expiringSoon)),
            expiringSoon ? watched : QStringList());
        QCOMPARE(manager().countMonitoredHostsByExpiry(ExpiryFilter::expired), expired ? 1 : 0);
        QCOMPARE(manager().countMonitoredHostsByExpiry(ExpiryFilter::expiringSoon), expiringSoon ? 1 : 0);

        // The same while the change is still pending.
        host.setIssuer(u"pending"_qs);
        QCOMPARE(manager().countMonitoredHostsByExpiry(ExpiryFilter::expired), expired ? 1 : 0);
        QCOMPARE(manager().countMonitoredHostsByExpiry(ExpiryFilter::expiringSoon), expiringSoon ? 1 : 0);
    }

    // With one expired and one soon-expiring monitored host present, each of 0, 3 and -1 still
    // yields an empty list and a zero count.
    void anyOtherFilterValueGivesNothing()
    {
        addHost(u"expired.example"_qs, true, true, -1 * day);
        addHost(u"soon.example"_qs, true, true, 1 * day);
        for (const int value : { 0, 3, -1 }) {
            QVERIFY(manager().fetchMonitoredHostsByExpiry(ExpiryFilter(value)).isEmpty());
            QCOMPARE(manager().countMonitoredHostsByExpiry(ExpiryFilter(value)), 0);
        }
    }

    // Another connection holds the write lock through BEGIN IMMEDIATE, so the removal's save hits
    // the lock. The removal stays pending and is already reflected in fetches, while the file
    // still holds the row.
    void aFailedSaveIsLoggedAndWrittenByTheNextGoodOne()
    {
        const CheckedHost host = addHost(u"a.example"_qs, true, false);
        m_store->failFastOnLocks();
        {
            SqlFile blocker(m_store->storePath());
            QVERIFY(blocker.exec(u"BEGIN IMMEDIATE"_qs));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^error : .*locked"_qs));
            manager().removeFromHistory(host);
            QVERIFY(manager().fetchCheckedHosts().isEmpty()); // pending, and already seen
            QCOMPARE(blocker.value(u"SELECT COUNT(*) FROM CheckedHost"_qs).toInt(), 1);
            QVERIFY(blocker.exec(u"ROLLBACK"_qs));
        }
        // After the lock is released, any save writes the pending removal, even one that changes
        // nothing itself.
        manager().markHostsChecked({}); // saves, though it changes nothing itself
        m_store->restart();
        QVERIFY(manager().fetchHostsNamed(u"a.example"_qs).isEmpty());
    }

    // A new host whose save meets the lock is logged with the store file's path. It remains
    // pending, counted as 1, and a later saveChanges writes it.
    void aNewHostThatCannotBeSavedIsLoggedAndKeptPending()
    {
        m_store->failFastOnLocks();
        {
            SqlFile blocker(m_store->storePath());
            QVERIFY(blocker.exec(u"BEGIN IMMEDIATE"_qs));
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(
                    u"^Could not save\\. .*locked.*, \\{.*storeFile = .*HostData\\.sqlite.*\\}$"_qs));
            manager().saveCheck(
                u"new.example"_qs, serviceDate(m_store->now), m_store->now, true, true, false);
            QVERIFY(blocker.exec(u"ROLLBACK"_qs));
        }
        QCOMPARE(manager().checkedHostCount(), 1);
        QVERIFY(manager().saveChanges());
        m_store->restart();
        QCOMPARE(hostNames(manager().fetchCheckedHosts()), QStringList { u"new.example"_qs });
    }

    // Restarting first, then overwriting the file with 8192 'x' bytes makes the next open fail.
    // That failure logs a critical error and requests one EXIT_FAILURE stop, which is cleared so
    // cleanup passes.
    void anUnreadableStoreReadsAsEmpty()
    {
        m_store->restart();
        QFile garbage(m_store->storePath());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(8192, 'x'));
        garbage.close();

        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Unresolved error "_qs));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^error executing fetch request: "_qs));
        QVERIFY(manager().fetchCheckedHosts().isEmpty());
        QCOMPARE(m_store->stops, QList<int> { EXIT_FAILURE });
        m_store->stops.clear();

        // Each of the four calls below logs this warning once, because the store stays unopened.
        const QRegularExpression fetchError(u"^error executing fetch request: The store is not open"_qs);
        for (int i = 0; i < 4; ++i)
            QTest::ignoreMessage(QtWarningMsg, fetchError);
        QVERIFY(!manager().isHostMonitored(u"a.example"_qs));
        QCOMPARE(manager().monitoredHostCount(), 0);
        QVERIFY(manager().monitoredHostAt(0).isNull());
        manager().purgeUnlistedHosts(); // deletes nothing, and its save has nothing to write
        // Nothing was written, so the file still holds exactly the garbage bytes.
        QCOMPARE(fileBytes(m_store->storePath()), QByteArray(8192, 'x'));
    }

    // Row 1 is one past the end of a one-row history, and -1 is before the start. Each logs a
    // warning and leaves no pending change.
    void anIndexOutsideTheListChangesNothing()
    {
        addHost(u"a.example"_qs, true, true);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"No history row"_qs));
        manager().removeCheckedHost(1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"No monitoring list row"_qs));
        manager().removeMonitoredHost(-1);
        QVERIFY(!m_store->delegate().persistentContainer().hasChanges());
        QVERIFY(stored(u"a.example"_qs).isChecked() && stored(u"a.example"_qs).isMonitoring());
    }

    // The held object stays reachable after its record is deleted. Setting values on it and saving
    // must not recreate the host.
    void aLateWriteToADeletedHostDoesNotBringItBack()
    {
        addHost(u"a.example"_qs, false, true);
        CheckedHost held = manager().fetchMonitoredHosts().value(0);
        manager().removeMonitoredHost(0);
        QVERIFY(held.isDeleted());

        held.setIssuer(u"answer that came late"_qs);
        held.setLastChecked(m_store->now);
        QVERIFY(manager().saveChanges());
        m_store->restart();
        QVERIFY(manager().fetchHostsNamed(u"a.example"_qs).isEmpty());
    }
};

KESTRAVE_TEST_MAIN(TestSavedHostManager)
#include "tst_savedhostmanager.moc"
