/*
 * Tests HostStore on its own file: inserts, changes and deletions stay pending until save writes
 * them, while fetch, count and hostAt already answer with the pending state merged in. Each test
 * starts from a new hosts.sqlite in the app data folder, and reopen closes and loads the store
 * afresh to prove what was saved. A separate SqlFile connection reads and alters the file
 * directly, showing what was actually written and simulating other writers. HostQuery holds a
 * condition, values bound to its placeholders, and an ordering.
 */
#include <store/HostStore.h>
#include <tests/support/SqlFile.h>
#include <tests/support/TestMain.h>

#include <QStandardPaths>

namespace {

QDateTime at(qint64 seconds)
{
    // A fixed base plus an offset in seconds, in UTC; at(5) is 1'700'000'005 seconds since the
    // epoch.
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds, Qt::UTC);
}

// The monitoring list's shape, in either direction.
HostQuery monitoredByExpiry(bool ascending = true)
{
    // The id tiebreak runs in the same direction as the expiry, so equal expiries keep a stable
    // order either way.
    return { u"is_monitoring = ?"_qs, { true },
        ascending ? u"expires_on ASC, id ASC"_qs : u"expires_on DESC, id DESC"_qs };
}

// "1" as the condition matches every row; ordering by id gives the order the rows were stored in.
const HostQuery everyHost { u"1"_qs, {}, u"id"_qs };

// Only name, expiry and monitoring are set; a missing expiry becomes an absent value, not a time.
HostValues host(const QString &name, std::optional<qint64> expirySeconds, bool monitoring = true)
{
    HostValues values;
    values.hostName = name;
    values.expiresOn = expirySeconds ? std::optional(at(*expirySeconds)) : std::nullopt;
    values.isMonitoring = monitoring;
    return values;
}

QStringList names(const QList<CheckedHost> &hosts)
{
    QStringList result;
    for (const CheckedHost &host : hosts)
        result << host.hostName();
    return result;
}

} // namespace

class TestHostStore : public QObject
{
    Q_OBJECT

private:
    QString m_path;
    std::unique_ptr<HostStore> m_store;

    HostStore &store() { return *m_store; }

    // The old store is released before the new one opens, so only one HostStore has the file at a
    // time. The short busy timeout lets a save blocked by another writer return its error quickly.
    void reopen()
    {
        m_store.reset();
        m_store = std::make_unique<HostStore>(m_path);
        const auto error = m_store->load();
        QVERIFY2(!error, qPrintable(error ? error->description : QString()));
        m_store->setBusyTimeout(50);
    }

    // A failed insert only warns and returns whatever handle the store gave back, so the test's
    // own checks decide.
    CheckedHost insert(const HostValues &values)
    {
        auto inserted = store().insertHost(values);
        if (inserted.error)
            qWarning() << inserted.error->description;
        return inserted.value;
    }

    CheckedHost insert(const QString &name, std::optional<qint64> expirySeconds, bool monitoring = true)
    {
        return insert(host(name, expirySeconds, monitoring));
    }

    void save()
    {
        const auto error = store().save();
        QVERIFY2(!error, qPrintable(error ? error->description : QString()));
    }

    QList<CheckedHost> fetched(const HostQuery &query)
    {
        const auto result = store().fetch(query);
        if (result.error)
            qWarning() << result.error->description;
        return result.value;
    }

    // Reads through its own connection, so only saved rows count. quote() renders an empty text as
    // '' and NULL as NULL, so the two stay apart. The column is pasted into the SQL, so only
    // column names may be passed.
    QString storedNames(const QString &column = u"host_name"_qs)
    {
        return SqlFile(m_path)
            .value(
                u"SELECT group_concat(quote(%1), ',') FROM (SELECT %1 FROM CheckedHost ORDER BY id)"_qs.arg(
                    column))
            .toString();
    }

    static void addSortDirections()
    {
        QTest::addColumn<bool>("ascending");
        QTest::addRow("ascending") << true;
        QTest::addRow("descending") << false;
    }

    // count() and hostAt() must tell the same list as fetch(), pending changes or not.
    void verifyReadsAgree(const HostQuery &query, const QStringList &expected)
    {
        const QList<CheckedHost> all = fetched(query);
        QCOMPARE(names(all), expected);
        QCOMPARE(store().count(query).value, all.size());
        for (qsizetype i = 0; i < all.size(); ++i)
            QVERIFY2(store().hostAt(query, i).value == all.at(i), qPrintable(QString::number(i)));
        QVERIFY(store().hostAt(query, all.size()).value.isNull());
        QVERIFY(store().hostAt(query, -1).value.isNull());
    }

private Q_SLOTS:
    void init()
    {
        // Reset before the files are removed so no connection holds them open.
        m_path = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                     .filePath(u"hosts.sqlite"_qs);
        m_store.reset();
        removeStoreFiles(m_path);
        reopen();
    }

    void cleanupTestCase() { m_store.reset(); }

    void valuesSurviveAReopenWithAbsentValuesAsNull()
    {
        // 1'700'000'000'123 ms: the milliseconds show that the fraction survives the round trip.
        const QDateTime instant = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
        HostValues full;
        full.hostName = u"full"_qs;
        full.expiresOn = instant.toOffsetFromUtc(3600); // an instant, whatever its zone
        full.isChecked = true;
        full.isMonitoring = true;
        full.isValidCertificate = true;
        full.issuedOn = instant.addDays(-1);
        full.issuer = u"Test CA"_qs;
        full.lastChecked = instant.addSecs(-5);
        insert(full);
        HostValues empty;
        // Booleans left unset read back false and optional values left unset read back absent.
        empty.hostName = u""_qs;
        empty.lastChecked = QDateTime(); // invalid: absent
        insert(empty);
        save();
        reopen();

        // Ordering by name puts the empty name first.
        const auto all = fetched({ u"1"_qs, {}, u"host_name"_qs });
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.at(0).hostName(), u""_qs);
        QVERIFY(!all.at(0).hostName().isNull()); // the empty text is not absent
        QVERIFY(!all.at(0).isChecked() && !all.at(0).isMonitoring() && !all.at(0).isValidCertificate());
        QCOMPARE(all.at(0).issuer(), std::nullopt);
        QCOMPARE(all.at(0).expiresOn(), std::nullopt);
        QCOMPARE(all.at(0).issuedOn(), std::nullopt);
        QCOMPARE(all.at(0).lastChecked(), std::nullopt);
        const CheckedHost &stored = all.at(1);
        QVERIFY(stored.isChecked() && stored.isMonitoring() && stored.isValidCertificate());
        QCOMPARE(stored.expiresOn(), instant);
        QCOMPARE(stored.expiresOn()->timeSpec(), Qt::UTC);
        QCOMPARE(stored.issuedOn(), instant.addDays(-1));
        QCOMPARE(stored.issuer(), u"Test CA"_qs);
        QCOMPARE(stored.lastChecked(), instant.addSecs(-5));

        SqlFile raw(m_path);
        QCOMPARE(raw.value(u"SELECT COUNT(*) FROM CheckedHost WHERE expires_on IS NULL AND issuer IS NULL "
                           "AND last_checked IS NULL AND host_name = ''"_qs)
                     .toInt(),
            1);
        // Times are stored as milliseconds since the epoch, whatever offset they were given with.
        QCOMPARE(raw.value(u"SELECT expires_on FROM CheckedHost WHERE host_name = 'full'"_qs).toLongLong(),
            instant.toMSecsSinceEpoch());
    }

    void anEmptyTextStaysAnEmptyText()
    {
        // Qt writes a null QString as NULL; an empty text must stay one, also when it is written
        // again because another value of the record changed.
        HostValues nullTexts = host(QString(), 1);
        // A present but null text is stored as '', just like an empty one; only an absent optional
        // value becomes NULL.
        nullTexts.issuer = QString();
        insert(nullTexts);
        HostValues emptyTexts = host(u""_qs, 2);
        emptyTexts.issuer = u""_qs;
        insert(emptyTexts);
        save();
        QCOMPARE(storedNames(), u"'',''"_qs);
        QCOMPARE(storedNames(u"issuer"_qs), u"'',''"_qs);
        reopen();
        // The loop copies each handle, but the copies are the store's records, so the changes made
        // through them are saved.
        for (CheckedHost stored : fetched(monitoredByExpiry())) {
            QVERIFY(!stored.hostName().isNull());
            stored.setExpiresOn(at(3));
            stored.setIssuer(QString());
        }
        save();
        QCOMPARE(storedNames(), u"'',''"_qs);
        QCOMPARE(storedNames(u"issuer"_qs), u"'',''"_qs);
    }

    void readsIncludePendingChanges_data() { addSortDirections(); }

    void readsIncludePendingChanges()
    {
        QFETCH(bool, ascending);
        insert(u"a"_qs, 10);
        CheckedHost b = insert(u"b"_qs, 20);
        CheckedHost c = insert(u"c"_qs, 30);
        CheckedHost d = insert(u"d"_qs, 40);
        save();
        const QStringList stored { u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs };
        verifyReadsAgree(monitoredByExpiry(ascending),
            ascending ? stored : QStringList { u"d"_qs, u"c"_qs, u"b"_qs, u"a"_qs });

        // After these changes: c moves to 5, ahead of a at 10, e joins at 15, b and f no longer
        // match and d is gone, giving c, a, e while the file still holds the four saved rows.
        b.setMonitoring(false); // no longer matches
        c.setExpiresOn(at(5)); // moves
        store().deleteHost(d);
        insert(u"e"_qs, 15);
        insert(u"f"_qs, 99, false); // does not match
        QVERIFY(store().hasChanges());
        const QStringList pending { u"c"_qs, u"a"_qs, u"e"_qs };
        verifyReadsAgree(
            monitoredByExpiry(ascending), ascending ? pending : QStringList { u"e"_qs, u"a"_qs, u"c"_qs });
        QCOMPARE(SqlFile(m_path).value(u"SELECT COUNT(*) FROM CheckedHost"_qs).toInt(), 4);

        save();
        QVERIFY(!store().hasChanges());
        verifyReadsAgree(
            monitoredByExpiry(ascending), ascending ? pending : QStringList { u"e"_qs, u"a"_qs, u"c"_qs });
        // Saving writes every row, matching or not, and removes d.
        QCOMPARE(storedNames(), u"'a','b','c','e','f'"_qs);
    }

    // The unsaved third record has no id yet but sorts as the newest of the tie.
    void tiesKeepTheStoreOrderBeforeAndAfterSaving()
    {
        insert(u"first"_qs, 10);
        insert(u"second"_qs, 10);
        save();
        insert(u"third"_qs, 10);
        // Ties run by identity in the sort's direction; an unsaved record is the newest.
        verifyReadsAgree(monitoredByExpiry(true), { u"first"_qs, u"second"_qs, u"third"_qs });
        verifyReadsAgree(monitoredByExpiry(false), { u"third"_qs, u"second"_qs, u"first"_qs });
        save();
        verifyReadsAgree(monitoredByExpiry(true), { u"first"_qs, u"second"_qs, u"third"_qs });
        verifyReadsAgree(monitoredByExpiry(false), { u"third"_qs, u"second"_qs, u"first"_qs });
    }

    void positionsWalkTheListInEveryDirection_data() { addSortDirections(); }

    void positionsWalkTheListInEveryDirection()
    {
        QFETCH(bool, ascending);
        // Ties, and absent sort values that sort before all others, over several pages.
        for (int i = 0; i < 300; ++i)
            insert(u"n%1"_qs.arg(i), i % 7 == 0 ? std::nullopt : std::optional<qint64>((i * 37) % 50));
        save();
        const HostQuery query = monitoredByExpiry(ascending);
        const QList<CheckedHost> all = fetched(query);
        QCOMPARE(all.size(), 300);

        QList<qsizetype> positions;
        for (qsizetype i = 0; i < all.size(); ++i)
            positions << i; // forward, one by one
        for (qsizetype i = all.size() - 1; i >= 0; --i)
            positions << i; // backward
        // Jumps both ways, repeats 17, and reads 128, 127, 129 in that order, so a read may go
        // back or forward from the last one.
        positions << 3 << 290 << 17 << 17 << 299 << 0 << 128 << 127 << 129;
        for (const qsizetype position : std::as_const(positions))
            QVERIFY2(store().hostAt(query, position).value == all.at(position),
                qPrintable(QString::number(position)));
        QVERIFY(store().hostAt(query, 300).value.isNull());

        // A save moves the list under a kept page; positions are read afresh.
        store().deleteHost(all.at(0));
        save();
        // With the first row deleted, every later host moves up one: position 0 is the old second
        // host and 298 the old last.
        QVERIFY(store().hostAt(query, 0).value == all.at(1));
        QVERIFY(store().hostAt(query, 298).value == all.at(299));
    }

    void positionsFollowAnotherConnectionsCommit()
    {
        insert(u"a"_qs, 10);
        insert(u"b"_qs, 20);
        save();
        QCOMPARE(store().hostAt(monitoredByExpiry(), 0).value.hostName(), u"a"_qs);
        // The raw connection commits its own deletion; the store's positions must see it without
        // being told.
        QVERIFY(SqlFile(m_path).exec(u"DELETE FROM CheckedHost WHERE host_name = 'a'"_qs));
        QCOMPARE(store().hostAt(monitoredByExpiry(), 0).value.hostName(), u"b"_qs);
        QVERIFY(store().hostAt(monitoredByExpiry(), 1).value.isNull());
    }

    // Every fetch and position read hand back the same record object, so a change through one
    // handle shows through every other.
    void aRecordIsOneObjectInEveryResult()
    {
        CheckedHost inserted = insert(u"shared"_qs, 1);
        QVERIFY(fetched(monitoredByExpiry()).value(0) == inserted); // pending
        save();
        QVERIFY(fetched(monitoredByExpiry()).value(0) == inserted); // saved
        CheckedHost first = fetched(monitoredByExpiry()).value(0);
        CheckedHost second = store().hostAt(monitoredByExpiry(), 0).value;
        QVERIFY(first == second);
        first.setHostName(u"renamed"_qs);
        QCOMPARE(second.hostName(), u"renamed"_qs);
        QCOMPARE(inserted.hostName(), u"renamed"_qs);
    }

    void aFailedSaveWritesNothingAndKeepsEverythingPending()
    {
        insert(u"kept"_qs, 1);
        CheckedHost changed = insert(u"changed"_qs, 2);
        CheckedHost removed = insert(u"removed"_qs, 3);
        save();
        SqlFile raw(m_path);
        // Refuses updates only, so that the deletion before it has already run when it fails.
        QVERIFY(raw.exec(
            u"CREATE TRIGGER refuse BEFORE UPDATE ON CheckedHost BEGIN SELECT RAISE(ABORT, 'refused'); END"_qs));

        insert(u"added"_qs, 4);
        changed.setHostName(u"changed again"_qs);
        store().deleteHost(removed);
        // The save runs the deletion of "removed" and then fails on the update; the file keeps all
        // three old rows, so nothing from the failed save was written.
        const auto error = store().save();
        QVERIFY(error);
        QVERIFY2(error->description.contains(u"refused"_qs), qPrintable(error->description));
        // The error carries the store file's path in its user info.
        QVERIFY(!error->userInfo.value(u"storeFile"_qs).toString().isEmpty());
        QCOMPARE(storedNames(), u"'kept','changed','removed'"_qs);
        QVERIFY(store().hasChanges());
        verifyReadsAgree(monitoredByExpiry(), { u"kept"_qs, u"changed again"_qs, u"added"_qs });

        QVERIFY(raw.exec(u"DROP TRIGGER refuse"_qs));
        save();
        QVERIFY(!store().hasChanges());
        QCOMPARE(storedNames(), u"'kept','changed again','added'"_qs);
    }

    // The raw connection's BEGIN IMMEDIATE holds the write lock, so the save fails with SQLite's
    // busy code, given as text in the user info, and the insertion stays pending until the lock is
    // released.
    void aSaveBlockedByAnotherWriterFailsAndWritesLater()
    {
        insert(u"waiting"_qs, 1);
        {
            SqlFile raw(m_path);
            QVERIFY(raw.exec(u"BEGIN IMMEDIATE"_qs));
            const auto error = store().save();
            QVERIFY(error);
            QVERIFY2(error->description.contains(u"locked"_qs), qPrintable(error->description));
            QCOMPARE(error->userInfo.value(u"sqliteErrorCode"_qs).toString(), u"5"_qs);
            // Reads go on while the other writer holds the lock, pending changes included.
            verifyReadsAgree(monitoredByExpiry(), { u"waiting"_qs });
            QVERIFY(raw.exec(u"ROLLBACK"_qs));
        }
        QVERIFY(store().hasChanges());
        save();
        reopen();
        verifyReadsAgree(monitoredByExpiry(), { u"waiting"_qs });
    }

    // A deleted record ignores its setters, before and after the deletion is saved, and leaves
    // nothing pending.
    void aDeletedRecordTakesNoMoreWrites()
    {
        CheckedHost stored = insert(u"stored"_qs, 1);
        save();
        store().deleteHost(stored);
        QVERIFY(stored.isDeleted());
        stored.setHostName(u"late write"_qs);
        QCOMPARE(stored.hostName(), u"stored"_qs);
        save();
        stored.setHostName(u"later write"_qs);
        QVERIFY(!store().hasChanges());
        QVERIFY(stored.isDeleted());
        verifyReadsAgree(monitoredByExpiry(), {});

        // Deleted before its insertion was saved: nothing reaches the store.
        CheckedHost never = insert(u"never"_qs, 2);
        store().deleteHost(never);
        QVERIFY(never.isDeleted());
        QVERIFY(!store().hasChanges());
        QCOMPARE(SqlFile(m_path).value(u"SELECT COUNT(*) FROM CheckedHost"_qs).toInt(), 0);
    }

    void aChangeToARecordRemovedBehindTheStoreDoesNotReviveIt_data()
    {
        // In order: 'r' another connection removes the row, 'c' the record changes.
        QTest::addColumn<QString>("steps");
        QTest::addRow("removed, then changed") << u"rc"_qs;
        QTest::addRow("changed, then removed before the save") << u"cr"_qs;
        QTest::addRow("changed, removed, changed again") << u"crc"_qs;
    }

    void aChangeToARecordRemovedBehindTheStoreDoesNotReviveIt()
    {
        QFETCH(QString, steps);
        CheckedHost stored = insert(u"stored"_qs, 1);
        save();
        for (qsizetype i = 0; i < steps.size(); ++i) {
            if (steps.at(i) == u'r')
                QVERIFY(SqlFile(m_path).exec(u"DELETE FROM CheckedHost"_qs));
            else
                stored.setIssuer(u"answer %1 arrived late"_qs.arg(i));
        }
        // Whatever the order, the save leaves the record deleted and the table empty rather than
        // writing the changed record back.
        save();
        QVERIFY(stored.isDeleted());
        QVERIFY(!store().hasChanges());
        QCOMPARE(SqlFile(m_path).value(u"SELECT COUNT(*) FROM CheckedHost"_qs).toInt(), 0);
    }

    void newRecordsAreNumberedInTheOrderTheyWereMade()
    {
        insert(u"stored"_qs, 1);
        save();
        const CheckedHost a = insert(u"a"_qs, 1);
        const CheckedHost b = insert(u"b"_qs, 1);
        save();
        // Ids follow the saved row: stored got 1, then a and b got 2 and 3 in the order they were
        // inserted.
        QCOMPARE(
            SqlFile(m_path)
                .value(
                    u"SELECT group_concat(id || host_name) FROM (SELECT * FROM CheckedHost ORDER BY id)"_qs)
                .toString(),
            u"1stored,2a,3b"_qs);
        // The handles now stand for the saved rows.
        QVERIFY(fetched(everyHost).value(1) == a);
        QVERIFY(fetched(everyHost).value(2) == b);
    }

    void valuesNeverChangeTheStatement()
    {
        // Quote, semicolon, comment marker, double quote, %@ and a placeholder, all in one value.
        const QString hostile = u"x'); DROP TABLE CheckedHost; -- \" %@ ?"_qs;
        insert(hostile, 1);
        insert(u"x"_qs, 2);
        save();
        // The value is bound to the placeholder, so it matches literally, and the table and both
        // rows remain.
        const auto found = fetched({ u"host_name = ?"_qs, { hostile }, u"id"_qs });
        QCOMPARE(names(found), QStringList { hostile });
        QCOMPARE(store().count(everyHost).value, 2);
    }

    void aQueryTheTableCannotAnswerFails()
    {
        // An unknown column in the condition or the ordering makes each read return an error;
        // afterwards an ordinary query still runs.
        const HostQuery unknownColumn { u"colour = ?"_qs, { 1 }, u"id"_qs };
        QVERIFY(store().fetch(unknownColumn).error);
        QVERIFY(store().count(unknownColumn).error);
        QVERIFY(store().hostAt({ u"1"_qs, {}, u"colour"_qs }, 0).error);
        QVERIFY(store().fetch(everyHost).value.isEmpty());
    }

    // The store adds its table, version 1 and WAL mode to a file that already holds another table,
    // and leaves that table in place.
    void aFileWithoutTheTableGetsItAndKeepsOtherTables()
    {
        m_store.reset();
        removeStoreFiles(m_path);
        QVERIFY(SqlFile(m_path).exec(u"CREATE TABLE Neighbour (x)"_qs));
        reopen();
        insert(u"new"_qs, 1);
        save();

        SqlFile raw(m_path);
        QCOMPARE(raw.value(u"PRAGMA user_version"_qs).toInt(), 1);
        QCOMPARE(raw.value(u"PRAGMA journal_mode"_qs).toString(), u"wal"_qs);
        QCOMPARE(raw.value(u"SELECT COUNT(*) FROM sqlite_schema WHERE name = 'Neighbour'"_qs).toInt(), 1);
        QCOMPARE(raw.value(u"SELECT host_name FROM CheckedHost"_qs).toString(), u"new"_qs);
    }

    void aFailedSchemaLeavesTheFileAsItWas()
    {
        m_store.reset();
        removeStoreFiles(m_path);
        {
            // Another component already uses one of the store's index names.
            SqlFile raw(m_path);
            QVERIFY(raw.exec(u"CREATE TABLE Neighbour (x)"_qs));
            // This index name clashes with the store's own, so creating the schema fails partway.
            QVERIFY(raw.exec(u"CREATE INDEX CheckedHost_lists ON Neighbour (x)"_qs));
        }
        HostStore failing(m_path);
        // load returns an error, the store reports itself not loaded, and reads and inserts fail
        // without leaving anything pending.
        QVERIFY(failing.load());
        QVERIFY(!failing.isLoaded());
        QVERIFY(failing.fetch(everyHost).error);
        QVERIFY(failing.insertHost(host(u"a"_qs, 1)).error);
        QVERIFY(!failing.hasChanges());

        SqlFile raw(m_path);
        // Version 0 and one CheckedHost-named object, the neighbour's index, show the schema's
        // changes were all undone.
        QCOMPARE(raw.value(u"PRAGMA user_version"_qs).toInt(), 0);
        QCOMPARE(
            raw.value(u"SELECT COUNT(*) FROM sqlite_schema WHERE name LIKE 'CheckedHost%'"_qs).toInt(), 1);
    }
};

KESTRAVE_TEST_MAIN(TestHostStore)
#include "tst_hoststore.moc"
