/*
 * Runs the history and monitoring listings of the command line against a store whose files are
 * removed before each test, so no test sees another's hosts. Each test first records checks
 * through the harness, with the answer for each host set beforehand, and then reads the listings
 * both as text and as JSON.
 */
#include <tests/app/CommandLineTestSupport.h>
#include <tests/support/SqlFile.h>
#include <tests/support/TestMain.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

class TestCommandLineLists : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CommandLineHarness> m_harness;

    // Sets the harness's answer for the host, then runs check. A wrong exit code is recorded as a
    // failure, but QCOMPARE returns only from this helper, so the calling test goes on.
    void check(const QString &host)
    {
        m_harness->answer(host, answerFor(host));
        QCOMPARE(m_harness->run({ u"check"_qs, host }).exitCode, 0);
    }

private Q_SLOTS:
    void init()
    {
        // The files are removed before the harness is made, so each test starts with no store at
        // all. emptyListsSaySo relies on this to show that reading creates no file.
        removeStoreFiles(CommandLineHarness::storePath());
        m_harness = std::make_unique<CommandLineHarness>();
    }

    void cleanup() { m_harness.reset(); }

    void emptyListsSaySo()
    {
        const CommandRun history = m_harness->run({ u"history"_qs });
        QCOMPARE(history.exitCode, 0);
        QCOMPARE(history.out, u"No hosts checked yet.\n"_qs);
        const CommandRun monitoring = m_harness->run({ u"monitoring"_qs, u"--json"_qs });
        QCOMPARE(monitoring.exitCode, 0);
        QCOMPARE(QJsonDocument::fromJson(monitoring.out.toUtf8()).array(), QJsonArray());
        // Reading makes no store: nothing was written.
        QVERIFY(!QFileInfo::exists(CommandLineHarness::storePath()));
    }

    void historyListsTheMostRecentCheckFirst()
    {
        check(u"first.test"_qs);
        check(u"second.test"_qs);
        check(u"first.test"_qs);
        const CommandRun run = m_harness->run({ u"history"_qs });
        QCOMPARE(run.exitCode, 0);
        // first.test was checked twice but is listed once, at the top, because its second check is
        // the latest. Empty lines are dropped, so the count is hosts only.
        const QStringList rows = run.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows.at(0).startsWith(u"first.test "_qs));
        QVERIFY(rows.at(1).startsWith(u"second.test "_qs));

        const QJsonArray json
            = QJsonDocument::fromJson(m_harness->run({ u"history"_qs, u"--json"_qs }).out.toUtf8()).array();
        QCOMPARE(json.size(), 2);
        QCOMPARE(json.at(0).toObject().value(u"host"_qs).toString(), u"first.test"_qs);
        QCOMPARE(json.at(0).toObject().value(u"monitored"_qs).toBool(), false);
        QVERIFY(QDateTime::fromString(json.at(0).toObject().value(u"lastChecked"_qs).toString(), Qt::ISODate)
                    .isValid());
    }
};

KESTRAVE_TEST_MAIN(TestCommandLineLists)
#include "tst_commandlinelists.moc"
