/*
 * Drives the command line's check command end to end against a canned check service and a store
 * file, then inspects stdout, stderr, exit codes, the JSON output and the stored CheckedHost rows.
 * Each test gets a fresh harness and an empty store from init. Tests register answers per host, or
 * a default reply, on the harness's server before calling run. The helpers here read the store
 * directly with SqlFile, so every assertion about recording bypasses the program under test. The
 * exit codes seen are 0 valid, 1 certificate problem, 2 no certificate or no answer, and 3 store
 * failure.
 */
#include <tests/app/CommandLineTestSupport.h>
#include <tests/support/SqlFile.h>
#include <tests/support/TestMain.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

// Opens a new SqlFile on the store for each call and returns the query's single value, so the
// SELECTs used below assume at most one CheckedHost row.
QVariant storedValue(const QString &sql)
{
    SqlFile store(CommandLineHarness::storePath());
    return store.value(sql);
}

int recordCount()
{
    // A run that failed before touching the store leaves no file, which counts as zero records
    // without opening one.
    if (!QFile::exists(CommandLineHarness::storePath()))
        return 0;
    return storedValue(u"SELECT COUNT(*) FROM CheckedHost"_qs).toInt();
}

QByteArray answerWithDetails(const QString &host)
{
    // Appends eight detail fields after the base answer. Newlines inside the alt-name and chain
    // fields become separate lines in text output and separate array items in JSON.
    return answerFor(host)
        + "|||DNS:a.test\nIP:192.0.2.1|||EC P-256|||ecdsa-with-SHA256|||0A1B|||AB:CD|||TLSv1.3"
          "|||CN=a.test\nCN=Test CA,O=Test CA";
}

} // namespace

class TestCommandLineCheck : public QObject
{
    Q_OBJECT

private:
    // Recreated in init and dropped in cleanup, so no server answers or service state carry over
    // between tests.
    std::unique_ptr<CommandLineHarness> m_harness;

private Q_SLOTS:
    void init()
    {
        // Store files are deleted before the harness starts, so every recordCount check begins
        // from zero.
        removeStoreFiles(CommandLineHarness::storePath());
        m_harness = std::make_unique<CommandLineHarness>();
    }

    void cleanup() { m_harness.reset(); }

    void printsTheResultRecordsItAndExits_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("recorded");
        QTest::addColumn<int>("valid");

        // The expected expiry line is the one answerFor produces by default; the rows below only
        // vary the flag field.
        const QString line = u"2031-06-01 12:00:00Z (1600 days)"_qs;
        QTest::addRow("valid") << 200 << answerFor(u"a.test"_qs) << 0
                               << QStringList { u"HOST        a.test"_qs, u"ISSUER      Test Issuer"_qs,
                                      u"EXPIRES ON  "_qs + line }
                               << 1 << 1;
        // With these flags the host is recorded but marked not valid (valid column 0) and the exit
        // code is 1.
        QTest::addRow("expired") << 200 << answerFor(u"a.test"_qs, u"0|||0|||0"_qs) << 1
                                 << QStringList { u"EXPIRED ON  "_qs + line, u"Expired Certificate"_qs,
                                        u"The certificate has expired."_qs }
                                 << 1 << 0;
        // Untrusted and wrong-host answers still exit 1, yet the stored row keeps
        // is_valid_certificate at 1, unlike the expired row.
        QTest::addRow("untrusted") << 200 << answerFor(u"a.test"_qs, u"1|||0|||1"_qs) << 1
                                   << QStringList { u"Untrusted Certificate"_qs,
                                          u"This certificate looks self-signed."_qs }
                                   << 1 << 1;
        QTest::addRow("other host") << 200 << answerFor(u"a.test"_qs, u"1|||1|||0"_qs) << 1
                                    << QStringList { u"Insecure Certificate"_qs,
                                           u"Installed certificate is not for this host."_qs }
                                    << 1 << 1;
        // Empty fields print as NOT AVAILABLE, and the expiry line prints its fixed text around
        // the empty date and day count, giving " ( days)".
        QTest::addRow("empty fields") << 200 << QByteArray("||||||||||||||||||||||||1") << 0
                                      << QStringList { u"HOST        NOT AVAILABLE"_qs,
                                             u"ISSUER      NOT AVAILABLE"_qs, u"EXPIRES ON   ( days)"_qs }
                                      << 1 << 1;
        // An empty body exits 2 and stores nothing.
        QTest::addRow("empty answer") << 200 << QByteArray() << 2
                                      << QStringList { u"No certificate found for this host."_qs } << 0 << 0;
        // A three-field answer still prints the issuer it has, but it is treated as no
        // certificate: exit 2 and no row.
        QTest::addRow("three fields, not recorded")
            << 200 << QByteArray("a.test|||Test Issuer|||2026-01-01 00:00:00Z") << 2
            << QStringList { u"ISSUER      Test Issuer"_qs } << 0 << 0;
    }

    void printsTheResultRecordsItAndExits()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, exitCode);
        QFETCH(QStringList, shown);
        QFETCH(int, recorded);
        QFETCH(int, valid);
        // The status is passed with each body so these rows, all 200, share the answer path used
        // by the failing-service tests.
        m_harness->answer(u"a.test"_qs, body, status);

        const CommandRun run = m_harness->run({ u"check"_qs, u"a.test"_qs });
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.err, QString());
        for (const QString &text : shown)
            QVERIFY2(run.out.contains(text), qPrintable(run.out));
        QVERIFY2(!run.out.contains(u"\x1b["_qs), "no colour when stdout is not a terminal");
        // When a row is expected, it must be flagged as checked and not monitored, whatever the
        // certificate's validity.
        QCOMPARE(recordCount(), recorded);
        if (recorded) {
            QCOMPARE(storedValue(u"SELECT is_checked FROM CheckedHost"_qs).toInt(), 1);
            QCOMPARE(storedValue(u"SELECT is_monitoring FROM CheckedHost"_qs).toInt(), 0);
            QCOMPARE(storedValue(u"SELECT is_valid_certificate FROM CheckedHost"_qs).toInt(), valid);
        }
    }

    void aOneFieldAnswerShowsItsReasonUnderTheText_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QJsonValue>("reason");
        // A one-field body is a reason: the card prints the host, the fixed no-certificate text,
        // and then the reason on its own line.
        const QString noCertificate = u"HOST        a.test\nNo certificate found for this host.\n"_qs;
        QTest::addRow("refused") << 200 << QByteArray("Connection refused by the host.")
                                 << noCertificate + u"Connection refused by the host.\n"_qs
                                 << QJsonValue(u"Connection refused by the host."_qs);
        QTest::addRow("timed out") << 200 << QByteArray("Host did not answer in time.")
                                   << noCertificate + u"Host did not answer in time.\n"_qs
                                   << QJsonValue(u"Host did not answer in time."_qs);
        // With an empty body no reason line is printed, and the JSON object has no reason key at
        // all, which reads back as Undefined.
        QTest::addRow("empty answer")
            << 200 << QByteArray() << noCertificate << QJsonValue(QJsonValue::Undefined);
    }

    void aOneFieldAnswerShowsItsReasonUnderTheText()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, card);
        QFETCH(QJsonValue, reason);
        m_harness->answer(u"a.test"_qs, body, status);
        const CommandRun run = m_harness->run({ u"check"_qs, u"a.test"_qs });
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, card);
        // A second run with --json reuses the same registered answer, so text and JSON are checked
        // against one reply.
        const CommandRun json = m_harness->run({ u"check"_qs, u"--json"_qs, u"a.test"_qs });
        QCOMPARE(
            QJsonDocument::fromJson(json.out.toUtf8()).array()[0].toObject().value(u"reason"_qs), reason);
    }

    // A service that answers with an error status, a redirect, a body past the limit or one
    // that is not text gave no answer: it is not a host without a certificate.
    void aServiceThatFailsGivesNoAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addRow("status 500") << 500 << answerFor(u"a.test"_qs);
        QTest::addRow("status 500 with a text") << 500 << QByteArray("Internal error");
        QTest::addRow("redirect") << 302 << QByteArray();
        // Appending 1,048,576 pipe bytes to a valid answer pushes the body past the size limit.
        // Without the limit this row would parse as a normal answer.
        QTest::addRow("body over the limit") << 200 << answerFor(u"a.test"_qs) + QByteArray(1024 * 1024, '|');
        // These two bytes make the body invalid UTF-8 even though its leading fields are well
        // formed.
        QTest::addRow("body not UTF-8") << 200 << answerFor(u"a.test"_qs) + "\xff\xfe";
    }

    void aServiceThatFailsGivesNoAnswer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_harness->answer(u"a.test"_qs, body, status);
        const CommandRun run = m_harness->run({ u"check"_qs, u"a.test"_qs });
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        // Exactly one stderr line with the fixed prefix; what follows the prefix depends on the
        // failure and is not checked.
        QCOMPARE(run.errorLines().size(), 1);
        QVERIFY2(run.errorLines().constFirst().startsWith(
                     u"kestrave: no answer for a.test: the check service gave an unusable answer: "_qs),
            qPrintable(run.err));
        // A failed service must not leave a row, which is what separates no answer from a recorded
        // host without a certificate.
        QCOMPARE(recordCount(), 0);
        const CommandRun json = m_harness->run({ u"check"_qs, u"--json"_qs, u"a.test"_qs });
        // In JSON the same failure gets status noAnswer rather than noCertificate.
        QCOMPARE(QJsonDocument::fromJson(json.out.toUtf8()).array()[0].toObject().value(u"status"_qs),
            QJsonValue(u"noAnswer"_qs));
    }

    void oneDayLeftReadsInTheSingular()
    {
        // The fourth argument is the day count; a value of 1 must print "(1 day)", where 1600
        // prints "(1600 days)".
        m_harness->answer(
            u"a.test"_qs, answerFor(u"a.test"_qs, u"1|||1|||1"_qs, u"2031-06-01 12:00:00Z"_qs, u"1"_qs));
        const CommandRun run = m_harness->run({ u"check"_qs, u"a.test"_qs });
        QVERIFY2(run.out.contains(u"EXPIRES ON  2031-06-01 12:00:00Z (1 day)\n"_qs), qPrintable(run.out));
    }

    void controlCharactersReachTheTerminalEscaped()
    {
        // The typed host holds a carriage return, an escape sequence and a newline; none of these
        // may reach the terminal raw.
        const QString host = u"evil\r\x1b[2J.test\n"_qs;
        // A default reply answers whatever host is asked. The answer names a different host with
        // its own control characters, and the issuer is altered to try to forge an extra HOST
        // line.
        m_harness->server().setDefaultReply(CannedReply::answer(200,
            answerFor(u"evil\x1b]0;title\x07.test"_qs).replace("Test Issuer", "Issuer\r\nHOST        fake")));
        const CommandRun run = m_harness->run({ u"check"_qs, host });
        QCOMPARE(run.exitCode, 0);
        // The printed host comes from the answer, not the typed argument, and its control
        // characters are shown as \x escapes on one line.
        QVERIFY2(run.out.contains(u"HOST        evil\\x1b]0;title\\x07.test\n"_qs), qPrintable(run.out));
        // The forged line stays inside the ISSUER line as literal \r\n text.
        QVERIFY2(run.out.contains(u"ISSUER      Issuer\\r\\nHOST        fake\n"_qs), qPrintable(run.out));
        const CommandRun history = m_harness->run({ u"history"_qs });
        // History lists the stored host name escaped the same way.
        QVERIFY2(history.out.startsWith(u"evil\\x1b]0;title\\x07.test  "_qs), qPrintable(history.out));

        m_harness->stopService();
        // With the service stopped, the error line echoes the typed host, so its \r, escape and
        // trailing \n must be escaped too.
        const CommandRun unanswered = m_harness->run({ u"check"_qs, u"--timeout"_qs, u"2"_qs, host });
        QCOMPARE(unanswered.errorLines(),
            QStringList {
                u"kestrave: no answer for evil\\r\\x1b[2J.test\\n: the check service could not be reached: "
                "Connection refused"_qs });
        for (const CommandRun &output : { run, history, unanswered }) {
            // Newline is not in this list because every output legitimately ends lines with it;
            // only the other control characters are checked.
            for (const QChar control : { u'\r', u'\x1b', u'\x07' }) {
                QVERIFY(!output.out.contains(control));
                QVERIFY(!output.err.contains(control));
            }
        }
    }

    void aSecondCheckKeepsTheFirstExpiry()
    {
        m_harness->answer(u"a.test"_qs, answerFor(u"a.test"_qs));
        QCOMPARE(m_harness->run({ u"check"_qs, u"a.test"_qs }).exitCode, 0);
        const QVariant firstExpiry = storedValue(u"SELECT expires_on FROM CheckedHost"_qs);
        const QVariant firstChecked = storedValue(u"SELECT last_checked FROM CheckedHost"_qs);
        // The second answer carries an earlier expiry and flags that make it expired, so the run
        // exits 1.
        m_harness->answer(u"a.test"_qs, answerFor(u"a.test"_qs, u"0|||1|||1"_qs, u"2020-01-01 00:00:00Z"_qs));
        QCOMPARE(m_harness->run({ u"check"_qs, u"a.test"_qs }).exitCode, 1);
        // The second check updates the existing row instead of adding one, keeps the first
        // expires_on and only moves last_checked.
        QCOMPARE(recordCount(), 1);
        QCOMPARE(storedValue(u"SELECT expires_on FROM CheckedHost"_qs), firstExpiry);
        QVERIFY(storedValue(u"SELECT last_checked FROM CheckedHost"_qs) != firstChecked);
    }

    void severalHostsGiveTheWorstExitCode()
    {
        m_harness->answer(u"good.test"_qs, answerFor(u"good.test"_qs));
        m_harness->answer(u"bad.test"_qs, answerFor(u"bad.test"_qs, u"1|||0|||1"_qs));
        // Results print in argument order, and the exit code is the highest over hosts: 0 for
        // good.test and 1 for bad.test gives 1.
        const CommandRun run = m_harness->run({ u"check"_qs, u"good.test"_qs, u"bad.test"_qs });
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.indexOf(u"good.test"_qs) < run.out.indexOf(u"bad.test"_qs));
        QCOMPARE(recordCount(), 2);
        // One request per host, sent in argument order.
        QCOMPARE(m_harness->server().receivedTargets(),
            QStringList({ m_harness->checkTarget(u"good.test"_qs), m_harness->checkTarget(u"bad.test"_qs) }));
    }

    void theTypedHostIsSentAsAQueryValue()
    {
        m_harness->server().setDefaultReply(CannedReply::answer(200, QByteArray()));
        // The whole typed string is sent as one query value: case, scheme, port and path are kept,
        // and only & and = are percent-encoded, so the service sees no extra parameters. The empty
        // answer exits 2.
        QCOMPARE(m_harness->run({ u"check"_qs, u"https://A.test:8443/x&action=auto"_qs }).exitCode, 2);
        QCOMPARE(m_harness->server().receivedTargets(),
            QStringList { m_harness->checkTarget(u"https://A.test:8443/x%26action%3Dauto"_qs) });
    }

    void printsJson()
    {
        m_harness->answer(u"a.test"_qs, answerFor(u"a.test"_qs, u"0|||1|||1"_qs));
        m_harness->answer(u"b.test"_qs, QByteArray());
        const CommandRun run = m_harness->run({ u"check"_qs, u"--json"_qs, u"a.test"_qs, u"b.test"_qs });
        // Expired (1) and no certificate (2) give the worst code, 2.
        QCOMPARE(run.exitCode, 2);
        QJsonParseError error;
        const QJsonArray results = QJsonDocument::fromJson(run.out.toUtf8(), &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(results.size(), 2);
        const QJsonObject expired = results.at(0).toObject();
        QCOMPARE(expired.value(u"host"_qs).toString(), u"a.test"_qs);
        QCOMPARE(expired.value(u"status"_qs).toString(), u"expired"_qs);
        QCOMPARE(expired.value(u"issuer"_qs).toString(), u"Test Issuer"_qs);
        // JSON carries the same expiry line text as the card, not a parsed date.
        QCOMPARE(expired.value(u"expiryLine"_qs).toString(), u"2031-06-01 12:00:00Z (1600 days)"_qs);
        QCOMPARE(expired.value(u"title"_qs).toString(), u"Expired Certificate"_qs);
        QCOMPARE(results.at(1).toObject().value(u"status"_qs).toString(), u"noCertificate"_qs);
    }

    void printsTheDetailsAfterTheResult_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("details");
        // Every detail field is present; multi-line values continue under a 19-space indent.
        QTest::addRow("every detail") << answerWithDetails(u"a.test"_qs)
                                      << u"DETAILS\n"
                                         "SUBJECT ALT NAMES  DNS:a.test\n"
                                         "                   IP:192.0.2.1\n"
                                         "KEY                EC P-256\n"
                                         "SIGNATURE          ecdsa-with-SHA256\n"
                                         "SERIAL NUMBER      0A1B\n"
                                         "SHA-256            AB:CD\n"
                                         "TLS VERSION        TLSv1.3\n"
                                         "CHAIN              CN=a.test\n"
                                         "                   CN=Test CA,O=Test CA\n"_qs;
        // A base answer with no detail fields prints the DETAILS heading and a fixed notice.
        QTest::addRow("an older service's eight fields")
            << answerFor(u"a.test"_qs) << u"DETAILS\nThe check service sent no details.\n"_qs;
        // Detail fields that are missing after the last one sent print as NOT AVAILABLE, in fixed
        // order.
        QTest::addRow("details cut short") << answerFor(u"a.test"_qs) + "|||DNS:a.test|||RSA 2048"
                                           << u"DETAILS\n"
                                              "SUBJECT ALT NAMES  DNS:a.test\n"
                                              "KEY                RSA 2048\n"
                                              "SIGNATURE          NOT AVAILABLE\n"
                                              "SERIAL NUMBER      NOT AVAILABLE\n"
                                              "SHA-256            NOT AVAILABLE\n"
                                              "TLS VERSION        NOT AVAILABLE\n"
                                              "CHAIN              NOT AVAILABLE\n"_qs;
        // Control characters in detail fields are escaped like the main fields, and empty trailing
        // fields print NOT AVAILABLE.
        QTest::addRow("control characters escaped")
            << answerFor(u"a.test"_qs) + "|||DNS:a\x1b[2J.test|||EC\rP-256|||||||||||||||"
            << u"DETAILS\n"
               "SUBJECT ALT NAMES  DNS:a\\x1b[2J.test\n"
               "KEY                EC\\rP-256\n"
               "SIGNATURE          NOT AVAILABLE\n"
               "SERIAL NUMBER      NOT AVAILABLE\n"
               "SHA-256            NOT AVAILABLE\n"
               "TLS VERSION        NOT AVAILABLE\n"
               "CHAIN              NOT AVAILABLE\n"_qs;
        // Answers without a certificate print no details section at all, so the expected addition
        // is empty.
        QTest::addRow("no certificate") << QByteArray("Connection refused by the host.") << QString();
        QTest::addRow("three fields")
            << QByteArray("a.test|||Test Issuer|||2026-01-01 00:00:00Z") << QString();
    }

    void printsTheDetailsAfterTheResult()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, details);
        m_harness->answer(u"a.test"_qs, body);
        const CommandRun plain = m_harness->run({ u"check"_qs, u"a.test"_qs });
        // --details must leave the exit code and the plain output unchanged and only append the
        // block after it.
        const CommandRun run = m_harness->run({ u"check"_qs, u"--details"_qs, u"a.test"_qs });
        QCOMPARE(run.exitCode, plain.exitCode);
        QCOMPARE(run.err, QString());
        QCOMPARE(run.out, plain.out + details);
    }

    void printsTheDetailsInJson()
    {
        m_harness->answer(u"a.test"_qs, answerWithDetails(u"a.test"_qs));
        m_harness->answer(u"b.test"_qs, answerFor(u"b.test"_qs));
        const CommandRun run = m_harness->run({ u"check"_qs, u"--json"_qs, u"a.test"_qs, u"b.test"_qs });
        QCOMPARE(run.exitCode, 0);
        const QJsonArray results = QJsonDocument::fromJson(run.out.toUtf8()).array();
        QCOMPARE(results.size(), 2);
        // The same eight detail fields appear in JSON under named keys, with alt names and chain
        // subjects split into arrays on their newlines.
        const QJsonObject details = results.at(0).toObject().value(u"details"_qs).toObject();
        const QJsonObject expected {
            { u"subjectAltNames"_qs, QJsonArray { u"DNS:a.test"_qs, u"IP:192.0.2.1"_qs } },
            { u"keyType"_qs, u"EC P-256"_qs },
            { u"signatureAlgorithm"_qs, u"ecdsa-with-SHA256"_qs },
            { u"serialNumber"_qs, u"0A1B"_qs },
            { u"sha256Fingerprint"_qs, u"AB:CD"_qs },
            { u"tlsVersion"_qs, u"TLSv1.3"_qs },
            { u"chainSubjects"_qs, QJsonArray { u"CN=a.test"_qs, u"CN=Test CA,O=Test CA"_qs } },
        };
        QCOMPARE(details, expected);
        QCOMPARE(results.at(0).toObject().value(u"status"_qs).toString(), u"valid"_qs);
        // An older service's answer has no details to give.
        QVERIFY(!results.at(1).toObject().contains(u"details"_qs));
        // --details changes nothing in JSON, which always carries them.
        QCOMPARE(
            m_harness->run({ u"check"_qs, u"--json"_qs, u"--details"_qs, u"a.test"_qs, u"b.test"_qs }).out,
            run.out);
    }

    void aDeadServiceIsOneLineAndChangesNothing()
    {
        m_harness->answer(u"a.test"_qs, answerFor(u"a.test"_qs));
        QCOMPARE(m_harness->run({ u"check"_qs, u"a.test"_qs }).exitCode, 0);
        // The store's bytes are kept so the failed run can be shown to leave the file unchanged,
        // not only its row count.
        const QByteArray before = fileBytes(CommandLineHarness::storePath());
        m_harness->stopService();
        const CommandRun run = m_harness->run({ u"check"_qs, u"a.test"_qs, u"b.test"_qs });
        QCOMPARE(run.exitCode, 2);
        // Every host gets its own one-line error, in argument order, and nothing goes to stdout.
        QCOMPARE(run.errorLines(),
            QStringList({ u"kestrave: no answer for a.test: the check service could not be reached: Connection refused"_qs,
                u"kestrave: no answer for b.test: the check service could not be reached: Connection refused"_qs }));
        QCOMPARE(run.out, QString());
        QCOMPARE(recordCount(), 1);
        QCOMPARE(fileBytes(CommandLineHarness::storePath()), before);
    }

    void aSilentServiceIsGivenUpAfterTheTimeout()
    {
        // The service accepts the request but never replies, so only the --timeout of 1 can end
        // the check.
        m_harness->server().setDefaultReply(CannedReply::hang());
        const CommandRun run
            = m_harness->run({ u"check"_qs, u"--timeout"_qs, u"1"_qs, u"a.test"_qs }, 10'000);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.errorLines(),
            QStringList { u"kestrave: no answer for a.test: the check service gave no answer in time"_qs });
    }

    void aLockedStoreIsOneLineAndNothingIsHalfWritten()
    {
        m_harness->answer(u"a.test"_qs, answerFor(u"a.test"_qs));
        m_harness->answer(u"b.test"_qs, answerFor(u"b.test"_qs));
        QCOMPARE(m_harness->run({ u"check"_qs, u"a.test"_qs }).exitCode, 0);
        {
            SqlFile other(CommandLineHarness::storePath());
            // The second connection takes the store's write lock and holds it until the ROLLBACK
            // below, so the check of b.test cannot write.
            QVERIFY(other.exec(u"BEGIN IMMEDIATE"_qs));
            const CommandRun run = m_harness->run({ u"check"_qs, u"b.test"_qs });
            // A locked store exits 3 with one line saying nothing changed.
            QCOMPARE(run.exitCode, 3);
            QCOMPARE(run.errorLines(),
                QStringList { u"kestrave: the store is in use by another process; nothing was changed. "
                              "Try again in a moment."_qs });
            // Reading goes on while another process writes.
            const CommandRun history = m_harness->run({ u"history"_qs });
            QCOMPARE(history.exitCode, 0);
            QVERIFY(history.out.contains(u"a.test"_qs));
            QVERIFY(other.exec(u"ROLLBACK"_qs));
        }
        // After the lock is released only a.test is stored; the refused check left no partial
        // b.test row.
        QCOMPARE(recordCount(), 1);
        QCOMPARE(storedValue(u"SELECT host_name FROM CheckedHost"_qs).toString(), u"a.test"_qs);
    }

    void anUnusableStoreIsOneLine()
    {
        // A directory at the store's path makes the store unusable without touching the service.
        QDir().mkpath(CommandLineHarness::storePath());
        m_harness->answer(u"a.test"_qs, answerFor(u"a.test"_qs));
        const CommandRun run = m_harness->run({ u"check"_qs, u"a.test"_qs });
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(run.errorLines().size(), 1);
        QVERIFY(run.err.startsWith(u"kestrave: the store cannot be used: "_qs));
        // The store is tried before any request is sent, so no check is wasted on a run that
        // cannot record it.
        QVERIFY(m_harness->server().receivedTargets().isEmpty());
        // The failing run leaves the directory in place rather than replacing it with a store
        // file.
        QVERIFY(QFileInfo(CommandLineHarness::storePath()).isDir());
    }
};

KESTRAVE_TEST_MAIN(TestCommandLineCheck)
#include "tst_commandlinecheck.moc"
