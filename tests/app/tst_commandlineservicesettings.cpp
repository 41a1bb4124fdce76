/*
 * Runs the installed-style kestrave binary as a child process and checks where it takes its check
 * service URL and CA file from: command-line options first, then the settings file, then neither.
 * Rows of findsItsService give argument lists and settings-file text with placeholders, which
 * withPlaces turns into paths and URLs known only at run time. The same substitution applies to
 * the expected error line. run starts the binary and waits on the finished signal rather than
 * blocking, so the canned HTTPS server keeps answering on this test's event loop. initTestCase
 * builds the CA file, a named pipe and an oversized file once, and init deletes the settings file
 * before every row so no row sees another's file.
 */
#include <core/ServiceSettings.h>
#include <tests/app/CommandLineTestSupport.h>
#include <tests/support/TestMain.h>
#include <tests/support/TestPlaces.h>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <sys/stat.h>

// The real kestrave binary, as built for installing, finds its check service and the CA to
// trust at run time: options, then the settings file, then the defaults.
class TestCommandLineServiceSettings : public QObject
{
    Q_OBJECT

private:
    // Must stay declared before m_server, which is built from it; members are constructed in
    // declaration order.
    TestPki m_pki;
    CannedHttpsServer m_server { m_pki };
    QTemporaryDir m_files;

    QString caFile() const { return m_files.filePath(u"ca.pem"_qs); }

    // "$SERVICE", "$DEAD" and "$CA" stand for the canned service, a dead port and its CA;
    // "$FIFO" and "$HUGE" for a named pipe and a file of 5 MiB that begins as the CA.
    QString withPlaces(QString text) const
    {
        static const QString dead = u"https://localhost:%1"_qs.arg(unusedLoopbackPort());
        // The replacements run in this order on the by-value copy. "$CA.missing" therefore becomes
        // the CA path with ".missing" appended, a file that does not exist.
        return text.replace(u"$SERVICE"_qs, m_server.baseUrl())
            .replace(u"$DEAD"_qs, dead)
            .replace(u"$CA"_qs, caFile())
            .replace(u"$FIFO"_qs, m_files.filePath(u"fifo"_qs))
            .replace(u"$HUGE"_qs, m_files.filePath(u"huge.pem"_qs));
    }

    CommandRun run(const QStringList &arguments)
    {
        QProcess process;
        // The spy is attached before start so that even a very fast exit is recorded.
        QSignalSpy finished(&process, &QProcess::finished);
        QStringList withValues;
        for (const QString &argument : arguments)
            withValues << withPlaces(argument);
        process.start(QString::fromUtf8(KESTRAVE_BINARY), withValues);
        CommandRun result;
        // The canned service answers from this test's event loop while the command waits.
        if (!process.waitForStarted() || !finished.wait(30'000))
            return result;
        // A crash maps to -1, which cannot match any expected code (0, 2 or 64).
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        writeTestFile(caFile(), m_pki.ca().certificatePem);
        // The FIFO is never opened by the test. With no writer, reading it would block, so the
        // "pipe as CA" row finishes in time only if the file type is refused before any read.
        QCOMPARE(::mkfifo(QFile::encodeName(m_files.filePath(u"fifo"_qs)).constData(), 0600), 0);
        writeTestFile(m_files.filePath(u"huge.pem"_qs), m_pki.ca().certificatePem);
        // The file is extended with zero bytes to 5 × 1024 × 1024 = 5,242,880 bytes. It still
        // begins with a valid CA but is over the 4 MiB limit named in the "huge CA" row.
        QVERIFY(QFile::resize(m_files.filePath(u"huge.pem"_qs), 5 * 1024 * 1024));
        // Only a check for a.test gets an answer, and every row checks a.test.
        m_server.setReply(
            u"/kestrave/app/checker.php?host=a.test"_qs, CannedReply::answer(200, answerFor(u"a.test"_qs)));
    }

    // QtTest calls init before each data row, so rows with an empty settingsFile column really run
    // without a settings file.
    void init() { QFile::remove(settingsFilePath()); }

    void findsItsService_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("settingsFile"); // empty: none
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error"); // the one line on standard error, if any
        QTest::addColumn<bool>("asked"); // whether the canned service got the check

        const QStringList check { u"check"_qs, u"a.test"_qs, u"--timeout"_qs, u"10"_qs };
        QTest::addRow("options") << check
                + QStringList { u"--service"_qs, u"$SERVICE"_qs, u"--ca"_qs, u"$CA"_qs }
                                 << QString() << 0 << QString() << true;
        QTest::addRow("settings file")
            << check << u"[service]\nurl=$SERVICE\nca=$CA\n"_qs << 0 << QString() << true;
        // The file points at a dead port, so the row passes only if the --service option wins over
        // url= in the file.
        QTest::addRow("options over the settings file")
            << check + QStringList { u"--service=$SERVICE"_qs } << u"[service]\nurl=$DEAD\nca=$CA\n"_qs << 0
            << QString() << true;
        // "--ca=" with an empty value overrides the file's ca=, leaving no extra CA. The TLS
        // handshake fails, so the server never sees the request, and the exit code is 2.
        QTest::addRow("no extra CA: the service is not trusted")
            << check + QStringList { u"--service=$SERVICE"_qs, u"--ca="_qs } << u"[service]\nca=$CA\n"_qs << 2
            << u"kestrave: no answer for a.test: the check service could not be reached: certificate verify "
               u"failed: "
               "unable to get local issuer certificate (give the CA that signed its certificate with --ca "
               "FILE, or "
               "as ca= in %1)"_qs.arg(settingsFilePath())
            << false;
        QTest::addRow("plain http refused")
            << check + QStringList { u"--service"_qs, u"http://localhost:8443"_qs } << QString() << 64
            << u"kestrave: --service: \"http://localhost:8443\" is not an https URL"_qs << false;
        // The invalid option is reported with 64 rather than being replaced by the valid url= from
        // the file.
        QTest::addRow("bad option not replaced by the file")
            << check + QStringList { u"--service"_qs, u"localhost"_qs }
            << u"[service]\nurl=$SERVICE\nca=$CA\n"_qs << 64
            << u"kestrave: --service: \"localhost\" is not a URL (such as https://localhost:8443)"_qs
            << false;
        QTest::addRow("bad URL in the settings file")
            << check << u"[service]\nurl=ftp://files.test\n"_qs << 64
            << u"kestrave: service/url in %1: \"ftp://files.test\" is not an https URL"_qs.arg(
                   settingsFilePath())
            << false;
        // After substitution the expected message names the same missing path the binary was
        // given.
        QTest::addRow("unreadable CA")
            << check + QStringList { u"--service=$SERVICE"_qs, u"--ca"_qs, u"$CA.missing"_qs } << QString()
            << 64 << u"kestrave: --ca: cannot read the CA file \"$CA.missing\": No such file or directory"_qs
            << false;
        QTest::addRow("device as CA")
            << check + QStringList { u"--service=$SERVICE"_qs, u"--ca"_qs, u"/dev/zero"_qs } << QString()
            << 64 << u"kestrave: --ca: the CA file \"/dev/zero\" is not a regular file"_qs << false;
        QTest::addRow("pipe as CA in the settings file")
            << check << u"[service]\nurl=$SERVICE\nca=$FIFO\n"_qs << 64
            << u"kestrave: service/ca in %1: the CA file \"$FIFO\" is not a regular file"_qs.arg(
                   settingsFilePath())
            << false;
        QTest::addRow("huge CA") << check + QStringList { u"--service=$SERVICE"_qs, u"--ca=$HUGE"_qs }
                                 << QString() << 64
                                 << u"kestrave: --ca: the CA file \"$HUGE\" is larger than 4 MiB"_qs << false;
    }

    void findsItsService()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, settingsFile);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        QFETCH(bool, asked);
        // An empty column writes nothing; init has already removed any earlier file.
        if (!settingsFile.isEmpty())
            writeTestFile(settingsFilePath(), withPlaces(settingsFile).toUtf8());
        // The server lives across all rows and its received targets accumulate, so only growth
        // during this run counts as "asked".
        const qsizetype before = m_server.receivedTargets().size();

        const CommandRun result = run(arguments);
        QCOMPARE(result.exitCode, exitCode);
        // Expected messages contain placeholders too, so they go through the same substitution as
        // the arguments.
        QCOMPARE(result.errorLines(), error.isEmpty() ? QStringList() : QStringList { withPlaces(error) });
        QCOMPARE(m_server.receivedTargets().size() > before, asked);
        if (exitCode == 0)
            QVERIFY(result.out.contains(u"a.test"_qs));
    }

    // The app's options alone open the app; without a display the command line says why not.
    void appOptionsWithoutADisplay()
    {
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With no display variables and no platform override, the binary cannot open its window. A
        // blocking wait is enough here because this row expects no request to the service.
        for (const QString &variable : { u"DISPLAY"_qs, u"WAYLAND_DISPLAY"_qs, u"QT_QPA_PLATFORM"_qs })
            environment.remove(variable);
        app.setProcessEnvironment(environment);
        app.start(QString::fromUtf8(KESTRAVE_BINARY), { u"--service"_qs, m_server.baseUrl() });
        QVERIFY(app.waitForFinished(10'000));
        QCOMPARE(app.exitCode(), 64);
        QVERIFY(app.readAllStandardError().startsWith("kestrave: there is no display to open the app on"));
    }
};

// The .moc include below is needed because the Q_OBJECT class is declared in this .cpp file.
KESTRAVE_TEST_MAIN(TestCommandLineServiceSettings)
#include "tst_commandlineservicesettings.moc"
