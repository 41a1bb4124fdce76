// The whole system on one machine: the real check service inspects a TLS endpoint that the
// test makes, and the app's own screens take the user from the check to monitoring.
#include <core/OrphanFunctions.h>
#include <monitor/AppServices.h>
#include <platform/NavigationController.h>
#include <platform/View.h>
#include <tests/support/CannedHttpsServer.h>
#include <tests/support/TestMain.h>
#include <ui/CheckedHostDelegate.h>
#include <ui/CheckedHosts.h>
#include <ui/CustomCellForCheckedHosts.h>
#include <ui/CustomCellForMonitoringHosts.h>
#include <ui/Images.h>
#include <ui/MonitoredHostDelegate.h>
#include <ui/MonitoringHosts.h>
#include <ui/ResultViewController.h>
#include <ui/Segues.h>
#include <ui/Theme.h>
#include <ui/ViewController.h>

#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>

namespace {

QString writeFile(const QTemporaryDir &folder, const QString &name, const QByteArray &content)
{
    QFile file(folder.filePath(name));
    // Any failure to open or fully write the file stops the run, since the service cannot start
    // without these files.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
    return file.fileName();
}

// Port 0 lets the system pick a free port; the probe closes on return so the service can bind it.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private:
    TestPki m_pki;
    QTemporaryDir m_files;
    QProcess m_service;
    quint16 m_servicePort = 0;
    TestIdentity m_endpointIdentity;
    std::unique_ptr<CannedHttpsServer> m_endpoint;
    std::unique_ptr<AppServices> m_services;
    ViewController *m_home = nullptr;
    std::unique_ptr<NavigationController> m_window;

    bool serviceAnswers()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_servicePort);
        // True once a connection opens within 200 ms, which means the service is listening.
        return socket.waitForConnected(200);
    }

    void startService()
    {
        // The service gets its own certificate from the test CA and is told to trust that same CA.
        const TestIdentity serviceIdentity = m_pki.issue(CertificateSpec {});
        m_servicePort = freeLoopbackPort();
        // The service's error output goes to the test's own, so its failures show in the log.
        m_service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_service.start(QStringLiteral(KESTRAVE_SERVICE_BINARY),
            { u"--listen"_qs, u"127.0.0.1:%1"_qs.arg(m_servicePort), u"--tls-cert"_qs,
                writeFile(m_files, u"service.pem"_qs, serviceIdentity.certificatePem), u"--tls-key"_qs,
                writeFile(m_files, u"service.key"_qs, serviceIdentity.keyPem), u"--trust-ca"_qs,
                writeFile(m_files, u"ca.pem"_qs, m_pki.ca().certificatePem) });
        QVERIFY(m_service.waitForStarted());
        // Polls for up to ten seconds, since the service may take time to bind after its process
        // starts.
        QTRY_VERIFY_WITH_TIMEOUT(serviceAnswers(), 10000);
    }

    template<typename Screen> Screen *showScreen(const QString &segue)
    {
        // Pops whatever screen is on top, without animation, so the segue runs from home;
        // qobject_cast gives null if a different screen comes up.
        m_window->popViewController(false);
        m_home->performSegue(segue, nullptr);
        return qobject_cast<Screen *>(m_window->topViewController());
    }

private Q_SLOTS:
    void initTestCase()
    {
        startService();
        m_endpointIdentity = m_pki.issue(CertificateSpec {});
        // The endpoint to be checked has a certificate from the same test CA, which the service
        // was told to trust.
        m_endpoint = std::make_unique<CannedHttpsServer>(m_endpointIdentity);

        AppServices::Options options;
        options.trustedCas = { m_pki.ca().certificate };
        options.checkServiceBaseUrl = u"https://localhost:%1"_qs.arg(m_servicePort);
        // Any stop from the store ends the run at once with its status.
        options.stop
            = [](int status, const QString &) { qFatal("store stopped the app with status %d", status); };
        m_services = std::make_unique<AppServices>(options);
        m_home = makeHomeScreen(*m_services);
        m_window = std::make_unique<NavigationController>(m_home);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanupTestCase()
    {
        // The screens go before the services they use, and the service process is stopped last.
        m_window.reset();
        m_services.reset();
        m_service.terminate();
        m_service.waitForFinished();
    }

    void aCheckedHostEndsUpMonitoredWithItsReminder()
    {
        // The endpoint is named with its port, and that full string is the host name in the store
        // and in the notification.
        const QString host = u"localhost:%1"_qs.arg(m_endpoint->port());

        QTest::mouseClick(m_home->ui().hostnameField, Qt::LeftButton);
        QTest::keyClicks(m_home->ui().hostnameField, host);
        QTest::mouseClick(m_home->ui().checkButton, Qt::LeftButton);
        // Waits up to fifteen seconds for the whole round trip through the service to reach the
        // result screen.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ResultViewController *>(m_window->topViewController()), 15000);

        auto *result = qobject_cast<ResultViewController *>(m_window->topViewController());
        QCOMPARE(result->ui().infoHost->text(), host);
        // The issuer is the test CA's name, read by the service from the endpoint's real
        // certificate.
        QCOMPARE(result->ui().infoIssuer->text(), u"Kestrave Test CA"_qs);
        QCOMPARE(result->ui().monitoringButton->text(), u"Start Monitoring"_qs);
        QTest::mouseClick(result->ui().monitoringButton, Qt::LeftButton);
        QCOMPARE(result->ui().monitoringButton->text(), u"Stop Monitoring"_qs);

        const CheckedHost record = m_services->savedHostManager.fetchHostsNamed(host).value(0);
        QVERIFY(record.isChecked());
        QVERIFY(record.isMonitoring());
        // The stored expiry must match the endpoint certificate's expiry to the second.
        QCOMPARE(record.expiresOn().value_or(QDateTime()).toSecsSinceEpoch(),
            m_endpointIdentity.certificate.expiryDate().toSecsSinceEpoch());
        const auto pending = m_services->notificationCenter.pendingNotificationRequests();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending[0].request.identifier, host);
        // There is one reminder, keyed by host, due 172800 seconds (48 hours) before expiry.
        QCOMPARE(
            pending[0].fireDate.toSecsSinceEpoch(), record.expiresOn()->addSecs(-172800).toSecsSinceEpoch());

        // The window is not shown: rows as the window's list draws them.
        constexpr int rowWidth = 390;
        auto *monitoring = showScreen<MonitoringHosts>(u"goToMonitoringHosts"_qs);
        QVERIFY(monitoring);
        QListView *monitoringList = monitoring->tableView();
        QCOMPARE(monitoringList->model()->rowCount(), 1);
        auto *row = &monitoring->delegate()->filledCell(monitoringList->model()->index(0, 0), rowWidth);
        QCOMPARE(row->host->text(), host);
        // The badge counts days with daysUntil on the stored expiry and is drawn in the theme's
        // safe colour.
        QCOMPARE(row->daysToExpiry->text(), QString::number(daysUntil(*record.expiresOn())));
        QCOMPARE(backgroundColor(row->daysToExpiry), Theme::safeColor());

        auto *history = showScreen<CheckedHosts>(u"goToCheckedHosts"_qs);
        QVERIFY(history);
        QListView *historyList = history->tableView();
        QCOMPARE(historyList->model()->rowCount(), 1);
        auto *entry = &history->delegate()->filledCell(historyList->model()->index(0, 0), rowWidth);
        QCOMPARE(entry->host->text(), host);
        // The open eye marks the host as monitored in the history.
        QCOMPARE(entry->monitoringStatus->image().cacheKey(), imageNamed(u"ico_eye_open.png"_qs).cacheKey());
    }
};

KESTRAVE_TEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
