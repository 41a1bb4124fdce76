/*
 * Tests UrlSession, an HTTPS client whose data tasks start only once resume is called and end in a
 * completion call that carries a body, a response, an error, or a mix of them. Each test gets a
 * fresh CannedHttpsServer with a certificate from the fixture's TestPki and a session given that
 * CA's certificate. Replies are scripted per target, and the server records the targets it
 * received and the connections it accepted and holds open. start and startAt turn each completion
 * into a shared Completion record. The record is filled on the session's thread and then marked
 * called on the main thread, where QTRY loops and waitForCompletion watch for it. The tests cover
 * delivery, connection errors, trust and host checks, cancel and suspend, the limit on requests in
 * flight, connection reuse, body framing and size limits, time-outs in each phase, calls from many
 * threads, and destroying the session.
 */
#include <platform/UrlSession.h>
#include <tests/support/CannedHttpsServer.h>
#include <tests/support/TestMain.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <latch>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Lets CannedReply be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(CannedReply)

#include <atomic>
#include <malloc.h>

namespace {

using namespace std::chrono_literals;

// The completion handler writes body, response, error and onMainThread on the thread it runs on.
// Only afterwards does a queued call on qApp set called and increment calls on the main thread, so
// a test that sees called reads fields that are already written. calls counts deliveries, so tests
// can check that a task completes exactly once.
struct Completion
{
    bool called = false;
    int calls = 0;
    std::optional<QByteArray> body;
    std::optional<HttpResponse> response;
    std::optional<TaskError> error;
    bool onMainThread = true;
};

// A listening socket on 127.0.0.1 whose queue of connections is full: the kernel drops the
// opening packets of any further connection, which so stays in its connect phase.
class FullListenQueue
{
public:
    // Binding to port 0 lets the kernel choose a free loopback port, which getsockname reads back.
    // Any failing step ends the whole run through qFatal.
    FullListenQueue()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0
            || listen(m_listener, 0) != 0
            || getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            qFatal("cannot listen on loopback");
        m_port = ntohs(address.sin_port);
        // A queue of length zero takes one connection.
        m_filler.connectToHost(QHostAddress::LocalHost, m_port);
        // Blocks until the filler's connection is established, so the queue is already full before
        // any task tries to connect.
        if (!m_filler.waitForConnected())
            qFatal("cannot fill the listen queue");
    }
    // Only the listening socket is closed by hand; the filler socket, a member, closes in its own
    // destructor.
    ~FullListenQueue() { close(m_listener); }

    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    // Never accepted, so it keeps the one place in the listen queue.
    QTcpSocket m_filler;
};

// Where a request stops: a server that accepts TCP connections and never says a word, so
// that the TLS handshake never ends, or one that never accepts them.
enum class SilentPhase { Connect, TlsHandshake };

} // namespace

class TestUrlSession : public QObject
{
    Q_OBJECT

private:
    // One TestPki serves every test of the object, so the CA that sessions are given is the same
    // in every row.
    TestPki m_pki;
    std::unique_ptr<CannedHttpsServer> m_server;
    std::unique_ptr<UrlSession> m_session;

    // The target is appended to the server's base URL as it is; every target here starts with a
    // slash.
    QUrl url(const QString &target) const { return QUrl(m_server->baseUrl() + target); }

    // Starts a task and records its completion, which arrives on the session's thread.
    std::pair<DataTaskHandle, std::shared_ptr<Completion>> start(const QString &target, bool resume = true)
    {
        return startAt(url(target), resume);
    }

    // The handler captures the record and the starting thread by value, so it stays valid however
    // long the task outlives the test's locals. onMainThread compares the thread the handler runs
    // on with the thread that created the task.
    std::pair<DataTaskHandle, std::shared_ptr<Completion>> startAt(const QUrl &address, bool resume = true)
    {
        auto completion = std::make_shared<Completion>();
        auto *mainThread = QThread::currentThread();
        DataTaskHandle task = m_session->dataTask(address, [=](auto body, auto response, auto error) {
            completion->onMainThread = QThread::currentThread() == mainThread;
            completion->body = body;
            completion->response = response;
            completion->error = error;
            QMetaObject::invokeMethod(
                qApp,
                [completion] {
                    completion->called = true;
                    ++completion->calls;
                },
                Qt::QueuedConnection);
        });
        // Passing false lets a test act on a task before it starts, as
        // cancelBeforeResumeSendsNothing and the many-threads test do.
        if (resume)
            task->resume();
        return { task, completion };
    }

    // A task to a server that stays silent in `phase`, started once the server is there; the
    // server lives as long as the returned holder.
    std::pair<DataTaskHandle, std::shared_ptr<Completion>> startSilent(
        SilentPhase phase, std::shared_ptr<void> &server)
    {
        quint16 port = 0;
        // Connect: the full queue drops the connection's opening packets. TlsHandshake: a
        // QTcpServer that never reads or writes, so TCP connects but no TLS reply ever comes.
        if (phase == SilentPhase::Connect) {
            auto queue = std::make_shared<FullListenQueue>();
            port = queue->port();
            // A shared_ptr<void> keeps the deleter of the concrete type, so the caller's holder
            // destroys either kind of server correctly.
            server = queue;
        } else {
            auto silent = std::make_shared<QTcpServer>();
            if (!silent->listen(QHostAddress::LocalHost, 0))
                qFatal("cannot listen on loopback");
            port = silent->serverPort();
            server = silent;
        }
        // The host is a literal loopback address, where both kinds of silent server listen.
        return startAt(QUrl(u"https://127.0.0.1:%1/silent"_qs.arg(port)));
    }

    // Waits in the event loop itself, which serves the test server as soon as a byte comes in;
    // QTRY's polling serves it only every few milliseconds, slower than some time-outs tried.
    static bool waitForCompletion(const Completion &completion)
    {
        // The 50 ms timer wakes WaitForMoreEvents regularly, so the deadline is checked even when
        // no other event arrives.
        QTimer tick;
        tick.start(50);
        const QDeadlineTimer deadline(5000);
        while (!completion.called && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // After 5 s without a completion this returns false, which the caller's QVERIFY turns into
        // a failure.
        return completion.called;
    }

    // Its QVERIFY and QCOMPARE return only from this helper, so a caller that goes on must check
    // QTest::currentTestFailed itself.
    static void verifyFailed(const Completion &completion, TaskError::Code code)
    {
        QVERIFY(!completion.body);
        QVERIFY(!completion.response);
        QVERIFY(completion.error);
        QCOMPARE(completion.error->code, code);
    }

    // On a server that keeps connections open: a request for `target`, answered with `reply`,
    // fails with `code` and gives no data; the next request is answered.
    void failsAndTheNextRequestWorks(const QString &target, const CannedReply &reply, TaskError::Code code)
    {
        // Keep-alive means the first connection could carry /next; the count of accepted
        // connections, checked by callers, shows whether it did.
        m_server->setKeepAlive(true);
        m_server->setReply(target, reply);
        m_server->setReply(u"/next"_qs, CannedReply::answer(200, "next"));
        const auto [failing, failingCompletion] = start(target);
        QTRY_VERIFY(failingCompletion->called);
        verifyFailed(*failingCompletion, code);
        // Stops here so that a failing first request does not lead on to a misleading check of the
        // second.
        if (QTest::currentTestFailed())
            return;
        const auto [next, nextCompletion] = start(u"/next"_qs);
        QTRY_VERIFY(nextCompletion->called);
        QCOMPARE(nextCompletion->body.value_or(QByteArray()), QByteArray("next"));
        // Both targets arrive, in order, and each only once.
        QCOMPARE(m_server->receivedTargets(), (QStringList { target, u"/next"_qs }));
    }

private Q_SLOTS:
    void init()
    {
        m_server = std::make_unique<CannedHttpsServer>(m_pki);
        // Each test row gets a new server and a session given the fixture CA's certificate.
        m_session = std::make_unique<UrlSession>(QList<QSslCertificate> { m_pki.ca().certificate });
    }

    void cleanup()
    {
        m_session.reset();
        m_server.reset();
        // Clears the app-wide extra CA file that appTrustAddsTheExtraCaFile sets, so it cannot
        // carry over into later tests.
        setAppExtraCaFile({});
    }

    void deliversStatusAndBody_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Error statuses and empty bodies are included: a 404 or 500 still arrives as a response
        // with a body present, not as an error.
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
        // The handler ran on a thread other than the test's.
        QVERIFY(!completion->onMainThread);
        QVERIFY(completion->body);
        QCOMPARE(*completion->body, body);
        QVERIFY(completion->response);
        QCOMPARE(completion->response->statusCode, status);
        QCOMPARE(task->state(), DataTask::State::Completed);
        // Exactly one request arrived, with its query string unchanged.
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
        QCOMPARE(completion->error->code, TaskError::Code::ConnectionClosed);
    }

    void unreachableHostsHaveNoDataAndSayWhy_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<TaskError::Code>("code");
        // %1 is filled with the port of the server the test destroys, so nothing listens there.
        // The unknown host is under .invalid, a name that never resolves. A plain http URL is
        // refused as UnsupportedUrl.
        QTest::addRow("closed port") << u"https://localhost:%1/x"_qs << TaskError::Code::ConnectionRefused;
        QTest::addRow("unknown host")
            << u"https://no-such-host.invalid/x"_qs << TaskError::Code::HostNotFound;
        QTest::addRow("not https") << u"http://localhost:%1/x"_qs << TaskError::Code::UnsupportedUrl;
    }

    void unreachableHostsHaveNoDataAndSayWhy()
    {
        QFETCH(QString, address);
        QFETCH(TaskError::Code, code);
        // The port is read before the server is reset; after the reset nothing listens on it.
        const quint16 closedPort = m_server->port();
        m_server.reset();
        auto completion = std::make_shared<Completion>();
        // Only addresses that contain %1 get the port, so the unknown-host URL is used as it is.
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
        // The server's certificate chains to a CA the session was not given, so the handshake
        // fails before the canned body can be read.
        TestPki stranger(u"Unknown CA"_qs);
        m_server = std::make_unique<CannedHttpsServer>(stranger);
        m_server->setDefaultReply(CannedReply::answer(200, "should not be read"));
        auto [task, completion] = start(u"/x"_qs);
        QTRY_VERIFY(completion->called);
        QVERIFY(!completion->body);
        QVERIFY(completion->error);
        QCOMPARE(completion->error->code, TaskError::Code::TlsHandshakeFailed);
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
            // "server" writes the fixture CA, which the test server's certificate chains to;
            // "other" writes an unrelated CA. An empty value writes no file.
            file.write((extraCa == u"server" ? m_pki : other).ca().certificatePem);
            file.close();
            // The file is set before the session below is built, and that session gets no
            // certificates of its own, so app trust alone decides.
            setAppExtraCaFile(file.fileName());
        }
        m_session = std::make_unique<UrlSession>();
        m_server->setDefaultReply(CannedReply::answer(200, "answer"));
        for (int request = 0; request < 2; ++request) {
            auto [task, completion] = start(u"/x"_qs);
            QTRY_VERIFY(completion->called);
            // A refused handshake must give no body, so the expected body is empty when the row
            // fails.
            QCOMPARE(completion->body.value_or(QByteArray()), passes ? QByteArray("answer") : QByteArray());
            if (!passes)
                QCOMPARE(completion->error->code, TaskError::Code::TlsHandshakeFailed);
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
        // The common name is the first DNS name, or "no name" when the list is empty.
        spec.commonName = dnsNames.value(0, u"no name"_qs);
        spec.dnsNames = dnsNames;
        spec.ipAddresses = ipAddresses;
        // The certificate comes from the fixture CA, which the session was given, so only the host
        // check can fail the handshake.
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
        // "address not named" fails because the address is not among the certificate's addresses,
        // even though localhost is named. "wildcard for a name" fails because *.localhost does not
        // cover localhost itself.
        QCOMPARE(completion->body.has_value(), passes);
        if (!passes)
            QCOMPARE(completion->error->code, TaskError::Code::TlsHandshakeFailed);
    }

    void cancelCompletesWithoutData()
    {
        m_server->setDefaultReply(CannedReply::hang());
        auto [task, completion] = start(u"/slow"_qs);
        // Waiting until the server has the request makes the cancel hit a request in flight, not
        // one still connecting.
        QTRY_COMPARE(m_server->receivedTargets().size(), 1);
        task->cancel();
        QTRY_VERIFY(completion->called);
        QVERIFY(!completion->body);
        QVERIFY(!completion->response);
        QCOMPARE(task->state(), DataTask::State::Completed);
        QVERIFY(completion->error);
        QCOMPARE(completion->error->code, TaskError::Code::Cancelled);
    }

    void cancelBeforeResumeSendsNothing()
    {
        auto [task, completion] = start(u"/never"_qs, false);
        // The cancel comes before any resume; the later resume must not send anything.
        task->cancel();
        task->resume();
        QTRY_VERIFY(completion->called);
        QVERIFY(!completion->body);
        // The short wait gives a late request time to reach the server before checking that none
        // came.
        QTest::qWait(50);
        QVERIFY(m_server->receivedTargets().isEmpty());
    }

    void suspendHoldsTheCompletionUntilResumed()
    {
        m_server->setDefaultReply(
            CannedReply { 200, "late", CannedReply::Behaviour::Answer, std::chrono::milliseconds(100) });
        auto [task, completion] = start(u"/held"_qs);
        // Suspending after resume lets the request go out, as the next line shows, while the
        // completion is held: 300 ms later it has still not come.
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
        // The answer may already be in, but cancelling a suspended task still gives no body.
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
        // After completion, neither cancel nor a second resume makes a second call.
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
        QCOMPARE(completion->error->code, TaskError::Code::BodyTooLarge);
        // With a limit of 1000 and a 100,000-byte body, the error comes with a body that is cut to
        // exactly 1000 bytes.
        QCOMPARE(completion->body.value_or(QByteArray()).size(), 1000);
    }

    void manyTasksAtOnce()
    {
        m_server->setDefaultReply(CannedReply::answer(200, "ok"));
        auto done = std::make_shared<int>(0);
        std::vector<DataTaskHandle> tasks;
        for (int i = 0; i < 200; ++i) {
            tasks.push_back(m_session->dataTask(url(u"/many?i=%1"_qs.arg(i)), [done](auto body, auto, auto) {
                // Only completions with the body "ok" count, so any failed task leaves the count
                // short and the 20 s wait fails.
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
        // On a hanging server the first limit tasks fill every slot and six more wait; the last of
        // these is cancelled while it waits.
        for (int i = 0; i < limit + 6; ++i)
            tasks.push_back(start(target(i)));

        const auto &[waitingTask, waitingCompletion] = tasks.back();
        waitingTask->cancel();
        QTRY_VERIFY(waitingCompletion->called);
        // Cancelled while waiting, it completes without a body and without a free slot.
        QVERIFY(!waitingCompletion->body);

        // Cancelling the tasks in flight frees limit slots for the five waiting tasks that are
        // left and for /fresh.
        for (int i = 0; i < limit; ++i)
            tasks[i].first->cancel();
        // The freed slots go to the waiting tasks, in order; the one cancelled while waiting is
        // never sent, so once a task started after them has arrived, it is not coming.
        auto fresh = start(u"/fresh"_qs);
        for (int i = limit; i < limit + 5; ++i)
            QTRY_VERIFY(m_server->receivedTargets().contains(target(i)));
        QTRY_VERIFY(m_server->receivedTargets().contains(u"/fresh"_qs));
        // Checked only after /fresh has arrived, which starts after the cancelled task, so a late
        // send of the cancelled task would already show.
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
        // Three requests in a row on a kept-alive server all arrive on one accepted connection.
        QCOMPARE(m_server->acceptedConnections(), 1);
    }

    void aBurstOfRequestsOpensMoreThanSixConnections()
    {
        m_server->setDefaultReply(CannedReply::hang());
        std::vector<std::pair<DataTaskHandle, std::shared_ptr<Completion>>> tasks;
        for (int i = 0; i < 30; ++i)
            tasks.push_back(start(u"/burst?i=%1"_qs.arg(i)));
        // Each hanging request keeps its connection busy, so all 30 at once need 30 connections.
        QTRY_COMPARE(m_server->receivedTargets().size(), 30);
        QCOMPARE(m_server->acceptedConnections(), 30);
        for (const auto &[task, completion] : tasks)
            task->cancel();
        // Every task is cancelled and waited for, so none is still running at cleanup.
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
        // The new default reply is set after the cancels, so only /next gets an answer; it must
        // not wait behind the six cancelled requests.
        m_server->setDefaultReply(CannedReply::answer(200, "next"));
        auto [next, completion] = start(u"/next"_qs);
        QTRY_VERIFY(completion->called);
        QCOMPARE(completion->body.value_or(QByteArray()), QByteArray("next"));
    }

    // A request that meets a kept connection the server closed goes again on a new one.
    void connectionsTheServerClosedWhileIdleAreReplaced_data()
    {
        QTest::addColumn<CannedHttpsServer::Closing>("closing");
        QTest::addColumn<int>("requests");
        using Closing = CannedHttpsServer::Closing;
        QTest::addRow("one, cleanly") << Closing::Cleanly << 1;
        QTest::addRow("one, without TLS close") << Closing::WithoutTlsClose << 1;
        QTest::addRow("several, cleanly") << Closing::Cleanly << 4;
        QTest::addRow("several, without TLS close") << Closing::WithoutTlsClose << 4;
    }

    void connectionsTheServerClosedWhileIdleAreReplaced()
    {
        QFETCH(CannedHttpsServer::Closing, closing);
        QFETCH(int, requests);
        m_server->setKeepAlive(true);
        m_server->setDefaultReply(CannedReply::answer(200, "answer"));
        // Two rounds: the second round's requests meet the connections that the server closed
        // after the first round.
        for (int round = 0; round < 2; ++round) {
            std::vector<std::pair<DataTaskHandle, std::shared_ptr<Completion>>> tasks;
            for (int i = 0; i < requests; ++i)
                tasks.push_back(start(u"/round%1?i=%2"_qs.arg(round).arg(i)));
            for (const auto &[task, completion] : tasks) {
                QTRY_VERIFY(completion->called);
                QCOMPARE(completion->body.value_or(QByteArray()), QByteArray("answer"));
            }
            // Requests started together each open a connection, so the total after each round is
            // (round + 1) × requests: with 4, that is 4 and then 8.
            QCOMPARE(m_server->acceptedConnections(), (round + 1) * requests);
            m_server->closeConnections(closing);
            // Waits until the server has closed every connection, so the next round cannot win a
            // race with the closing.
            QTRY_COMPARE(m_server->openConnections(), 0);
        }
        // Each request arrives exactly once.
        QCOMPARE(m_server->receivedTargets().size(), 2 * requests);
    }

    void aServerThatStopsAnsweringTimesOut()
    {
        // A hanging reply with a 300 ms time-out must end as TimedOut rather than wait on.
        m_session->setTimeout(std::chrono::milliseconds(300));
        m_server->setDefaultReply(CannedReply::hang());
        auto [task, completion] = start(u"/silent"_qs);
        QTRY_VERIFY(completion->called);
        QVERIFY(!completion->body);
        QCOMPARE(completion->error->code, TaskError::Code::TimedOut);
    }

    // A failed request's connection goes at once, not at its time-out: a re-check of thousands
    // of hosts while the service is down must not hold a connection for each of them.
    void failedRequestsFreeTheirConnections()
    {
        // The port of a server that is then destroyed, so every task fails at connect.
        const QUrl closedPort(u"https://localhost:%1/x"_qs.arg(m_server->port()));
        m_server.reset();
        const auto failAll = [this, &closedPort](int count) {
            // Atomic because the handler runs on the session's thread and increments the counter
            // there, with no queued call; QTRY reads it on the main thread.
            auto failed = std::make_shared<std::atomic<int>>(0);
            for (int i = 0; i < count; ++i)
                m_session->dataTask(closedPort, [failed](auto, auto, auto) { ++*failed; })->resume();
            QTRY_COMPARE_WITH_TIMEOUT(failed->load(), count, 20000);
        };
        failAll(100); // the session's own allocations, made once
        // uordblks is glibc's count of bytes in allocated heap blocks.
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
        // The session goes while its request hangs; the task handle outlives it.
        m_session.reset();
        task->cancel();
        QTest::qWait(50);
        // Neither the destruction nor the later cancel brings a completion.
        QVERIFY(!completion->called);
    }

    // Every way a response can say where its body ends; a connection that the response leaves
    // open carries the next request.
    void readsEveryBodyFraming_data()
    {
        QTest::addColumn<CannedReply::Framing>("framing");
        QTest::addColumn<bool>("keepAlive");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("connections");
        using Framing = CannedReply::Framing;
        const QByteArray small("a.test|||CA");
        QByteArray large(100'000, 'x');
        // Every seventh byte becomes a letter chosen by its index ('a' + i % 26), so lost or
        // reordered bytes change the body.
        for (qsizetype i = 0; i < large.size(); i += 7)
            large[i] = char('a' + i % 26);
        // Two connections where the response closes its own: with keep-alive off, or with
        // until-close framing, whose body ends only when the connection does, even with keep-alive
        // on.
        QTest::addRow("length, kept alive") << Framing::ContentLength << true << small << 1;
        QTest::addRow("length, closed") << Framing::ContentLength << false << small << 2;
        QTest::addRow("length, large") << Framing::ContentLength << true << large << 1;
        QTest::addRow("chunked, kept alive") << Framing::Chunked << true << small << 1;
        QTest::addRow("chunked, closed") << Framing::Chunked << false << small << 2;
        QTest::addRow("chunked, large") << Framing::Chunked << true << large << 1;
        QTest::addRow("chunked, empty") << Framing::Chunked << true << QByteArray() << 1;
        QTest::addRow("until close") << Framing::UntilClose << true << small << 2;
        QTest::addRow("until close, large") << Framing::UntilClose << true << large << 2;
        QTest::addRow("until close, empty") << Framing::UntilClose << true << QByteArray() << 2;
    }

    void readsEveryBodyFraming()
    {
        QFETCH(CannedReply::Framing, framing);
        QFETCH(bool, keepAlive);
        QFETCH(QByteArray, body);
        QFETCH(int, connections);
        m_server->setKeepAlive(keepAlive);
        m_server->setDefaultReply(CannedReply::framed(framing, body));
        for (int request = 0; request < 2; ++request) {
            const auto [task, completion] = start(u"/framed?i=%1"_qs.arg(request));
            QTRY_VERIFY(completion->called);
            // value_or keeps the message from reading an empty optional when there is no error.
            QVERIFY2(!completion->error, qPrintable(completion->error.value_or(TaskError()).text));
            QCOMPARE(completion->response.value_or(HttpResponse()).statusCode, 200);
            // The fallback "no body" differs from every expected body, including the empty ones,
            // so a missing body fails the comparison.
            QCOMPARE(completion->body.value_or("no body"), body);
        }
        QCOMPARE(m_server->acceptedConnections(), connections);
    }

    void cutsAnOversizedBodyInEveryFraming_data()
    {
        QTest::addColumn<CannedReply::Framing>("framing");
        QTest::addRow("length") << CannedReply::Framing::ContentLength;
        QTest::addRow("chunked") << CannedReply::Framing::Chunked;
        QTest::addRow("until close") << CannedReply::Framing::UntilClose;
    }

    // The rest of a cut body is never read, so its connection cannot carry the next request.
    void cutsAnOversizedBodyInEveryFraming()
    {
        QFETCH(CannedReply::Framing, framing);
        m_session->setMaximumBodyBytes(1000);
        m_server->setKeepAlive(true);
        m_server->setReply(u"/big"_qs, CannedReply::framed(framing, QByteArray(100'000, 'x')));
        m_server->setReply(u"/small"_qs, CannedReply::answer(200, "small"));
        const auto [big, bigCompletion] = start(u"/big"_qs);
        QTRY_VERIFY(bigCompletion->called);
        QVERIFY(bigCompletion->error);
        QCOMPARE(bigCompletion->error->code, TaskError::Code::BodyTooLarge);
        // The cut body is the first 1000 bytes, all 'x'.
        QCOMPARE(bigCompletion->body.value_or(QByteArray()), QByteArray(1000, 'x'));
        const auto [small, smallCompletion] = start(u"/small"_qs);
        QTRY_VERIFY(smallCompletion->called);
        QCOMPARE(smallCompletion->body.value_or(QByteArray()), QByteArray("small"));
        // /small arrives on a second connection.
        QCOMPARE(m_server->acceptedConnections(), 2);
    }

    // A body of exactly the limit is whole, and leaves its connection for the next request.
    void aBodyAtTheLimitIsWholeInEveryFraming_data()
    {
        QTest::addColumn<CannedReply::Framing>("framing");
        QTest::addColumn<int>("connections");
        QTest::addRow("length") << CannedReply::Framing::ContentLength << 1;
        QTest::addRow("chunked") << CannedReply::Framing::Chunked << 1;
        QTest::addRow("until close") << CannedReply::Framing::UntilClose << 2;
    }

    void aBodyAtTheLimitIsWholeInEveryFraming()
    {
        QFETCH(CannedReply::Framing, framing);
        QFETCH(int, connections);
        const QByteArray body(1000, 'x');
        // The limit equals the body size, 1000, so nothing is cut and no error comes.
        m_session->setMaximumBodyBytes(body.size());
        m_server->setKeepAlive(true);
        m_server->setDefaultReply(CannedReply::framed(framing, body));
        for (int request = 0; request < 2; ++request) {
            const auto [task, completion] = start(u"/limit?i=%1"_qs.arg(request));
            QTRY_VERIFY(completion->called);
            QVERIFY2(!completion->error, qPrintable(completion->error.value_or(TaskError()).text));
            QCOMPARE(completion->body.value_or(QByteArray()), body);
        }
        // Until-close framing still needs two connections, since its body ends only when the
        // connection closes.
        QCOMPARE(m_server->acceptedConnections(), connections);
    }

    // A transfer coding other than chunked, or one beside a length, is framing the session
    // never asked for: the response is refused rather than read by the length, and its
    // connection is not used again.
    void refusesFramingItDidNotAskFor_data()
    {
        // Each row adds a header that contradicts the reply's own framing.
        QTest::addColumn<CannedReply>("reply");
        using Framing = CannedReply::Framing;
        QTest::addRow("another coding with a length")
            << CannedReply::withHeaders(Framing::ContentLength, "ok", "Transfer-Encoding: gzip\r\n");
        QTest::addRow("another coding until close")
            << CannedReply::withHeaders(Framing::UntilClose, "ok", "Transfer-Encoding: gzip\r\n");
        QTest::addRow("chunks with a length")
            << CannedReply::withHeaders(Framing::Chunked, "ok", "Content-Length: 2\r\n");
        QTest::addRow("another coding, then chunks")
            << CannedReply::withHeaders(Framing::Chunked, "ok", "Transfer-Encoding: gzip\r\n");
    }

    void refusesFramingItDidNotAskFor()
    {
        QFETCH(CannedReply, reply);
        failsAndTheNextRequestWorks(u"/framed"_qs, reply, TaskError::Code::MalformedResponse);
        // The refused response's connection is not reused: two are accepted.
        QCOMPARE(m_server->acceptedConnections(), 2);
    }

    // A time-out that closes a kept-alive connection just as the response's last byte comes in
    // ends the request once, with the answer or as timed out; a connection it closed is never
    // used again: the next request goes out on a new one and is answered.
    void aConnectionTheTimeoutClosedIsNotReused()
    {
        const auto timeout = 50ms;
        const QByteArray body("a.test|||CA");
        m_server->setKeepAlive(true);
        m_server->setReply(u"/next"_qs, CannedReply::answer(200, "next"));
        for (int round = 0; round < 40; ++round) {
            // Around the time-out, mostly just after it.
            const auto hold = timeout + std::chrono::milliseconds(round % 6 - 1);
            m_server->setReply(u"/held"_qs, CannedReply::lastByteLate(body, hold));
            m_session->setTimeout(timeout);
            const auto [held, heldCompletion] = start(u"/held"_qs);
            // Uses waitForCompletion rather than QTRY, so the test server is served at once, close
            // to the 50 ms time-out.
            QVERIFY(waitForCompletion(*heldCompletion));
            // Read after the held request ended; if it timed out, /next must open exactly one new
            // connection.
            const int connectionsBefore = m_server->acceptedConnections();
            const bool timedOut = heldCompletion->error.has_value();
            if (timedOut)
                verifyFailed(*heldCompletion, TaskError::Code::TimedOut);
            else
                QCOMPARE(heldCompletion->body.value_or(QByteArray()), body);
            // The long time-out leaves only the held request able to time out.
            m_session->setTimeout(10s);
            const auto [next, nextCompletion] = start(u"/next"_qs);
            QVERIFY(waitForCompletion(*nextCompletion));
            QVERIFY2(!nextCompletion->error, qPrintable(nextCompletion->error.value_or(TaskError()).text));
            QCOMPARE(nextCompletion->body.value_or(QByteArray()), QByteArray("next"));
            if (timedOut)
                QCOMPARE(m_server->acceptedConnections(), connectionsBefore + 1);
            // Checked after /next has completed, so a second completion of the held task, if any
            // had been queued, would already have arrived.
            QCOMPARE(heldCompletion->calls, 1);
        }
    }

    // A response whose connection ends before the response does gives nothing of it, and the
    // broken connection is not used again.
    void aResponseCutShortGivesNoDataAndTheNextRequestWorks_data()
    {
        QTest::addColumn<CannedReply>("reply");
        using Behaviour = CannedReply::Behaviour;
        using Framing = CannedReply::Framing;
        // A 20,000-byte body leaves room for the cut to fall in the middle of it.
        const QByteArray body(20'000, 'x');
        QTest::addRow("closed before the head") << CannedReply::drop();
        QTest::addRow("closed mid body, length")
            << CannedReply::framed(Framing::ContentLength, body, Behaviour::CloseMidBody);
        QTest::addRow("closed mid body, chunked")
            << CannedReply::framed(Framing::Chunked, body, Behaviour::CloseMidBody);
        QTest::addRow("cut mid body, length")
            << CannedReply::framed(Framing::ContentLength, body, Behaviour::ResetMidBody);
        QTest::addRow("cut mid body, chunked")
            << CannedReply::framed(Framing::Chunked, body, Behaviour::ResetMidBody);
    }

    void aResponseCutShortGivesNoDataAndTheNextRequestWorks()
    {
        QFETCH(CannedReply, reply);
        // Every case must end as ConnectionClosed, and /next is then answered.
        failsAndTheNextRequestWorks(u"/cut"_qs, reply, TaskError::Code::ConnectionClosed);
    }

    // The time-out counts from the last byte that moved: a slow answer that keeps coming is
    // read whole, although it takes longer than the time-out.
    void theTimeoutMovesWithEveryByteReceived()
    {
        const auto timeout = 600ms;
        const QByteArray body("twelve bytes");
        m_session->setTimeout(timeout);
        m_server->setDefaultReply(CannedReply::trickled(body, 100ms));
        QElapsedTimer elapsed;
        elapsed.start();
        const auto [task, completion] = start(u"/trickle"_qs);
        // The wait is 10 s, since the slow answer itself takes longer than the default QTRY wait
        // would allow.
        QTRY_VERIFY_WITH_TIMEOUT(completion->called, 10'000);
        QVERIFY2(!completion->error, qPrintable(completion->error.value_or(TaskError()).text));
        QCOMPARE(completion->body.value_or(QByteArray()), body);
        // More than 1200 ms, twice the time-out, passes without the task timing out.
        QCOMPARE_GT(elapsed.elapsed(), 2 * timeout.count());
    }

    void timesOutInEveryPhase_data()
    {
        QTest::addColumn<std::optional<SilentPhase>>("silentPhase");
        QTest::addColumn<CannedReply>("reply");
        using Behaviour = CannedReply::Behaviour;
        using Framing = CannedReply::Framing;
        const QByteArray body(20'000, 'x');
        // Rows with a phase use startSilent, and the canned server is set with an empty
        // CannedReply; rows without one send /x to the canned server.
        QTest::addRow("connect") << std::optional(SilentPhase::Connect) << CannedReply();
        QTest::addRow("TLS handshake") << std::optional(SilentPhase::TlsHandshake) << CannedReply();
        QTest::addRow("waiting for the head") << std::optional<SilentPhase>() << CannedReply::hang();
        QTest::addRow("mid body, length")
            << std::optional<SilentPhase>()
            << CannedReply::framed(Framing::ContentLength, body, Behaviour::StallMidBody);
        QTest::addRow("mid body, chunked")
            << std::optional<SilentPhase>()
            << CannedReply::framed(Framing::Chunked, body, Behaviour::StallMidBody);
        QTest::addRow("mid body, until close")
            << std::optional<SilentPhase>()
            << CannedReply::framed(Framing::UntilClose, body, Behaviour::StallMidBody);
    }

    void timesOutInEveryPhase()
    {
        QFETCH(std::optional<SilentPhase>, silentPhase);
        QFETCH(CannedReply, reply);
        m_session->setTimeout(300ms);
        m_server->setDefaultReply(reply);
        // Declared before the task, so it is destroyed after it, and the silent server lives as
        // long as the task.
        std::shared_ptr<void> silentServer;
        const auto [task, completion]
            = silentPhase ? startSilent(*silentPhase, silentServer) : start(u"/x"_qs);
        QTRY_VERIFY(completion->called);
        // Each phase must end as TimedOut after 300 ms.
        verifyFailed(*completion, TaskError::Code::TimedOut);
    }

    // A connection kept open for the next request waits a while for it; the wait must not
    // stretch the time-out of that request, nor the time-out of the last one the wait.
    void aReusedConnectionTimesOutInTime()
    {
        m_server->setKeepAlive(true);
        m_server->setReply(u"/first"_qs, CannedReply::answer(200, "first"));
        m_server->setReply(u"/second"_qs, CannedReply::hang());
        // The first request runs under a 30 s time-out and leaves its connection idle and kept
        // open.
        m_session->setTimeout(30s);
        const auto [first, firstCompletion] = start(u"/first"_qs);
        QTRY_VERIFY(firstCompletion->called);
        QCOMPARE(firstCompletion->body.value_or(QByteArray()), QByteArray("first"));
        // The second request, under a 300 ms time-out, must fail within the 5 s wait although its
        // connection sat idle first.
        m_session->setTimeout(300ms);
        const auto [second, secondCompletion] = start(u"/second"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(secondCompletion->called, 5000);
        verifyFailed(*secondCompletion, TaskError::Code::TimedOut);
        // Both requests went over the one connection.
        QCOMPARE(m_server->acceptedConnections(), 1);
    }

    // Time-outs as short as the steps of a request end it in any of them, at times the very
    // moment a step completes too: each request ends once, with its answer or as timed out,
    // and leaves no connection behind that fails the next request.
    void timeoutsAsShortAsTheStepsOfARequest()
    {
        m_server->setKeepAlive(true);
        m_server->setDefaultReply(CannedReply::answer(200, "ok"));
        std::vector<std::pair<DataTaskHandle, std::shared_ptr<Completion>>> tasks;
        for (int i = 0; i < 400; ++i) {
            // Time-outs cycle from 0 to 7 ms, and each request is awaited before the next starts,
            // so one request runs at a time.
            m_session->setTimeout(std::chrono::milliseconds(i % 8));
            tasks.push_back(start(u"/short?i=%1"_qs.arg(i)));
            QVERIFY(waitForCompletion(*tasks.back().second));
        }
        // Each task either timed out with no data or got "ok"; no other outcome is allowed.
        for (const auto &[task, completion] : tasks) {
            if (completion->error)
                verifyFailed(*completion, TaskError::Code::TimedOut);
            else
                QCOMPARE(completion->body.value_or(QByteArray()), QByteArray("ok"));
        }
        // With a long time-out, the ten later requests must all succeed on whatever connections
        // are left behind.
        m_session->setTimeout(10s);
        for (int i = 0; i < 10; ++i) {
            const auto [task, completion] = start(u"/after?i=%1"_qs.arg(i));
            QVERIFY(waitForCompletion(*completion));
            QCOMPARE(completion->body.value_or(QByteArray()), QByteArray("ok"));
        }
        // Waits for any late second completion before checking that every task was completed only
        // once.
        QTest::qWait(100);
        for (const auto &[task, completion] : tasks)
            QCOMPARE(completion->calls, 1);
    }

    void cancelEndsARequestInEveryPhase_data()
    {
        QTest::addColumn<std::optional<SilentPhase>>("silentPhase");
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<bool>("waitForTheRequest");
        const QByteArray body(20'000, 'x');
        // "at once" cancels right after start; rows that wait for the request cancel only after
        // the server has it.
        QTest::addRow("at once") << std::optional<SilentPhase>() << CannedReply::hang() << false;
        QTest::addRow("connect") << std::optional(SilentPhase::Connect) << CannedReply() << false;
        QTest::addRow("TLS handshake") << std::optional(SilentPhase::TlsHandshake) << CannedReply() << false;
        QTest::addRow("waiting for the head") << std::optional<SilentPhase>() << CannedReply::hang() << true;
        QTest::addRow("mid body") << std::optional<SilentPhase>()
                                  << CannedReply::framed(CannedReply::Framing::Chunked, body,
                                         CannedReply::Behaviour::StallMidBody)
                                  << true;
        QTest::addRow("trickling") << std::optional<SilentPhase>() << CannedReply::trickled(body, 20ms)
                                   << true;
    }

    void cancelEndsARequestInEveryPhase()
    {
        QFETCH(std::optional<SilentPhase>, silentPhase);
        QFETCH(CannedReply, reply);
        QFETCH(bool, waitForTheRequest);
        m_server->setDefaultReply(reply);
        std::shared_ptr<void> silentServer;
        const auto [task, completion]
            = silentPhase ? startSilent(*silentPhase, silentServer) : start(u"/x"_qs);
        if (waitForTheRequest)
            QTRY_COMPARE(m_server->receivedTargets().size(), 1);
        task->cancel();
        QTRY_VERIFY(completion->called);
        verifyFailed(*completion, TaskError::Code::Cancelled);
        QCOMPARE(task->state(), DataTask::State::Completed);
        // Nothing that the request was waiting for completes it again.
        QTest::qWait(100);
        QCOMPARE(completion->calls, 1);
    }

    // With one request slot free, waiting tasks run one at a time in the order they were
    // resumed; those cancelled while waiting are never sent and complete at once.
    void waitingTasksRunInOrderAndThoseCancelledAreNeverSent()
    {
        m_server->setKeepAlive(true);
        m_server->setReply(u"/hang"_qs, CannedReply::hang());
        m_server->setDefaultReply(CannedReply::answer(200, "ok"));
        std::vector<std::pair<DataTaskHandle, std::shared_ptr<Completion>>> hanging;
        // One slot below the limit is left free, so the waiting tasks go out one at a time.
        for (int i = 0; i < UrlSession::maximumRequestsInFlight - 1; ++i)
            hanging.push_back(start(u"/hang"_qs));
        std::vector<std::pair<DataTaskHandle, std::shared_ptr<Completion>>> waiting;
        QStringList expected;
        for (int i = 0; i < 40; ++i) {
            waiting.push_back(start(u"/wait?i=%1"_qs.arg(i)));
            // Cancels i = 1, 4, …, 37 right after start: 13 of the 40, so 27 are expected to
            // arrive.
            if (i % 3 == 1)
                waiting.back().first->cancel();
            else
                expected << u"/wait?i=%1"_qs.arg(i);
        }
        for (int i = 0; i < int(waiting.size()); ++i) {
            const Completion &completion = *waiting[i].second;
            QTRY_VERIFY(completion.called);
            if (i % 3 == 1)
                verifyFailed(completion, TaskError::Code::Cancelled);
            else
                QCOMPARE(completion.body.value_or(QByteArray()), QByteArray("ok"));
        }
        QStringList received = m_server->receivedTargets();
        received.removeAll(u"/hang"_qs);
        // With the hanging targets removed, the targets received are exactly the uncancelled ones,
        // in the order they started.
        QCOMPARE(received, expected);
        for (const auto &[task, completion] : waiting)
            QCOMPARE(completion->calls, 1);
        // The hanging tasks never complete and keep their slots to the end.
        for (const auto &[task, completion] : hanging)
            QVERIFY(!completion->called);
    }

    // Calls on one task from many threads at once: one request, one completion.
    void callsFromManyThreadsAtOnceCompleteATaskOnce_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addRow("resume") << false;
        QTest::addRow("resume, suspend, resume, cancel") << true;
    }

    void callsFromManyThreadsAtOnceCompleteATaskOnce()
    {
        QFETCH(bool, cancel);
        m_server->setDefaultReply(cancel ? CannedReply::hang() : CannedReply::answer(200, "once"));
        // Left unresumed, so that the threads race to make the first resume.
        const auto [task, completion] = start(u"/shared"_qs, false);
        constexpr int threadCount = 8;
        // The latch releases all eight threads together, so their calls overlap.
        std::latch ready(threadCount);
        std::vector<std::jthread> threads;
        for (int i = 0; i < threadCount; ++i)
            threads.emplace_back([&ready, task = task, cancel] {
                ready.arrive_and_wait();
                for (int call = 0; call < 50; ++call) {
                    task->resume();
                    if (cancel) {
                        task->suspend();
                        task->resume();
                        task->cancel();
                    }
                }
            });
        // Clearing the vector joins every jthread, so every call has returned before the checks.
        threads.clear();
        QTRY_VERIFY(completion->called);
        if (cancel)
            verifyFailed(*completion, TaskError::Code::Cancelled);
        else
            QCOMPARE(completion->body.value_or(QByteArray()), QByteArray("once"));
        QTest::qWait(100);
        QCOMPARE(completion->calls, 1);
        // Rows that cancel may send nothing, if a cancel wins before the request goes out.
        QVERIFY(m_server->receivedTargets().size() <= 1);
        if (!cancel)
            QCOMPARE(m_server->receivedTargets().size(), 1);
    }

    // Whatever the session is doing when it goes, no completion comes after it.
    void destroyingTheSessionIsQuietInEveryState_data()
    {
        QTest::addColumn<QString>("state");
        for (const char *state : { "queued", "looking up the host", "connect", "TLS handshake", "in flight",
                 "trickling", "completion held", "connections idle" })
            QTest::addRow("%s", state) << QString::fromLatin1(state);
    }

    void destroyingTheSessionIsQuietInEveryState()
    {
        QFETCH(QString, state);
        m_server->setKeepAlive(true);
        m_server->setReply(u"/hang"_qs, CannedReply::hang());
        m_server->setReply(u"/trickle"_qs, CannedReply::trickled(QByteArray(1000, 'x'), 10ms));
        m_server->setDefaultReply(CannedReply::answer(200, "ok"));
        std::shared_ptr<void> silentServer;
        std::vector<std::pair<DataTaskHandle, std::shared_ptr<Completion>>> tasks;
        int completedBefore = 0;
        if (state == u"queued") {
            // Ten tasks more than the limit; waiting until exactly limit targets arrive leaves ten
            // still queued.
            for (int i = 0; i < UrlSession::maximumRequestsInFlight + 10; ++i)
                tasks.push_back(start(u"/hang"_qs));
            QTRY_COMPARE(m_server->receivedTargets().size(), UrlSession::maximumRequestsInFlight);
        } else if (state == u"looking up the host") {
            // The host is the name localhost, and the session goes with no wait after the task
            // starts.
            tasks.push_back(startAt(QUrl(u"https://localhost:%1/hang"_qs.arg(m_server->port()))));
        } else if (state == u"connect") {
            tasks.push_back(startSilent(SilentPhase::Connect, silentServer));
        } else if (state == u"TLS handshake") {
            tasks.push_back(startSilent(SilentPhase::TlsHandshake, silentServer));
            // A pending connection means TCP has connected and the TLS handshake is waiting.
            QTRY_VERIFY(std::static_pointer_cast<QTcpServer>(silentServer)->hasPendingConnections());
        } else if (state == u"in flight") {
            tasks.push_back(start(u"/hang"_qs));
            QTRY_COMPARE(m_server->receivedTargets().size(), 1);
        } else if (state == u"trickling") {
            tasks.push_back(start(u"/trickle"_qs));
            QTRY_COMPARE(m_server->receivedTargets().size(), 1);
        } else if (state == u"completion held") {
            tasks.push_back(start(u"/answer"_qs));
            // Suspended after resume: the request goes out, and the completion is held.
            tasks.back().first->suspend();
            QTRY_COMPARE(m_server->receivedTargets().size(), 1);
        } else if (state == u"connections idle") {
            for (int i = 0; i < 3; ++i)
                tasks.push_back(start(u"/answer?i=%1"_qs.arg(i)));
            for (const auto &[task, completion] : tasks)
                QTRY_VERIFY(completion->called);
            // The three completed tasks leave idle kept-alive connections; they are the only
            // completions expected once the session is gone.
            completedBefore = int(tasks.size());
        }
        m_session.reset();
        for (const auto &[task, completion] : tasks) {
            // Resume and cancel on the tasks of a destroyed session must bring no completion.
            task->resume();
            task->cancel();
        }
        // Every connection it had, busy or idle, is closed.
        QTRY_COMPARE(m_server->openConnections(), 0);
        QTest::qWait(100);
        const int completed = int(std::count_if(
            tasks.cbegin(), tasks.cend(), [](const auto &task) { return task.second->called; }));
        // Only the completions from before the session went are counted.
        QCOMPARE(completed, completedBefore);
    }
};

KESTRAVE_TEST_MAIN(TestUrlSession)
#include "tst_urlsession.moc"
