/*
 * Checks the kestrave command line's usage behaviour through CommandLineHarness: bad arguments, no
 * command at all, --version and --help for each command. Every bad-argument row must exit with 64,
 * print exactly one line on standard error and nothing on standard output, send no request to the
 * harness's canned server and create no store file. With no display, the binary must give a
 * one-line reason on standard error and the overall usage on standard output, both through the
 * harness and when started directly with the display variables removed. The help tests require
 * exit 0, an empty standard error and the expected "Usage:" first line, and check that exit codes
 * are documented for recheck and check.
 */
#include <tests/app/CommandLineTestSupport.h>
#include <tests/support/TestMain.h>

#include <QFile>
#include <QProcess>

class TestCommandLineUsage : public QObject
{
    Q_OBJECT

private:
    // One harness serves every test function and row, so its server's received targets build up
    // over the whole run.
    CommandLineHarness m_harness;

private Q_SLOTS:
    void badArgumentsAreOneLineAndTouchNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::addRow("unknown command")
            << QStringList { u"frobnicate"_qs }
            << u"kestrave: unknown command 'frobnicate' (see 'kestrave --help')"_qs;
        QTest::addRow("check without host")
            << QStringList { u"check"_qs }
            << u"kestrave: check needs at least one host (see 'kestrave check --help')"_qs;
        // QString() passes an empty argument, not a missing one.
        QTest::addRow("empty host") << QStringList { u"check"_qs, QString() }
                                    << u"kestrave: Please enter some valid host."_qs;
        QTest::addRow("unknown option") << QStringList { u"check"_qs, u"--colour"_qs,
            u"a.test"_qs } << u"kestrave: Unknown option 'colour'. (see 'kestrave check --help')"_qs;
        // 0 is below the accepted range of 1 to 60.
        QTest::addRow("time-out of 0") << QStringList { u"check"_qs, u"--timeout"_qs, u"0"_qs,
            u"a.test"_qs } << u"kestrave: --timeout takes a whole number of seconds from 1 to 60"_qs;
        // The "=value" form is parsed as well, and a non-number gets the same message as an
        // out-of-range number.
        QTest::addRow("time-out not a number") << QStringList { u"check"_qs, u"--timeout=soon"_qs,
            u"a.test"_qs } << u"kestrave: --timeout takes a whole number of seconds from 1 to 60"_qs;
        QTest::addRow("history with an argument") << QStringList { u"history"_qs,
            u"a.test"_qs } << u"kestrave: history takes no arguments (see 'kestrave history --help')"_qs;
        QTest::addRow("monitor with a host and a file")
            << QStringList { u"monitor"_qs, u"--from"_qs, u"hosts.txt"_qs, u"a.test"_qs }
            << u"kestrave: monitor takes either a host or --from FILE, not both"_qs;
        QTest::addRow("import without a file")
            << QStringList { u"import"_qs }
            << u"kestrave: import takes one file (see 'kestrave import --help')"_qs;
        QTest::addRow("export in another format") << QStringList { u"export"_qs, u"--format=xml"_qs }
                                                  << u"kestrave: --format takes json or csv, not \"xml\""_qs;
        QTest::addRow("calendar with an argument") << QStringList { u"calendar"_qs,
            u"a.test"_qs } << u"kestrave: calendar takes no arguments (see 'kestrave calendar --help')"_qs;
    }

    void badArgumentsAreOneLineAndTouchNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // Any host would get a good answer, so a bad argument that went on to a real check would
        // show up as a received target, not as some other error.
        m_harness.server().setDefaultReply(CannedReply::answer(200, answerFor(u"a.test"_qs)));
        const CommandRun run = m_harness.run(arguments);
        QCOMPARE(run.exitCode, 64);
        QCOMPARE(run.errorLines(), QStringList { message });
        QCOMPARE(run.out, QString());
        // Because the server is shared, this also proves that no earlier row reached it.
        QVERIFY(m_harness.server().receivedTargets().isEmpty());
        QVERIFY(!QFile::exists(CommandLineHarness::storePath()));
    }

    void withoutACommandItTellsAboutItself()
    {
        // An empty argument list is the same as starting the binary with no command.
        const CommandRun run = m_harness.run({});
        QCOMPARE(run.exitCode, 64);
        QCOMPARE(run.errorLines(),
            QStringList {
                u"kestrave: there is no display to open the app on; the command line works without one:"_qs });
        QVERIFY(run.out.startsWith(u"Usage: kestrave [command] [options]"_qs));
    }

    void theAppBinaryRunsTheCommandLineWithoutADisplay()
    {
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &variable : { u"DISPLAY"_qs, u"WAYLAND_DISPLAY"_qs, u"QT_QPA_PLATFORM"_qs })
            environment.remove(variable);
        app.setProcessEnvironment(environment);
        // Started directly, not through the harness, with the display variables stripped as in the
        // settings test. Both streams are checked: the reason on stderr and the usage on stdout.
        app.start(QString::fromUtf8(KESTRAVE_BINARY), {});
        QVERIFY(app.waitForFinished(10'000));
        QCOMPARE(app.exitCode(), 64);
        QVERIFY(app.readAllStandardError().startsWith("kestrave: there is no display to open the app on"));
        QVERIFY(app.readAllStandardOutput().startsWith("Usage: kestrave [command] [options]"));
    }

    void theVersionIsPrinted()
    {
        const CommandRun run = m_harness.run({ u"--version"_qs });
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        // The version macro must expand to a plain string literal. Adjacent-literal concatenation
        // then joins it into the one u"" literal before _qs applies.
        QCOMPARE(run.out, u"kestrave " KESTRAVE_TEST_PROJECT_VERSION "\n"_qs);
    }

    // Scripts tell a host that gave no certificate from a service that could not be asked.
    void recheckDocumentsItsExitCodes()
    {
        const CommandRun run = m_harness.run({ u"recheck"_qs, u"--help"_qs });
        QCOMPARE(run.exitCode, 0);
        // simplified() collapses runs of spaces and line breaks. A help line laid out as "0
        // every host gave a certificate" still matches.
        for (const QString &code :
            { u"0 every host gave a certificate"_qs, u"2 the check service could not be asked"_qs,
                u"3 the store is in use"_qs, u"4 some hosts gave no certificate"_qs, u"64 bad arguments"_qs })
            QVERIFY2(run.out.simplified().contains(code), qPrintable(code));
    }

    void everyCommandHasHelp_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("usage");
        QTest::addRow("overview") << QStringList { u"--help"_qs }
                                  << u"Usage: kestrave [command] [options]"_qs;
        // "monitoring" and "monitor" are separate commands and each needs its own help.
        for (const QString &command : { u"check"_qs, u"history"_qs, u"monitoring"_qs, u"monitor"_qs,
                 u"unmonitor"_qs, u"reminders"_qs, u"export"_qs, u"import"_qs, u"calendar"_qs })
            QTest::addRow("%s", qPrintable(command)) << QStringList { command, u"--help"_qs }
                                                     << u"Usage: kestrave "_qs + command + u" [options]"_qs;
    }

    void everyCommandHasHelp()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, usage);
        const CommandRun run = m_harness.run(arguments);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(usage), qPrintable(run.out));
        // Only the check command's help must mention exit code 64; other commands pass this line
        // whatever their help says.
        QVERIFY(run.out.contains(u"64"_qs) || arguments.first() != u"check"_qs);
        QCOMPARE(run.err, QString());
    }
};

// Needed because the Q_OBJECT class is declared in this .cpp file.
KESTRAVE_TEST_MAIN(TestCommandLineUsage)
#include "tst_commandlineusage.moc"
