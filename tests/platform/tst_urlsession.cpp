#include <platform/UrlSession.h>
#include <tests/support/CannedHttpsServer.h>
#include <tests/support/TestMain.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <malloc.h>

namespace {

struct Completion
{
    bool called = false;
    std::optional<QByteArray> body;
    std::optional<HttpResponse> response;
    std::optional<TaskError> error;
    bool onMainThread = true;
};

} // namespace

class TestUrlSession : public QObject
{
    Q_OBJECT

private:
    TestPki m_pki;
    std::unique_ptr<CannedHttpsServer> m_server;
    std::unique_ptr<UrlSession> m_session;

    QUrl url(const QString &target) const { return QUrl(m_server->baseUrl() + target); }

    // Starts a task and records its completion, which arrives on the session's thread.
    std::pair<DataTaskHandle, std::shared_ptr<Completion>> start(const QString &target, bool resume = true)
    {
        auto completion = std::make_shared<Completion>();
        auto *mainThread = QThread::currentThread();
        DataTaskHandle task = m_session->dataTask(url(target), [=](auto body, auto response, auto error) {
            completion->onMainThread = QThread::currentThread() == mainThread;
            completion->body = body;
            completion->response = response;
            completion->error = error;
            QMetaObject::invokeMethod(
                qApp, [completion] { completion->called = true; }, Qt::QueuedConnection);
        });
        if (resume)
            task->resume();
        return { task, completion };
    }

private Q_SLOTS:
    void init()
    {
        m_server = std::make_unique<CannedHttpsServer>(m_pki);
        m_session = std::make_unique<UrlSession>(QList<QSslCertificate> { m_pki.ca().certificate });
    }

    void cleanup()
    {
        m_session.reset();
        m_server.reset();
        setAppExtraCaFile({});
    }

    void deliversStatusAndBody_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addRow("200") << 200 << QByteArray("a.test|||CA");
        QTest::addRow("200 empty body") << 200 << QByteArray();
        QTest::addRow("404") << 404 << QByteArray("not here");
        QTest::addRow("500 empty body") << 500 << QByteArray();
    }

    void deliversStatusAndBody()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_server->setReply(u"/check?host=a.test"_qs, CannedReply::answer(status, body));
        auto [task, completion] = start(u"/check?host=a.test"_qs);
        QTRY_VERIFY(completion->called);
        QVERIFY(!completion->onMainThread);
        QVERIFY(completion->body);
        QCOMPARE(*completion->body, body);
        QVERIFY(completion->response);
        QCOMPARE(completion->response->statusCode, status);
        QCOMPARE(task->state(), DataTask::State::Completed);
        QCOMPARE(m_server->receivedTargets(), QStringList { u"/check?host=a.test"_qs });
    }

    void droppedConnectionHasNoData()
    {
        m_server->setDefaultReply(CannedReply::drop());
        auto [task, completion] = start(u"/x"_qs);
        QTRY_VERIFY(completion->called);
        QVERIFY(!completion->body);
        QVERIFY(!completion->response);
        QVERIFY(completion->error);
        QCOMPARE(completion->error->code, QNetworkReply::RemoteHostClosedError);
    }

    void unreachableHostsHaveNoDataAndSayWhy_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QNetworkReply::NetworkError>("code");
        QTest::addRow("closed port") << u"https://localhost:%1/x"_qs << QNetworkReply::ConnectionRefusedError;
        QTest::addRow("unknown host")
            << u"https://no-such-host.invalid/x"_qs << QNetworkReply::HostNotFoundError;
        QTest::addRow("not https") << u"http://localhost:%1/x"_qs << QNetworkReply::ProtocolUnknownError;
    }

    void unreachableHostsHaveNoDataAndSayWhy()
    {
        QFETCH(QString, address);
        QFETCH(QNetworkReply::NetworkError, code);
        const quint16 closedPort = m_server->port();
        m_server.reset();
        auto completion = std::make_shared<Completion>();
        auto task = m_session->dataTask(QUrl(address.contains(u"%1"_qs) ? address.arg(closedPort) : address),
            [completion](auto body, auto response, auto error) {
                completion->body = body;
                completion->response = response;
                completion->error = error;
                QMetaObject::invokeMethod(qApp, [completion] { completion->called = true; });
            });
        task->resume();
        QTRY_VERIFY(completion->called);
        QVERIFY(!completion->body);
        QVERIFY(completion->error);
        QCOMPARE(completion->error->code, code);
    }

    void refusesAnUntrustedServer()
    {
        TestPki stranger(u"Unknown CA"_qs);
        m_server = std::make_unique<CannedHttpsServer>(stranger);
        m_server->setDefaultReply(CannedReply::answer(200, "should not be read"));
        auto [task, completion] = start(u"/x"_qs);
        QTRY_VERIFY(completion->called);
        QVERIFY(!completion->body);
        QVERIFY(completion->error);
        QCOMPARE(completion->error->code, QNetworkReply::SslHandshakeFailedError);
    }

    // The app's trust: the system's CAs, which the test server's CA is not among, and the CA
    // of the extra file. A second request starts with the trust that passed the first.
    void appTrustAddsTheExtraCaFile_data()
    {
        QTest::addColumn<QString>("extraCa");
        QTest::addColumn<bool>("passes");
        QTest::addRow("the server's CA") << u"server"_qs << true;
        QTest::addRow("another CA") << u"other"_qs << false;
        QTest::addRow("no extra CA file") << QString() << false;
    }

    void appTrustAddsTheExtraCaFile()
    {
        QFETCH(QString, extraCa);
        QFETCH(bool, passes);
        const TestPki other(u"Other CA"_qs);
        QTemporaryDir folder;
        if (!extraCa.isEmpty()) {
            QFile file(folder.filePath(u"ca.pem"_qs));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write((extraCa == u"server" ? m_pki : other).ca().certificatePem);
            file.close();
            setAppExtraCaFile(file.fileName());
        }
        m_session = std::make_unique<UrlSession>();
        m_server->setDefaultReply(CannedReply::answer(200, "answer"));
        for (int request = 0; request < 2; ++request) {
            auto [task, completion] = start(u"/x"_qs);
            QTRY_VERIFY(completion->called);
            QCOMPARE(completion->body.value_or(QByteArray()), passes ? QByteArray("answer") : QByteArray());
            if (!passes)
                QCOMPARE(completion->error->code, QNetworkReply::SslHandshakeFailedError);
        }
    }

    // The host of the URL, a name or an address, must be one the certificate names.
    void verifiesTheHostAgainstTheCertificate_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("dnsNames");
        QTest::addColumn<QStringList>("ipAddresses");
        QTest::addColumn<bool>("passes");
        const QStringList localhost { u"localhost"_qs };
        const QStringList loopback { u"127.0.0.1"_qs };
        QTest::addRow("name") << u"localhost"_qs << localhost << loopback << true;
        QTest::addRow("address") << u"127.0.0.1"_qs << localhost << loopback << true;
        QTest::addRow("another name")
            << u"localhost"_qs << QStringList { u"elsewhere.test"_qs } << QStringList() << false;
        QTest::addRow("address not named") << u"127.0.0.1"_qs << localhost << QStringList() << false;
        QTest::addRow("wildcard for a name")
            << u"localhost"_qs << QStringList { u"*.localhost"_qs } << QStringList() << false;
    }

    void verifiesTheHostAgainstTheCertificate()
    {
        QFETCH(QString, host);
        QFETCH(QStringList, dnsNames);
        QFETCH(QStringList, ipAddresses);
        QFETCH(bool, passes);
        CertificateSpec spec;
        spec.commonName = dnsNames.value(0, u"no name"_qs);
        spec.dnsNames = dnsNames;
        spec.ipAddresses = ipAddresses;
        m_server = std::make_unique<CannedHttpsServer>(m_pki.issue(spec));
        m_server->setDefaultReply(CannedReply::answer(200, "x"));
        auto completion = std::make_shared<Completion>();
        auto task = m_session->dataTask(QUrl(u"https://%1:%2/x"_qs.arg(host).arg(m_server->port())),
            [completion](auto body, auto, auto error) {
                completion->body = body;
                completion->error = error;
                QMetaObject::invokeMethod(qApp, [completion] { completion->called = true; });
            });
        task->resume();
        QTRY_VERIFY(completion->called);
        QCOMPARE(completion->body.has_value(), passes);
        if (!passes)
            QCOMPARE(completion->error->code, QNetworkReply::SslHandshakeFailedError);
    }

    void cancelCompletesWithoutData()
    {
        m_server->setDefaultReply(CannedReply::hang());
        auto [task, completion] = start(u"/slow"_qs);
        QTRY_COMPARE(m_server->receivedTargets().size(), 1);
        task->cancel();
        QTRY_VERIFY(completion->called);
        QVERIFY(!completion->body);
        QVERIFY(!completion->response);
        QCOMPARE(task->state(), DataTask::State::Completed);
        QVERIFY(completion->error);
        QCOMPARE(completion->error->code, QNetworkReply::OperationCanceledError);
    }

    void cancelBeforeResumeSendsNothing()
    {
        auto [task, completion] = start(u"/never"_qs, false);
        task->cancel();
        task->resume();
        QTRY_VERIFY(completion->called);
        QVERIFY(!completion->body);
        QTest::qWait(50);
        QVERIFY(m_server->receivedTargets().isEmpty());
    }

    void suspendHoldsTheCompletionUntilResumed()
    {
        m_server->setDefaultReply(
            CannedReply { 200, "late", CannedReply::Behaviour::Answer, std::chrono::milliseconds(100) });
        auto [task, completion] = start(u"/held"_qs);
        task->suspend();
        QTRY_COMPARE(m_server->receivedTargets().size(), 1);
        QTest::qWait(300);
        QVERIFY(!completion->called);
        QCOMPARE(task->state(), DataTask::State::Suspended);
        task->resume();
        QTRY_VERIFY(completion->called);
        QCOMPARE(completion->body.value_or(QByteArray()), QByteArray("late"));
    }

    void cancellingASuspendedTaskGivesNoData()
    {
        m_server->setDefaultReply(CannedReply::answer(200, "answer"));
        auto [task, completion] = start(u"/held"_qs);
        task->suspend();
        QTRY_COMPARE(m_server->receivedTargets().size(), 1);
        QTest::qWait(100);
        task->cancel();
        QTRY_VERIFY(completion->called);
        QVERIFY(!completion->body);
    }

    void completesEachTaskOnce()
    {
        m_server->setDefaultReply(CannedReply::answer(200, "once"));
        int calls = 0;
        auto task = m_session->dataTask(url(u"/once"_qs),
            [&calls](auto, auto, auto) { QMetaObject::invokeMethod(qApp, [&calls] { ++calls; }); });
        task->resume();
        QTRY_COMPARE(calls, 1);
        task->cancel();
        task->resume();
        QTest::qWait(100);
        QCOMPARE(calls, 1);
    }

    void cutsAnOversizedBody()
    {
        m_session->setMaximumBodyBytes(1000);
        m_server->setDefaultReply(CannedReply::answer(200, QByteArray(100'000, 'x')));
        auto [task, completion] = start(u"/big"_qs);
        QTRY_VERIFY(completion->called);
        QVERIFY(completion->error);
        QCOMPARE(completion->error->code, QNetworkReply::UnknownContentError);
        QCOMPARE(completion->body.value_or(QByteArray()).size(), 1000);
    }

    void manyTasksAtOnce()
    {
        m_server->setDefaultReply(CannedReply::answer(200, "ok"));
        auto done = std::make_shared<int>(0);
        std::vector<DataTaskHandle> tasks;
        for (int i = 0; i < 200; ++i) {
            tasks.push_back(m_session->dataTask(url(u"/many?i=%1"_qs.arg(i)), [done](auto body, auto, auto) {
                if (body == QByteArray("ok"))
                    QMetaObject::invokeMethod(qApp, [done] { ++*done; });
            }));
            tasks.back()->resume();
        }
        QTRY_COMPARE_WITH_TIMEOUT(*done, 200, 20000);
    }

    void tasksBeyondTheLimitWaitTheirTurn()
    {
        m_server->setDefaultReply(CannedReply::hang());
        const int limit = UrlSession::maximumRequestsInFlight;
        const auto target = [](int i) { return u"/wait?i=%1"_qs.arg(i); };
        std::vector<std::pair<DataTaskHandle, std::shared_ptr<Completion>>> tasks;
        for (int i = 0; i < limit + 6; ++i)
            tasks.push_back(start(target(i)));

        const auto &[waitingTask, waitingCompletion] = tasks.back();
        waitingTask->cancel();
        QTRY_VERIFY(waitingCompletion->called);
        QVERIFY(!waitingCompletion->body);

        for (int i = 0; i < limit; ++i)
            tasks[i].first->cancel();
        // The freed slots go to the waiting tasks, in order; the one cancelled while waiting is
        // never sent, so once a task started after them has arrived, it is not coming.
        auto fresh = start(u"/fresh"_qs);
        for (int i = limit; i < limit + 5; ++i)
            QTRY_VERIFY(m_server->receivedTargets().contains(target(i)));
        QTRY_VERIFY(m_server->receivedTargets().contains(u"/fresh"_qs));
        QVERIFY(!m_server->receivedTargets().contains(target(limit + 5)));
    }

    void requestsOneAfterAnotherReuseOneConnection()
    {
        m_server->setKeepAlive(true);
        m_server->setDefaultReply(CannedReply::answer(200, "answer"));
        for (int i = 0; i < 3; ++i) {
            const auto [task, completion] = start(u"/one?i=%1"_qs.arg(i));
            QTRY_VERIFY(completion->called);
            QCOMPARE(completion->body, QByteArray("answer"));
        }
        QCOMPARE(m_server->acceptedConnections(), 1);
    }

    void aBurstOfRequestsOpensMoreThanSixConnections()
    {
        m_server->setDefaultReply(CannedReply::hang());
        std::vector<std::pair<DataTaskHandle, std::shared_ptr<Completion>>> tasks;
        for (int i = 0; i < 30; ++i)
            tasks.push_back(start(u"/burst?i=%1"_qs.arg(i)));
        QTRY_COMPARE(m_server->receivedTargets().size(), 30);
        QCOMPARE(m_server->acceptedConnections(), 30);
        for (const auto &[task, completion] : tasks)
            task->cancel();
        for (const auto &[task, completion] : tasks)
            QTRY_VERIFY(completion->called);
    }

    void cancellingRequestsOnEveryConnectionFreesThem()
    {
        m_server->setDefaultReply(CannedReply::hang());
        std::vector<std::pair<DataTaskHandle, std::shared_ptr<Completion>>> tasks;
        for (int i = 0; i < 6; ++i)
            tasks.push_back(start(u"/hang?i=%1"_qs.arg(i)));
        QTRY_COMPARE(m_server->receivedTargets().size(), 6);
        for (const auto &[task, completion] : tasks)
            task->cancel();
        m_server->setDefaultReply(CannedReply::answer(200, "next"));
        auto [next, completion] = start(u"/next"_qs);
        QTRY_VERIFY(completion->called);
        QCOMPARE(completion->body.value_or(QByteArray()), QByteArray("next"));
    }

    void aConnectionTheServerClosedWhileIdleIsReplaced()
    {
        m_server->setKeepAlive(true);
        m_server->setDefaultReply(CannedReply::answer(200, "answer"));
        const auto [first, firstCompletion] = start(u"/first"_qs);
        QTRY_VERIFY(firstCompletion->called);
        m_server->closeConnections();
        const auto [second, secondCompletion] = start(u"/second"_qs);
        QTRY_VERIFY(secondCompletion->called);
        QCOMPARE(secondCompletion->body, QByteArray("answer"));
        QCOMPARE(m_server->acceptedConnections(), 2);
    }

    void aServerThatStopsAnsweringTimesOut()
    {
        m_session->setTimeout(std::chrono::milliseconds(300));
        m_server->setDefaultReply(CannedReply::hang());
        auto [task, completion] = start(u"/silent"_qs);
        QTRY_VERIFY(completion->called);
        QVERIFY(!completion->body);
        QCOMPARE(completion->error->code, QNetworkReply::TimeoutError);
    }

    // A failed request's connection goes at once, not at its time-out: a re-check of thousands
    // of hosts while the service is down must not hold a connection for each of them.
    void failedRequestsFreeTheirConnections()
    {
        const QUrl closedPort(u"https://localhost:%1/x"_qs.arg(m_server->port()));
        m_server.reset();
        const auto failAll = [this, &closedPort](int count) {
            auto failed = std::make_shared<std::atomic<int>>(0);
            for (int i = 0; i < count; ++i)
                m_session->dataTask(closedPort, [failed](auto, auto, auto) { ++*failed; })->resume();
            QTRY_COMPARE_WITH_TIMEOUT(failed->load(), count, 20000);
        };
        failAll(100); // the session's own allocations, made once
        const size_t before = mallinfo2().uordblks;
        failAll(2000);
        // A connection holds some 50 KB (TLS state, read buffer): kept, 2,000 are 100 MB.
        QCOMPARE_LT(mallinfo2().uordblks, before + 16 * 1024 * 1024);
    }

    void destroyingTheSessionWithTasksInFlightIsQuiet()
    {
        m_server->setDefaultReply(CannedReply::hang());
        auto [task, completion] = start(u"/hang"_qs);
        QTRY_COMPARE(m_server->receivedTargets().size(), 1);
        m_session.reset();
        task->cancel();
        QTest::qWait(50);
        QVERIFY(!completion->called);
    }
};

KESTRAVE_TEST_MAIN(TestUrlSession)
#include "tst_urlsession.moc"
