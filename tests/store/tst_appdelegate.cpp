/*
 * Tests the application delegate's ownership of the store: it opens the store file only on the
 * first read, saves pending changes at termination, and stops the app on a store it cannot use.
 * Each test builds a fresh StoreUnderTest in init and removes its files, so every case starts with
 * no store file. A second SqlFile connection holding BEGIN IMMEDIATE makes the delegate's saves
 * fail on demand. The exit codes the delegate asks for are read back from stops, and the last test
 * runs the store in a process of its own to see the real exit.
 */
#include <tests/store/StoreTestSupport.h>
#include <tests/support/SqlFile.h>
#include <tests/support/TestMain.h>

#include <QProcess>
#include <QStandardPaths>

namespace {

// The critical message logged when the store cannot go on: the anchored pattern needs the whole
// line to be "Unresolved error", some text, a comma and a part in braces.
const QRegularExpression unresolvedError(u"^Unresolved error .+, \\{.*\\}$"_qs);

} // namespace

class TestAppDelegate : public QObject
{
    Q_OBJECT

private:
    // Created anew in init and released in cleanup, so no delegate, connection or lock outlives a
    // test.
    std::unique_ptr<StoreUnderTest> m_store;

    QString storePath() const { return m_store->storePath(); }

    // Writes count hosts through the manager, named host-0.example upward, with service dates one
    // day apart from now; the first save opens the store file.
    void addHosts(int count)
    {
        for (int i = 0; i < count; ++i)
            m_store->manager().saveCheck(u"host-%1.example"_qs.arg(i), serviceDate(m_store->now.addDays(i)),
                m_store->now, true, true, false);
    }

    // Leaves the removal of the history's first row pending: the blocker holds the write lock
    // when its save runs.
    void removeFirstHostWhileLocked(SqlFile &blocker)
    {
        // The blocker's BEGIN IMMEDIATE takes the write lock before removeCheckedHost saves, so
        // that save fails with the ignored "error : " warning and the removal stays pending, as
        // hasChanges shows. The caller must roll the blocker back.
        m_store->failFastOnLocks();
        QVERIFY(blocker.exec(u"BEGIN IMMEDIATE"_qs));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^error : "_qs));
        m_store->manager().removeCheckedHost(0);
        QVERIFY(m_store->delegate().persistentContainer().hasChanges());
    }

    // A store file that this build cannot use, made the way each such file comes about.
    void makeUnusableStore(const QString &kind)
    {
        // "folder" puts a directory where the file should be; "other layout" gives a CheckedHost
        // table with other columns the version a real store has.
        if (kind == u"folder") {
            QVERIFY(QDir().mkpath(storePath()));
            return;
        }
        if (kind == u"not a database") {
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("host_name,issuer\na.example,Test CA\n").repeated(200));
            return;
        }
        if (kind == u"other layout") {
            SqlFile file(storePath());
            QVERIFY(file.exec(u"CREATE TABLE CheckedHost (name TEXT, checked INTEGER)"_qs));
            QVERIFY(file.exec(u"PRAGMA user_version = 1"_qs));
            return;
        }
        // "newer schema" and "damaged" start from a real store with enough rows to span many
        // 4096-byte blocks.
        addHosts(300);
        m_store->restart(); // closes the file
        if (kind == u"newer schema") {
            QVERIFY(SqlFile(storePath()).exec(u"PRAGMA user_version = 2"_qs));
            return;
        }
        QFile file(storePath()); // damaged: a page in the middle overwritten
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.size() > 4 * 4096);
        // Rounds the middle down to a block boundary: for a 40960-byte file, 20480 / 4096 * 4096 =
        // 20480, so the fifth of ten blocks is overwritten.
        file.seek(file.size() / 2 / 4096 * 4096);
        file.write(QByteArray(4096, char(0xa5)));
    }

private Q_SLOTS:
    // The store's path comes from the new StoreUnderTest, so its files are removed only after it
    // exists.
    void init()
    {
        m_store = std::make_unique<StoreUnderTest>();
        removeStoreFiles(m_store->storePath());
    }

    void cleanup() { m_store.reset(); }

    void launchingDoesNotOpenTheStore()
    {
        QVERIFY(m_store->delegate().applicationDidFinishLaunching());
        QVERIFY(!m_store->delegate().hasPersistentContainer());
        QVERIFY(!QFileInfo::exists(storePath()));
    }

    // Also checks that the store is in WAL mode at version 1 and that each call hands out the same
    // container.
    void theFirstReadOpensTheStoreFile()
    {
        QCOMPARE(m_store->manager().checkedHostCount(), 0);
        QVERIFY(m_store->delegate().hasPersistentContainer());
        QCOMPARE(QFileInfo(storePath()).fileName(), u"HostData.sqlite"_qs);
        QCOMPARE(QFileInfo(storePath()).absolutePath(),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        SqlFile file(storePath());
        QCOMPARE(file.value(u"PRAGMA journal_mode"_qs).toString(), u"wal"_qs);
        QCOMPARE(file.value(u"PRAGMA user_version"_qs).toInt(), 1);
        QCOMPARE(&m_store->delegate().persistentContainer(), &m_store->delegate().persistentContainer());
    }

    void anotherComponentsTableInTheFileIsKept()
    {
        // The notification centre may make its table before the store is first opened.
        QVERIFY(QDir().mkpath(QFileInfo(storePath()).absolutePath()));
        {
            SqlFile neighbour(storePath());
            QVERIFY(neighbour.exec(u"CREATE TABLE IF NOT EXISTS Pending (identifier TEXT)"_qs));
            QVERIFY(neighbour.exec(u"INSERT INTO Pending VALUES ('a.example')"_qs));
        }
        // This first write opens the store over the neighbour's table, which must survive it; the
        // second insert shows the neighbour can still write to the file afterwards.
        addHosts(1);
        {
            SqlFile neighbour(storePath());
            QVERIFY(neighbour.exec(u"INSERT INTO Pending VALUES ('b.example')"_qs));
        }
        m_store->restart();
        QCOMPARE(m_store->manager().checkedHostCount(), 1);
        QCOMPARE(m_store->stops, QList<int>());
        QCOMPARE(SqlFile(storePath()).value(u"SELECT COUNT(*) FROM Pending"_qs).toInt(), 2);
    }

    // The delegate only saves if something is pending: with the lock held, any save attempt would
    // have failed and recorded a stop.
    void terminatingWithNothingPendingWritesNothing()
    {
        addHosts(1);
        m_store->failFastOnLocks();
        SqlFile blocker(storePath());
        QVERIFY(blocker.exec(u"BEGIN IMMEDIATE"_qs)); // any save would fail now
        m_store->delegate().applicationWillTerminate();
        QCOMPARE(m_store->stops, QList<int>());
        QVERIFY(blocker.exec(u"ROLLBACK"_qs));
    }

    // Once the blocker rolls back, the removal left pending saves at termination, so one of the
    // two hosts remains after a restart.
    void terminatingSavesWhatAFailedSaveLeftPending()
    {
        addHosts(2);
        {
            SqlFile blocker(storePath());
            removeFirstHostWhileLocked(blocker);
            QVERIFY(blocker.exec(u"ROLLBACK"_qs));
        }
        m_store->delegate().applicationWillTerminate();
        QCOMPARE(m_store->stops, QList<int>());
        m_store->restart();
        QCOMPARE(m_store->manager().checkedHostCount(), 1);
    }

    // The blocker still holds the lock at termination, so the save fails, the critical message is
    // logged and EXIT_FAILURE is recorded.
    void aFailedSaveAtTerminationStopsTheApp()
    {
        addHosts(1);
        SqlFile blocker(storePath());
        removeFirstHostWhileLocked(blocker);
        QTest::ignoreMessage(QtCriticalMsg, unresolvedError);
        m_store->delegate().applicationWillTerminate();
        QCOMPARE(m_store->stops, QList<int> { EXIT_FAILURE });
        QVERIFY(blocker.exec(u"ROLLBACK"_qs));
    }

    void anUnusableStoreStopsTheAppAndStaysAsItWas_data()
    {
        QTest::addColumn<QString>("kind");
        for (const QString &kind :
            { u"not a database"_qs, u"damaged"_qs, u"newer schema"_qs, u"other layout"_qs, u"folder"_qs })
            QTest::addRow("%s", qPrintable(kind)) << kind;
    }

    // For every kind, the first read yields no hosts, records a stop and leaves the file's bytes,
    // or the folder, untouched.
    void anUnusableStoreStopsTheAppAndStaysAsItWas()
    {
        QFETCH(QString, kind);
        makeUnusableStore(kind);
        const QByteArray before = fileBytes(storePath());

        QTest::ignoreMessage(QtCriticalMsg, unresolvedError);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^error executing fetch request: "_qs));
        QCOMPARE(m_store->manager().checkedHostCount(), 0);
        QCOMPARE(m_store->stops, QList<int> { EXIT_FAILURE });
        QCOMPARE(fileBytes(storePath()), before);
        QCOMPARE(QFileInfo(storePath()).isDir(), kind == u"folder");
    }

    // Runs storeprocess open under this test's application name, so it finds the same unusable
    // file; nothing on standard output means the open never reached "opened" before the process
    // exited with EXIT_FAILURE.
    void theDefaultStopEndsTheProcessWithAFailure()
    {
        makeUnusableStore(u"not a database"_qs);
        const QByteArray before = fileBytes(storePath());
        QProcess app;
        app.start(QStringLiteral(STORE_PROCESS_PATH), { u"open"_qs, QCoreApplication::applicationName() });
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), EXIT_FAILURE);
        QVERIFY(app.readAllStandardOutput().isEmpty());
        QVERIFY(app.readAllStandardError().contains("Unresolved error "));
        QCOMPARE(fileBytes(storePath()), before);
    }
};

KESTRAVE_TEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
