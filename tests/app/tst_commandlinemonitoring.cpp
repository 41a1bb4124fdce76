/*
 * Drives monitor, unmonitor, monitoring, recheck and reminders through the command line, against a
 * store whose files are removed before each test. Helpers set the harness's answer for a host,
 * with an expiry a given number of seconds from now, then run the command. Tests read the results
 * back from the printed text, the exit codes, the CheckedHost rows and the reminders' JSON.
 * Rechecks are driven by replies set on the harness server for each host's check target with
 * &action=auto, so one host can be made to go unanswered while the others answer.
 */
#include <core/OrphanFunctions.h>
#include <tests/app/CommandLineTestSupport.h>
#include <tests/support/SqlFile.h>
#include <tests/support/TestMain.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

QString serviceDateIn(qint64 seconds)
{
    // Uses the service's answer format: UTC, a space between date and time, and a trailing Z. A
    // negative number of seconds gives a date already past.
    return QDateTime::currentDateTimeUtc().addSecs(seconds).toString(u"yyyy-MM-dd HH:mm:ss'Z'"_qs);
}

constexpr qint64 day = 86400;

// When the reminder for a certificate that expires then falls due, as the reminders' JSON says it.
QString dueDateFor(const QDateTime &expiry)
{
    // The due time is two days before expiry, as UTC ISO text in whole seconds. For example, an
    // expiry of 2030-05-10 12:00:00Z gives 2030-05-08T12:00:00Z. This holds only when that moment
    // is still ahead; a reminder with less lead left falls due at once.
    return expiry.addSecs(-2 * day).toUTC().toString(Qt::ISODate);
}

QJsonDocument jsonOf(const CommandRun &run)
{
    // Output that is not JSON gives a null document, whose object() and array() are empty, so the
    // checks fail on content rather than crash.
    return QJsonDocument::fromJson(run.out.toUtf8());
}

} // namespace

class TestCommandLineMonitoring : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CommandLineHarness> m_harness;

    CommandRun monitor(const QString &host, qint64 expiresInSeconds)
    {
        return monitorUntil(host, serviceDateIn(expiresInSeconds));
    }

    CommandRun monitorUntil(const QString &host, const QString &expiresOn)
    {
        m_harness->answer(host, answerFor(host, u"1|||1|||1"_qs, expiresOn));
        return m_harness->run({ u"monitor"_qs, host });
    }

    QJsonArray pendingReminders()
    {
        // A missing "pending" key or output that is not JSON yields an empty array. The tests
        // compare against QJsonArray() to mean no reminders at all.
        return jsonOf(m_harness->run({ u"reminders"_qs, u"--json"_qs }))
            .object()
            .value(u"pending"_qs)
            .toArray();
    }

private Q_SLOTS:
    void init()
    {
        removeStoreFiles(CommandLineHarness::storePath());
        m_harness = std::make_unique<CommandLineHarness>();
    }

    void cleanup() { m_harness.reset(); }

    void monitorChecksRecordsAndSchedulesTheReminder()
    {
        // Ten days and a minute keep the due time, two days before expiry, well in the future, so
        // the reminder stays pending.
        const CommandRun run = monitor(u"a.test"_qs, 10 * day + 60);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(u"Monitoring a.test. Reminder due "_qs), qPrintable(run.out));
        SqlFile store(CommandLineHarness::storePath());
        // || joins strings in SQL, so one value covers both flags and the issuer: "1", "1" and
        // "Test Issuer".
        QCOMPARE(store.value(u"SELECT is_checked || is_monitoring || issuer FROM CheckedHost"_qs).toString(),
            u"11Test Issuer"_qs);
        const QJsonArray pending = pendingReminders();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending[0].toObject().value(u"host"_qs).toString(), u"a.test"_qs);
        QCOMPARE(pending[0].toObject().value(u"title"_qs).toString(), u"SSL cert expires soon"_qs);

        // Monitoring the same host again must neither fail nor add a second reminder.
        const CommandRun again = monitor(u"a.test"_qs, 10 * day + 60);
        QCOMPARE(again.exitCode, 0);
        QVERIFY(again.out.contains(u"a.test is already monitored."_qs));
        QCOMPARE(pendingReminders().size(), 1);
    }

    void theMonitoringListComesSoonestFirstWithItsBadges()
    {
        // The hosts are added out of order, so only the listing's soonest-first sort puts
        // gone.test, expired a day ago, at the top. Three days and an hour show as 3, and 2000
        // days are capped as 999+.
        QCOMPARE(monitor(u"later.test"_qs, 2000 * day).exitCode, 0);
        QCOMPARE(monitor(u"soon.test"_qs, 3 * day + 3600).exitCode, 0);
        QCOMPARE(monitor(u"gone.test"_qs, -day).exitCode, 0);

        const CommandRun run = m_harness->run({ u"monitoring"_qs });
        QCOMPARE(run.exitCode, 0);
        const QStringList rows = run.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 3);
        QVERIFY2(rows[0].startsWith(u"EXPIRED  gone.test "_qs), qPrintable(rows[0]));
        QVERIFY2(rows[1].startsWith(u"      3  soon.test "_qs), qPrintable(rows[1]));
        QVERIFY2(rows[2].startsWith(u"   999+  later.test"_qs), qPrintable(rows[2]));

        const QJsonArray json = jsonOf(m_harness->run({ u"monitoring"_qs, u"--json"_qs })).array();
        QStringList statuses;
        for (const QJsonValue &host : json)
            statuses << host.toObject().value(u"status"_qs).toString();
        QCOMPARE(statuses, QStringList({ u"expired"_qs, u"expiringSoon"_qs, u"safe"_qs }));
        QCOMPARE(json[0].toObject().value(u"issuer"_qs).toString(), u"Test Issuer"_qs);
    }

    void unmonitorKeepsTheHistoryAndRemovesTheReminder()
    {
        QCOMPARE(monitor(u"a.test"_qs, 10 * day).exitCode, 0);
        const CommandRun run = m_harness->run({ u"unmonitor"_qs, u"a.test"_qs });
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, u"Stopped monitoring a.test.\n"_qs);
        QCOMPARE(pendingReminders(), QJsonArray());
        QCOMPARE(m_harness->run({ u"monitoring"_qs }).out, u"No hosts under monitoring.\n"_qs);
        QVERIFY(m_harness->run({ u"history"_qs }).out.startsWith(u"a.test"_qs));
        SqlFile store(CommandLineHarness::storePath());
        // The row stays, which is why history still lists the host, but its issuer becomes empty
        // and its expiry NULL.
        QCOMPARE(store.value(u"SELECT issuer FROM CheckedHost"_qs).toString(), QString());
        QVERIFY(store.value(u"SELECT expires_on FROM CheckedHost"_qs).isNull());

        const CommandRun again = m_harness->run({ u"unmonitor"_qs, u"a.test"_qs });
        // Unmonitoring a host that is not monitored exits with 2 and prints exactly one error
        // line.
        QCOMPARE(again.exitCode, 2);
        QCOMPARE(again.errorLines(), QStringList { u"kestrave: a.test is not monitored"_qs });
    }

    void nothingToMonitorChangesNothing()
    {
        // An empty answer means no certificate. Monitor exits with 2 and writes nothing, not even
        // a history row.
        m_harness->answer(u"a.test"_qs, QByteArray());
        const CommandRun run = m_harness->run({ u"monitor"_qs, u"a.test"_qs });
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.errorLines(),
            QStringList {
                u"kestrave: cannot monitor a.test: no certificate to watch; nothing was changed"_qs });
        QCOMPARE(m_harness->run({ u"history"_qs }).out, u"No hosts checked yet.\n"_qs);
        QCOMPARE(pendingReminders(), QJsonArray());
    }

    void recheckWaitsForEveryAnswerAndShowsTheChanges()
    {
        // renewed.test will get a later expiry, same.test the same one, and silent.test's request
        // is dropped, so the service never answers it.
        QCOMPARE(monitor(u"renewed.test"_qs, 3 * day).exitCode, 0);
        const QString sameExpiry = serviceDateIn(20 * day);
        QCOMPARE(monitorUntil(u"same.test"_qs, sameExpiry).exitCode, 0);
        QCOMPARE(monitor(u"silent.test"_qs, 30 * day).exitCode, 0);
        const QString renewedExpiry = serviceDateIn(90 * day);
        const QString auto_ = u"&action=auto"_qs;
        m_harness->server().setReply(m_harness->checkTarget(u"renewed.test"_qs) + auto_,
            CannedReply::answer(200, answerFor(u"renewed.test"_qs, u"1|||1|||1"_qs, renewedExpiry)));
        m_harness->server().setReply(m_harness->checkTarget(u"same.test"_qs) + auto_,
            CannedReply::answer(200, answerFor(u"same.test"_qs, u"1|||1|||1"_qs, sameExpiry)));
        m_harness->server().setReply(m_harness->checkTarget(u"silent.test"_qs) + auto_, CannedReply::drop());
        // Saved before the recheck, to show afterwards that the unanswered host kept its expiry.
        const QByteArray monitoredBefore = m_harness->run({ u"monitoring"_qs, u"--json"_qs }).out.toUtf8();

        const CommandRun run = m_harness->run({ u"recheck"_qs });
        // One unanswered host makes the whole run exit with 2, even though the other two were
        // re-checked and stored.
        QCOMPARE(run.exitCode, 2);
        const QStringList errors = run.errorLines();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(
            errors[0].startsWith(u"kestrave: 1 of 3 monitored hosts not re-checked: the check service could "
                                 "not be reached: "_qs)
                && errors[0].endsWith(u"; it keeps its values"_qs),
            qPrintable(run.err));
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0),
            u"Re-checked 3 monitored hosts: 2 with a certificate, 0 without, 1 not answered by the check "
            u"service; "
            "1 changed."_qs);
        // The change line shows the new expiry after it has been parsed from the service's form
        // and formatted by dateToString.
        QVERIFY2(run.out.contains(u" -> "_qs + dateToString(*stringToDate(renewedExpiry)) + u'\n'),
            qPrintable(run.out));
        QVERIFY2(run.out.contains(u"renewed.test\n  EXPIRES ON  2"_qs), qPrintable(run.out));
        QVERIFY(!run.out.contains(u"same.test"_qs));

        const QJsonArray after = jsonOf(m_harness->run({ u"monitoring"_qs, u"--json"_qs })).array();
        QCOMPARE(after.size(), 3);
        // Before the recheck the order was renewed (3 days), same (20), silent (30). After it,
        // renewed.test moves last at 90 days, so after[1] and before[2] are both silent.test,
        // whose expiry did not change.
        QCOMPARE(after.last().toObject().value(u"host"_qs).toString(), u"renewed.test"_qs);
        const QJsonArray before = QJsonDocument::fromJson(monitoredBefore).array();
        QCOMPARE(after[1].toObject().value(u"expiresOn"_qs), before[2].toObject().value(u"expiresOn"_qs));

        // The renewed host's reminder moved to its new expiry; the others kept theirs.
        QStringList reminders;
        for (const QJsonValue &reminder : pendingReminders())
            reminders << reminder[u"host"_qs].toString() + u" "_qs + reminder[u"due"_qs].toString();
        // The reminders are listed by due time, and renewed.test's comes last, two days before its
        // new 90-day expiry.
        QCOMPARE(reminders,
            (QStringList { u"same.test "_qs + dueDateFor(*stringToDate(sameExpiry)),
                u"silent.test "_qs
                    + dueDateFor(QDateTime::fromString(before[2][u"expiresOn"_qs].toString(), Qt::ISODate)),
                u"renewed.test "_qs + dueDateFor(*stringToDate(renewedExpiry)) }));
    }

    void anExpiryThatCannotBeReadStartsNoMonitoring()
    {
        // The app cannot read this expiry. The check is still kept in history, but neither
        // monitoring nor a reminder starts.
        const CommandRun run = monitorUntil(u"a.test"_qs, u"NOT AVAILABLE"_qs);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(!run.out.contains(u"Monitoring"_qs), qPrintable(run.out));
        QCOMPARE(run.errorLines(),
            QStringList {
                u"kestrave: monitoring of a.test did not start: the expiry date \"NOT AVAILABLE\" cannot be read"_qs });
        QCOMPARE(m_harness->run({ u"monitoring"_qs }).out, u"No hosts under monitoring.\n"_qs);
        QVERIFY(m_harness->run({ u"history"_qs }).out.startsWith(u"a.test"_qs));
        QCOMPARE(pendingReminders(), QJsonArray());
    }

    void recheckWithNothingMonitoredSendsNothing()
    {
        const CommandRun run = m_harness->run({ u"recheck"_qs, u"--json"_qs });
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(jsonOf(run).object().value(u"hosts"_qs).toInt(), 0);
        // No monitored host means no request ever reaches the check server.
        QVERIFY(m_harness->server().receivedTargets().isEmpty());
    }

    void deliverHandsOverTheDueReminders()
    {
        // Less than the two days' lead left: the reminder falls due at once.
        QCOMPARE(monitor(u"a.test"_qs, day).exitCode, 0);
        // Due a second after it was scheduled; the listing gives whole seconds.
        const QDateTime due = QDateTime::fromString(pendingReminders()[0][u"due"_qs].toString(), Qt::ISODate);
        // QTRY_VERIFY polls up to its default five seconds. The extra second covers the due time
        // having been cut to whole seconds.
        QTRY_VERIFY(QDateTime::currentDateTimeUtc() > due.addSecs(1));
        const CommandRun run = m_harness->run({ u"reminders"_qs, u"deliver"_qs });
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, u"Delivered 1 reminder.\n"_qs);
        const QJsonObject reminders = jsonOf(m_harness->run({ u"reminders"_qs, u"--json"_qs })).object();
        QCOMPARE(reminders.value(u"pending"_qs).toArray(), QJsonArray());
        QCOMPARE(reminders.value(u"delivered"_qs).toArray().size(), 1);
        // A delivered reminder moves to the delivered list, so a second deliver finds nothing due.
        QCOMPARE(m_harness->run({ u"reminders"_qs, u"deliver"_qs }).out, u"Delivered 0 reminders.\n"_qs);
    }
};

KESTRAVE_TEST_MAIN(TestCommandLineMonitoring)
#include "tst_commandlinemonitoring.moc"
