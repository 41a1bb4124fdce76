/*
 * Runs the built service program as a child process and checks it only from outside, through its
 * command line, its HTTPS port, its standard error and its exit. The tests cover a served
 * certificate check with its log line and a clean exit on SIGTERM or SIGINT. They also cover
 * refused command lines (exit code 2), unreadable TLS files and a taken port (exit code 1), and
 * the certificate found under XDG_DATA_HOME. initTestCase issues one server identity from the
 * shared test CA and writes it into the temporary folder, so the TLS arguments are built once and
 * reused by the tests that need them.
 */
#include <tests/service/ServiceTestSupport.h>
#include <tests/support/TestMain.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

// The kestrave-service program itself: its command line, its log and how it stops.
class TestServiceBinary : public QObject
{
    Q_OBJECT

private:
    // Issues both the service's certificate and the certificates of the endpoints it checks; its
    // CA certificate is trusted by the test client and passed with --trust-ca, so the service
    // trusts those endpoints too.
    TestPki m_pki;
    QTemporaryDir m_folder;
    // Filled by initTestCase; tests append it after their own --listen.
    QStringList m_tlsArguments;

    // Writes into m_folder and returns the file's path, which goes straight onto the command line.
    QString write(const QString &name, const QByteArray &content) const
    {
        return writeTestFile(m_folder, name, content);
    }

    // Starts without waiting; callers then wait with listeningPort or waitForFinished.
    static void start(QProcess &process, const QStringList &arguments)
    {
        process.setProgram(QStringLiteral(KESTRAVE_SERVICE_BINARY));
        process.setArguments(arguments);
        process.start();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // An empty spec gives a certificate the service can present as itself.
        const TestIdentity identity = m_pki.issue({});
        m_tlsArguments = { u"--tls-cert"_qs, write(u"server.pem"_qs, identity.certificatePem),
            u"--tls-key"_qs, write(u"server.key"_qs, identity.keyPem), u"--trust-ca"_qs,
            write(u"ca.pem"_qs, m_pki.ca().certificatePem) };
    }

    void servesLogsAndStopsCleanlyOnSignal_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addRow("SIGTERM") << SIGTERM;
        QTest::addRow("SIGINT") << SIGINT;
    }

    void servesLogsAndStopsCleanlyOnSignal()
    {
        QFETCH(int, signalNumber);
        HandshakeEndpoint endpoint(m_pki.issue({}));
        QProcess service;
        // Port 0 lets the system pick a free port; listeningPort reports it, and the output it
        // reads is kept in log to explain a failure.
        start(service, QStringList { u"--listen"_qs, u"127.0.0.1:0"_qs } + m_tlsArguments);
        QByteArray log;
        const quint16 port = listeningPort(service, log);
        QVERIFY2(port != 0, log.constData());

        // The check asks the service to connect to this local TLS endpoint and report on its
        // certificate.
        const QByteArray host = "localhost:" + QByteArray::number(endpoint.port());
        const RawResponse check
            = httpsGet(port, m_pki.ca().certificate, "/kestrave/app/checker.php?host=" + host);
        QCOMPARE(check.status, 200);
        // Fields are separated by "|||": first the host as asked, then the CA's name.
        QVERIFY(check.body.startsWith(host + "|||Kestrave Test CA|||"));
        // Not expired, trusted, issued for the host; the details follow.
        QCOMPARE(QString::fromUtf8(check.body).split(u"|||"_qs).mid(5, 3),
            QStringList({ u"1"_qs, u"1"_qs, u"1"_qs }));

        // One line per request: time, path, host asked, status and outcome, milliseconds.
        static const QRegularExpression line(
            uR"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z "GET /kestrave/app/checker\.php" host="localhost:\d+" 200 certificate, \d+ days, flags 111 \d+ ms)"_qs);
        // The comma expression appends any new standard error before matching the whole log, and
        // QTRY retries because the line may be written after the response arrives.
        QTRY_VERIFY2((log += service.readAllStandardError(), line.match(QString::fromUtf8(log)).hasMatch()),
            log.constData());

        ::kill(pid_t(service.processId()), signalNumber);
        // Ten seconds bound the shutdown; a hang fails here instead of blocking the run.
        QVERIFY(service.waitForFinished(10'000));
        QCOMPARE(service.exitStatus(), QProcess::NormalExit);
        QCOMPARE(service.exitCode(), 0);
        // Earlier output was already consumed into log, so this reads only what was written around
        // the stop.
        QVERIFY(service.readAllStandardError().contains("stopped"));
    }

    void refusesBadStarts_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("message");
        // Exit code 2 marks command-line errors; the "missing key" row below expects 1, for files
        // that cannot be read.
        QTest::addRow("bad listen") << QStringList { u"--listen"_qs, u"everywhere"_qs } << 2
                                    << QByteArray("--listen");
        QTest::addRow("unknown option") << QStringList { u"--verbose"_qs } << 2 << QByteArray("verbose");
        QTest::addRow("stray argument")
            << QStringList { u"example.org"_qs } << 2 << QByteArray("example.org");
        QTest::addRow("missing key") << QStringList { u"--tls-cert"_qs, u"/nonexistent/server.pem"_qs,
            u"--tls-key"_qs, u"/nonexistent/server.key"_qs }
                                     << 1 << QByteArray("cannot read /nonexistent/server.pem");
    }

    void refusesBadStarts()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, message);
        QProcess service;
        // A valid --listen comes first, so every row is refused because of its own arguments only.
        start(service, QStringList { u"--listen"_qs, u"127.0.0.1:0"_qs } + arguments);
        QVERIFY(service.waitForFinished(10'000));
        QCOMPARE(service.exitCode(), exitCode);
        const QByteArray error = service.readAllStandardError();
        QVERIFY2(error.contains(message), error.constData());
    }

    // Where the setup and the app keep the local CA, the service finds its certificate.
    void readsItsCertificateFromTheXdgDataFolder()
    {
        // Certificate and key go to <data home>/kestrave/tls, and the service is started with no
        // --tls-cert or --tls-key.
        QTemporaryDir dataHome;
        const TestIdentity identity = m_pki.issue({});
        const QString tls = dataHome.path() + u"/kestrave/tls/"_qs;
        QVERIFY(QDir().mkpath(tls));
        QFile certificate(tls + u"server.pem"_qs);
        QFile key(tls + u"server.key"_qs);
        QVERIFY(certificate.open(QIODevice::WriteOnly) && certificate.write(identity.certificatePem) > 0);
        QVERIFY(key.open(QIODevice::WriteOnly) && key.write(identity.keyPem) > 0);
        certificate.close();
        key.close();

        QProcess service;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_DATA_HOME"_qs, dataHome.path());
        // The certificate can then only be found through XDG_DATA_HOME.
        environment.insert(u"HOME"_qs, m_folder.path()); // which holds no ~/.local/share
        service.setProcessEnvironment(environment);
        start(service, { u"--listen"_qs, u"127.0.0.1:0"_qs });
        QByteArray log;
        const quint16 port = listeningPort(service, log);
        QVERIFY2(port != 0, log.constData());
        // The client trusts only the test CA, so a status of 200 shows the service presented the
        // certificate written above.
        const RawResponse page
            = httpsGet(port, m_pki.ca().certificate, "/kestrave/app/app_info.php?page=About");
        QCOMPARE(page.status, 200);
        // terminate sends SIGTERM; the exit status itself is checked in
        // servesLogsAndStopsCleanlyOnSignal.
        service.terminate();
        QVERIFY(service.waitForFinished(10'000));
    }

    void refusesAPortInUse()
    {
        // taken holds the port for the whole test, so the service's listen must fail.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        QProcess service;
        start(service,
            QStringList { u"--listen"_qs, u"127.0.0.1:%1"_qs.arg(taken.serverPort()) } + m_tlsArguments);
        QVERIFY(service.waitForFinished(10'000));
        QCOMPARE(service.exitCode(), 1);
        QVERIFY(service.readAllStandardError().contains("cannot listen"));
    }
};

// Provides main for this test class.
KESTRAVE_TEST_MAIN(TestServiceBinary)
#include "tst_servicebinary.moc"
