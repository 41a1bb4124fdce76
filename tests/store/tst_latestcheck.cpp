/*
 * Tests LatestCheckStore, which keeps each host's latest check outcome in the HostStore's file:
 * keep takes a batch of outcomes, each a host, a time and an optional refusal reason, and returns
 * only the hosts whose answering state changed. latestCheck and unansweredHosts read back what was
 * kept. A fresh LatestCheckStore is made over the same HostStore for each call, and two stores on
 * one file are used as two processes. Adding the outcome table to a file from the first schema
 * must leave that file's version and records' table as they were.
 */
#include <store/HostStore.h>
#include <store/LatestCheck.h>
#include <tests/support/SqlFile.h>
#include <tests/support/TestMain.h>

#include <QDir>
#include <QStandardPaths>

namespace {

QDateTime at(qint64 seconds)
{
    // A fixed base plus an offset in seconds, in UTC; at(2) is 1'700'000'002.
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds, Qt::UTC);
}

// The layout of the records' table as the first schema made it, which builds before the
// outcome table also check.
const QStringList firstSchema {
    u"CREATE TABLE \"CheckedHost\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"expires_on\" INTEGER, "
    "\"host_name\" TEXT, \"is_checked\" INTEGER NOT NULL, \"is_monitoring\" INTEGER NOT NULL, "
    "\"is_valid_certificate\" INTEGER NOT NULL, \"issued_on\" INTEGER, \"issuer\" TEXT, "
    "\"last_checked\" INTEGER) STRICT"_qs,
    u"PRAGMA user_version = 1"_qs,
};

// One "name type notnull" entry per column of CheckedHost, joined by ", ", so a layout can be
// compared as one text.
const QString recordsLayout = u"SELECT group_concat(name || ' ' || type || ' ' || \"notnull\", ', ') FROM "
                              "pragma_table_info('CheckedHost')"_qs;

// An outcome without a reason means the host answered.
CheckOutcomeEntry answered(const QString &host, qint64 seconds)
{
    return { host, at(seconds), std::nullopt };
}

CheckOutcomeEntry refused(const QString &host, qint64 seconds, const QString &reason)
{
    return { host, at(seconds), reason };
}

QStringList changeLines(const QList<AnsweringChange> &changes)
{
    QStringList lines;
    for (const AnsweringChange &change : changes)
        lines << (change.answering ? change.hostName + u" answers"_qs
                                   : change.hostName + u" stopped: "_qs + change.error);
    return lines;
}

} // namespace

class TestLatestCheck : public QObject
{
    Q_OBJECT

private:
    QString m_path;
    std::unique_ptr<HostStore> m_store;

    void open()
    {
        m_store = std::make_unique<HostStore>(m_path);
        const auto error = m_store->load();
        QVERIFY2(!error, qPrintable(error ? error->description : QString()));
    }

    // Each host is saved at once, so its record is in the file before outcomes for it are kept.
    void addHost(const QString &name)
    {
        HostValues values;
        values.hostName = name;
        values.expiresOn = at(86400);
        values.isMonitoring = true;
        QVERIFY(!m_store->insertHost(values).error);
        QVERIFY(!m_store->save());
    }

    QStringList keep(const QList<CheckOutcomeEntry> &outcomes)
    {
        // A new LatestCheckStore each time: what keep remembers must live in the file, not in the
        // object.
        const auto kept = LatestCheckStore(*m_store).keep(outcomes);
        if (kept.error)
            qWarning() << kept.error->description;
        return changeLines(kept.value);
    }

private Q_SLOTS:
    void init()
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // The folder is made here because the first test writes the file with SqlFile before any
        // store opens it.
        QVERIFY(QDir().mkpath(folder));
        m_path = folder + u"/latest.sqlite"_qs;
        m_store.reset();
        removeStoreFiles(m_path);
    }

    void aFileMadeBeforeTheTableKeepsItsRecordsAndGainsIt()
    {
        QString layoutBefore;
        {
            SqlFile raw(m_path);
            for (const QString &statement : firstSchema)
                QVERIFY(raw.exec(statement));
            QVERIFY(raw.exec(u"INSERT INTO CheckedHost (host_name, is_checked, is_monitoring, "
                             "is_valid_certificate) VALUES ('old.example', 1, 1, 1)"_qs));
            layoutBefore = raw.value(recordsLayout).toString();
        }
        open();
        // The record from before the outcome table is still read.
        QCOMPARE(m_store->count({ u"1"_qs, {}, u"id"_qs }).value, 1);
        QCOMPARE(keep({ refused(u"old.example"_qs, 10, u"Connection refused by the host."_qs) }),
            QStringList { u"old.example stopped: Connection refused by the host."_qs });
        // The store is closed before the file is checked raw.
        m_store.reset();

        // What a build from before the table checks when it opens the file: the version and
        // the records' table, which are as they were.
        SqlFile raw(m_path);
        QCOMPARE(raw.value(u"PRAGMA user_version"_qs).toInt(), 1);
        QCOMPARE(raw.value(recordsLayout).toString(), layoutBefore);
        QCOMPARE(
            raw.value(u"SELECT last_error FROM LatestCheck WHERE host_name = 'old.example'"_qs).toString(),
            u"Connection refused by the host."_qs);
    }

    void eachChangeOfAnsweringIsToldOnce()
    {
        open();
        addHost(u"a.example"_qs);
        addHost(u"b.example"_qs);
        LatestCheckStore checks(*m_store);

        // A first answer is not a change, so nothing is told.
        QCOMPARE(keep({ answered(u"a.example"_qs, 1), answered(u"b.example"_qs, 1) }), QStringList());
        QCOMPARE(keep({ refused(u"a.example"_qs, 2, u"Host did not answer in time."_qs) }),
            QStringList { u"a.example stopped: Host did not answer in time."_qs });
        // Still refused: no change is told, but the latest reason replaces the earlier one while
        // unansweredSince stays at 2 and answeredOn at 1.
        QCOMPARE(keep({ refused(u"a.example"_qs, 3, u"Connection refused by the host."_qs) }), QStringList());
        // Since the first check without a certificate, with the latest reason.
        const auto down = checks.latestCheck(u"a.example"_qs).value;
        QVERIFY(down && !down->isAnswering());
        QCOMPARE(*down->unansweredSince, at(2));
        QCOMPARE(*down->answeredOn, at(1));
        QCOMPARE(down->lastError, u"Connection refused by the host."_qs);
        QCOMPARE(checks.unansweredHosts().value.keys(), QStringList { u"a.example"_qs });

        // Answering again is a change; the next answer is not, but moves answeredOn to 5.
        QCOMPARE(keep({ answered(u"a.example"_qs, 4) }), QStringList { u"a.example answers"_qs });
        QCOMPARE(keep({ answered(u"a.example"_qs, 5) }), QStringList());
        QVERIFY(checks.unansweredHosts().value.isEmpty());
        QCOMPARE(*checks.latestCheck(u"a.example"_qs).value->answeredOn, at(5));
    }

    // With no earlier answer, the first refusal is still told as stopped.
    void aHostNeverCheckedBeforeThatGivesNoCertificateStopped()
    {
        open();
        addHost(u"never.example"_qs);
        QCOMPARE(keep({ refused(u"never.example"_qs, 1, u"Host name not found."_qs) }),
            QStringList { u"never.example stopped: Host name not found."_qs });
    }

    void twoProcessesTellAChangeOnceBetweenThem()
    {
        open();
        addHost(u"a.example"_qs);
        // A second HostStore on the same file stands in for another process.
        HostStore other(m_path);
        QVERIFY(!other.load());
        // The first store tells the change; the same outcome through the other store finds it
        // already kept and tells nothing.
        QCOMPARE(keep({ refused(u"a.example"_qs, 1, u"Connection refused by the host."_qs) }).size(), 1);
        QCOMPARE(LatestCheckStore(other)
                     .keep({ refused(u"a.example"_qs, 1, u"Connection refused by the host."_qs) })
                     .value.size(),
            0);
    }

    // gone.example has no host record, so its outcome is not kept and only kept.example is listed
    // as unanswered.
    void outcomesOfHostsWithoutARecordGo()
    {
        open();
        addHost(u"kept.example"_qs);
        keep({ refused(u"kept.example"_qs, 1, u"x"_qs), refused(u"gone.example"_qs, 1, u"y"_qs) });
        QCOMPARE(
            LatestCheckStore(*m_store).unansweredHosts().value.keys(), QStringList { u"kept.example"_qs });
    }
};

KESTRAVE_TEST_MAIN(TestLatestCheck)
#include "tst_latestcheck.moc"
