// A monitored host that stops answering, through the real kestrave and kestrave-service
// programs: hosts served by real TLS endpoints that go down and come back, a host that never
// existed, and the check service itself down. Desktop notifications go to a test bus.
#include <tests/app/CommandLineTestSupport.h>
#include <tests/service/ServiceTestSupport.h>
#include <tests/support/FakeNotificationsService.h>
#include <tests/support/PrivateSessionBus.h>
#include <tests/support/TestMain.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslServer>
#include <QTemporaryDir>

namespace {

// The reason expected for a stopped TlsHost. It appears in recheck output, notices, the monitoring
// JSON and the export.
const QString connectionRefused = u"Connection refused by the host."_qs;
// Under .invalid, which no resolver answers (RFC 6761).
const QString neverExisted = u"never-existed.invalid"_qs;

// A host that serves its certificate on a fixed loopback port, and can go down and come back
// on that same port.
class TlsHost
{
public:
    explicit TlsHost(const TestIdentity &identity)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(identity.certificate);
        tls.setPrivateKey(identity.key);
        // The host asks no certificate from whoever connects; what matters is the certificate it
        // presents.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(tls);
        // Accepted sockets are never read or written. Each is deleted when its peer disconnects.
        QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, &m_server, [this] {
            while (m_server.hasPendingConnections()) {
                QTcpSocket *socket = m_server.nextPendingConnection();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // m_port is still 0 here, so the first listen takes any free loopback port.
        start();
        // The chosen port is kept, so a later start() listens on the same port and name() stays
        // the same across stop() and start().
        m_port = m_server.serverPort();
    }

    QString name() const { return u"localhost:%1"_qs.arg(m_port); }
    void start()
    {
        // If the port is still taken when restarting, the whole run ends. A QVERIFY here would
        // only return from this helper and let the test go on with a host that is not listening.
        if (!m_server.listen(QHostAddress::LocalHost, m_port))
            qFatal("the test host cannot listen: %s", qPrintable(m_server.errorString()));
    }
    // Stops listening, so new connections to the port are refused, which is the reason the tests
    // expect.
    void stop() { m_server.close(); }

private:
    QSslServer m_server;
    quint16 m_port = 0;
};

} // namespace

class TestMonitoringNotices : public QObject
{
    Q_OBJECT

private:
    TestPki m_pki;
    QTemporaryDir m_folder;
    QString m_caFile;
    QStringList m_serviceArguments;
    std::unique_ptr<QProcess> m_service;
    // 0 means any free port. A nonzero value makes startService reuse that port, so the URL passed
    // to kestrave stays valid after a restart.
    quint16 m_servicePort = 0;
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<FakeNotificationsService> m_notifications;
    // Counts the buses created so far; each test's notifications connection is named from it.
    int m_buses = 0;

    void startService()
    {
        m_service = std::make_unique<QProcess>();
        QStringList arguments = m_serviceArguments;
        if (m_servicePort != 0)
            arguments << u"--listen"_qs << u"127.0.0.1:%1"_qs.arg(m_servicePort);
        else
            arguments << u"--listen"_qs << u"127.0.0.1:0"_qs;
        m_service->start(QString::fromUtf8(KESTRAVE_SERVICE_BINARY), arguments);
        QByteArray log;
        // Returns 0 when no port could be read; log holds the service's output, which becomes the
        // failure message.
        m_servicePort = listeningPort(*m_service, log);
        QVERIFY2(m_servicePort != 0, log.constData());
    }

    void stopService()
    {
        // A blocking wait with the default timeout, since kestrave must not reach a half-stopped
        // service.
        m_service->terminate();
        QVERIFY(m_service->waitForFinished());
    }

    CommandRun kestrave(QStringList arguments, const QString &ca = QString()) const
    {
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points kestrave at the test's private bus, so its notifications reach the fake service
        // and not a real desktop.
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, m_bus->address());
        app.setProcessEnvironment(environment);
        // The service URL and CA are appended after the caller's arguments. A null ca means the
        // test CA; any other string is passed as given, as the last test does with another CA's
        // file.
        arguments << u"--service"_qs << u"https://localhost:%1"_qs.arg(m_servicePort) << u"--ca"_qs
                  << (ca.isNull() ? m_caFile : ca);
        app.start(QString::fromUtf8(KESTRAVE_BINARY), arguments);
        return waitForCommand(app);
    }

    QStringList notices() const
    {
        QStringList shown;
        for (const ShownNotification &notification : m_notifications->shown())
            shown << notification.summary;
        return shown;
    }

    // The monitoring list as JSON, by host: answering, unanswered_since set or not, last_error.
    QMap<QString, QString> answering()
    {
        const CommandRun run = kestrave({ u"monitoring"_qs, u"--json"_qs });
        QMap<QString, QString> hosts;
        for (const QJsonValue &value : QJsonDocument::fromJson(run.out.toUtf8()).array()) {
            const QJsonObject host = value.toObject();
            // Each host maps to three words, for example "unanswered since Connection refused by
            // the host." or "answering - -". A last_error that is not a string becomes "-".
            hosts.insert(host.value(u"host"_qs).toString(),
                u"%1 %2 %3"_qs.arg(host.value(u"answering"_qs).toBool() ? u"answering"_qs : u"unanswered"_qs,
                    host.value(u"unanswered_since"_qs).isString() ? u"since"_qs : u"-"_qs,
                    host.value(u"last_error"_qs).toString(u"-"_qs)));
        }
        return hosts;
    }

    void monitor(const TlsHost &host)
    {
        const CommandRun run = kestrave({ u"monitor"_qs, host.name() });
        // On failure, the command's stderr is shown.
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    }

    // Waits until the test bus has shown `count` notifications, or a while longer.
    void waitForNotices(qsizetype count)
    {
        // Polls while running the event loop, so the fake service can receive D-Bus calls in the
        // meantime.
        QTRY_COMPARE_WITH_TIMEOUT(m_notifications->shown().size(), count, 10'000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The service's certificate comes from m_pki, so the ca.pem given to kestrave with --ca
        // verifies it. The service gets the same CA file through --trust-ca, and every TlsHost
        // identity is also issued by m_pki.
        const TestIdentity service = m_pki.issue(CertificateSpec {});
        m_caFile = writeTestFile(m_folder, u"ca.pem"_qs, m_pki.ca().certificatePem);
        m_serviceArguments = { u"--tls-cert"_qs,
            writeTestFile(m_folder, u"service.pem"_qs, service.certificatePem), u"--tls-key"_qs,
            writeTestFile(m_folder, u"service.key"_qs, service.keyPem), u"--trust-ca"_qs, m_caFile };
    }

    void init()
    {
        const QString store = CommandLineHarness::storePath();
        // The store file and its -wal and -shm companions are removed, so each test starts with no
        // monitored hosts.
        for (const QString &suffix : { u""_qs, u"-wal"_qs, u"-shm"_qs })
            QFile::remove(store + suffix);
        m_bus = std::make_unique<PrivateSessionBus>();
        QVERIFY2(!m_bus->address().isEmpty(), qPrintable(m_bus->errorString()));
        // A connection name of its own for each test's bus.
        m_notifications = std::make_unique<FakeNotificationsService>(
            m_bus->connect(u"notifications-%1"_qs.arg(++m_buses)));
        QVERIFY(m_notifications->isRegistered());
        // Each test's service takes a fresh port rather than the previous test's one.
        m_servicePort = 0;
        startService();
    }

    void cleanup()
    {
        // aServiceThatIsDownFlagsNoHost has already stopped the service, so it is only terminated
        // if still running.
        if (m_service && m_service->state() != QProcess::NotRunning)
            stopService();
        // The fake service was built on a connection from m_bus, so it is destroyed before the
        // bus.
        m_notifications.reset();
        m_bus.reset();
    }

    void aHostThatGoesDownIsFlaggedOnceAndAnswersAgain()
    {
        TlsHost steady(m_pki.issue(CertificateSpec {}));
        TlsHost flaky(m_pki.issue(CertificateSpec {}));
        monitor(steady);
        monitor(flaky);

        // The first re-check records both hosts as answering before anything goes down.
        CommandRun run = kestrave({ u"recheck"_qs });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(u"Re-checked 2 monitored hosts: 2 with a certificate, 0 without, 0 not "
                                    "answered by the check service; 0 changed.\n"_qs),
            qPrintable(run.out));
        QCOMPARE(run.err, QString());

        flaky.stop();
        // Two rounds: both must exit with 4 and give the same output, and the second must not add
        // a notice.
        for (int round = 0; round < 2; ++round) {
            run = kestrave({ u"recheck"_qs });
            QCOMPARE(run.exitCode, 4);
            QCOMPARE(run.out.split(u'\n', Qt::SkipEmptyParts),
                QStringList(
                    { u"Re-checked 2 monitored hosts: 1 with a certificate, 1 without, 0 not answered "
                      "by the check service; 0 changed."_qs,
                        u"NO CERTIFICATE  %1: %2"_qs.arg(flaky.name(), connectionRefused) }));
        }
        // Once, at the first re-check without a certificate.
        waitForNotices(1);
        QCOMPARE(
            notices(), QStringList { u"%1 stopped answering: %2"_qs.arg(flaky.name(), connectionRefused) });

        const QMap<QString, QString> down = answering();
        QCOMPARE(down.value(flaky.name()), u"unanswered since "_qs + connectionRefused);
        QCOMPARE(down.value(steady.name()), u"answering - -"_qs);
        const CommandRun list = kestrave({ u"monitoring"_qs });
        const QStringList rows = list.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 2);
        // The row order of the plain listing is not assumed.
        const QString flakyRow = rows[0].contains(flaky.name()) ? rows[0] : rows[1];
        QVERIFY2(
            flakyRow.contains(u"  NO ANSWER SINCE "_qs) && flakyRow.endsWith(u": "_qs + connectionRefused),
            qPrintable(flakyRow));
        const QString steadyRow = rows[0].contains(flaky.name()) ? rows[1] : rows[0];
        QVERIFY2(!steadyRow.contains(u"NO ANSWER"_qs), qPrintable(steadyRow));

        // The export names the host "host_name", where the monitoring JSON uses "host".
        const QJsonArray exported = QJsonDocument::fromJson(kestrave({ u"export"_qs }).out.toUtf8()).array();
        QCOMPARE(exported.size(), 2);
        for (const QJsonValue &value : exported) {
            const QJsonObject host = value.toObject();
            const bool isFlaky = host.value(u"host_name"_qs).toString() == flaky.name();
            QCOMPARE(host.value(u"answering"_qs), QJsonValue(!isFlaky));
            QCOMPARE(host.value(u"unanswered_since"_qs).isString(), isFlaky);
            // For steady, QJsonValue() is null and a missing key would read as undefined, so the
            // export must carry last_error as an explicit null.
            QCOMPARE(host.value(u"last_error"_qs), isFlaky ? QJsonValue(connectionRefused) : QJsonValue());
        }

        // The host comes back on the same port, so it keeps the same name in the store.
        flaky.start();
        run = kestrave({ u"recheck"_qs });
        QCOMPARE(run.exitCode, 0);
        run = kestrave({ u"recheck"_qs });
        QCOMPARE(run.exitCode, 0);
        // Two re-checks after recovery still give only one "answers again", for two notices in
        // all.
        waitForNotices(2);
        QCOMPARE(notices(),
            QStringList({ u"%1 stopped answering: %2"_qs.arg(flaky.name(), connectionRefused),
                u"%1 answers again"_qs.arg(flaky.name()) }));
        QCOMPARE(answering().value(flaky.name()), u"answering - -"_qs);
    }

    void aHostThatNeverExistedIsNamedWithTheServicesReason()
    {
        TlsHost steady(m_pki.issue(CertificateSpec {}));
        monitor(steady);
        // A host can only be monitored with a certificate: the one that never existed comes
        // in as an import would bring it from another machine.
        const QString record = uR"([{"host_name": "%1", "issuer": "Gone CA",
            "issued_on": "2025-01-01T00:00:00.000Z", "expires_on": "2031-01-01T00:00:00.000Z",
            "last_checked": "2025-06-01T00:00:00.000Z", "is_checked": false, "is_monitoring": true,
            "is_valid_certificate": true}])"_qs.arg(neverExisted);
        const QString file = writeTestFile(m_folder, u"gone.json"_qs, record.toUtf8());
        QCOMPARE(kestrave({ u"import"_qs, file }).exitCode, 0);

        const CommandRun run = kestrave({ u"recheck"_qs, u"--json"_qs });
        QCOMPARE(run.exitCode, 4);
        const QJsonObject outcome = QJsonDocument::fromJson(run.out.toUtf8()).object();
        // Two hosts: steady gave a certificate, and the service answered for the missing host too,
        // so none count as not answered by the service.
        QCOMPARE(outcome.value(u"hosts"_qs).toInt(), 2);
        QCOMPARE(outcome.value(u"answered"_qs).toInt(), 1);
        QCOMPARE(outcome.value(u"notAnsweredByService"_qs).toInt(), 0);
        const QJsonArray without = outcome.value(u"withoutCertificate"_qs).toArray();
        QCOMPARE(without.size(), 1);
        QCOMPARE(without[0].toObject().value(u"host"_qs).toString(), neverExisted);
        // The reason text comes from the service and is not fixed here. It only has to be
        // non-empty and match the notice and the monitoring list.
        const QString reason = without[0].toObject().value(u"reason"_qs).toString();
        QVERIFY2(!reason.isEmpty(), qPrintable(run.out));
        waitForNotices(1);
        QCOMPARE(notices(), QStringList { u"%1 stopped answering: %2"_qs.arg(neverExisted, reason) });
        QCOMPARE(answering().value(neverExisted), u"unanswered since "_qs + reason);
    }

    void aServiceThatIsDownFlagsNoHost()
    {
        TlsHost steady(m_pki.issue(CertificateSpec {}));
        monitor(steady);
        // The service is stopped after monitoring starts, so every re-check fails at the service,
        // not at the host.
        stopService();

        const CommandRun run = kestrave({ u"recheck"_qs });
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out,
            u"Re-checked 1 monitored host: 0 with a certificate, 0 without, 1 not answered by the check "
            "service; 0 changed.\n"_qs);
        const QStringList errors = run.errorLines();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(
            errors[0].startsWith(u"kestrave: 1 of 1 monitored host not re-checked: the check service could "
                                 "not be reached: "_qs),
            qPrintable(run.err));
        // A failed service is not counted against the host: steady stays answering with no error
        // recorded.
        QCOMPARE(answering().value(steady.name()), u"answering - -"_qs);
        // Gives any wrongly sent notification time to arrive on the bus before asserting that
        // there are none.
        QTest::qWait(200);
        QCOMPARE(notices(), QStringList());
    }

    // The service's own certificate from a CA the command line was not given.
    void aServiceThatCannotBeVerifiedIsNamedWithTheReason_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("start");
        // %1 is filled with the host's name in the test.
        QTest::addRow("check") << QStringList { u"check"_qs } << u"kestrave: no answer for %1: "_qs;
        QTest::addRow("monitor") << QStringList { u"monitor"_qs } << u"kestrave: cannot monitor %1: "_qs;
    }

    void aServiceThatCannotBeVerifiedIsNamedWithTheReason()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, start);
        TlsHost steady(m_pki.issue(CertificateSpec {}));
        // kestrave gets this unrelated CA, which did not sign the service's certificate, so
        // verifying the service fails.
        const TestPki otherPki(u"Another CA"_qs);
        const QString otherCa = writeTestFile(m_folder, u"other-ca.pem"_qs, otherPki.ca().certificatePem);

        // The host is appended to the row's command, so both check and monitor get one host.
        const CommandRun run = kestrave(arguments << steady.name(), otherCa);
        QCOMPARE(run.exitCode, 2);
        const QStringList errors = run.errorLines();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(
            errors[0].startsWith(start.arg(steady.name()) + u"the check service could not be reached: "_qs),
            qPrintable(run.err));
        QVERIFY2(errors[0].contains(u"certificate verify failed"_qs), qPrintable(run.err));
        // The message must also tell how to give the right CA.
        QVERIFY2(errors[0].contains(u"--ca FILE"_qs), qPrintable(run.err));
    }
};

// Needed because the Q_OBJECT class is declared in this .cpp file.
KESTRAVE_TEST_MAIN(TestMonitoringNotices)
#include "tst_monitoringnotices.moc"
