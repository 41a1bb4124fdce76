/*
 * Runs a CheckService on a loopback port with test-CA TLS and drives it as an HTTPS client. The
 * tests cover checks of one shared HandshakeEndpoint, the info pages, refusals of bad methods,
 * paths and requests, and the limits on inspections and connections. init starts a fresh service
 * for every test and cleanup destroys it; tests that need other settings start a replacement
 * through startService. Clients are told apart by source address within 127/8, and connection ages
 * by opening connections one after another, which the eviction tests rely on. serverSocketsOn
 * reads the kernel's TCP tables to see what the service leaves behind.
 */
#include <core/CertificateDetails.h>
#include <core/CheckVerdict.h>
#include <core/ServiceRequests.h>
#include <service/CheckService.h>
#include <tests/service/ServiceTestSupport.h>
#include <tests/support/TestMain.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <sys/socket.h>

namespace {

const QByteArray checkPath = QByteArrayLiteral("/kestrave/app/checker.php");
const QByteArray pagePath = QByteArrayLiteral("/kestrave/app/app_info.php");

// A minimal HTTP/1.1 GET. Each line in extraHeaders must end in CRLF, and the blank line that ends
// the head is appended here.
QByteArray rawGet(const QByteArray &target, const QByteArray &extraHeaders = {})
{
    return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extraHeaders + "\r\n";
}

// Loopback holds all of 127/8: clients on other addresses stand for other machines.
const QHostAddress otherClient(u"127.0.0.2"_qs);

using Sockets = QList<std::shared_ptr<QSslSocket>>;

struct ServerSocketState
{
    int count = 0; // connections the service still holds in the kernel, in any state
    qlonglong largestSendQueue = 0; // bytes
};

// What the kernel holds for the service's side of its connections on `port`, from /proc.
ServerSocketState serverSocketsOn(quint16 port)
{
    // Sums over the IPv4 and IPv6 tables; a table that cannot be opened is skipped.
    ServerSocketState state;
    for (const QString &table : { u"/proc/net/tcp"_qs, u"/proc/net/tcp6"_qs }) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // column titles
        while (!file.atEnd()) {
            // Row columns: slot, local address:port, remote address:port, state, then
            // tx_queue:rx_queue, all in hex.
            const QList<QByteArray> columns = file.readLine().simplified().split(' ');
            // A listening socket is the service's own listener, not a connection.
            constexpr int listening = 0x0A;
            // Clients connect from other ports, so a row whose local port is the service's port is
            // the service's end of a connection.
            if (columns.size() < 5 || columns[1].split(':').value(1).toUInt(nullptr, 16) != port
                || columns[3].toInt(nullptr, 16) == listening)
                continue;
            ++state.count;
            // The send queue is the tx part of the fifth column: bytes still queued to send.
            state.largestSendQueue
                = std::max(state.largestSendQueue, columns[4].split(':').value(0).toLongLong(nullptr, 16));
        }
    }
    return state;
}

} // namespace

class TestCheckService : public QObject
{
    Q_OBJECT

private:
    TestPki m_pki;
    CheckServiceSettings m_defaults;
    std::unique_ptr<CheckService> m_service;
    std::unique_ptr<HandshakeEndpoint> m_endpoint;

    // Replaces the service that init() started. Assigning to m_service destroys the earlier
    // service, so only the new settings are live.
    void startService(const std::function<void(CheckServiceSettings &)> &adjust = {})
    {
        m_service = startedService(m_defaults, adjust);
        QVERIFY(m_service);
    }

    RawResponse fetch(const QByteArray &target) const
    {
        // One HTTPS GET that trusts the test CA.
        return httpsGet(m_service->port(), m_pki.ca().certificate, target);
    }

    QList<RawResponse> exchange(const QByteArray &request) const
    {
        // Sends the raw bytes on one connection and parses every response that comes back, so a
        // test sees how many requests were answered.
        return parseResponses(exchangeRaw(m_service->port(), m_pki.ca().certificate, request));
    }

    // Opens a connection to the service and leaves it to the test.
    void connectClient(
        QSslSocket &socket, const QHostAddress &from = QHostAddress(QHostAddress::LocalHost)) const
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates({ m_pki.ca().certificate });
        socket.setSslConfiguration(tls);
        // Binding first sets the source address, which is how the service tells clients apart.
        socket.bind(from);
        // Connects by address but verifies the certificate for the name localhost.
        socket.connectToHostEncrypted(u"127.0.0.1"_qs, m_service->port(), u"localhost"_qs);
    }

    // `count` encrypted connections from `from`, opened one after the other.
    Sockets openClients(int count, const QHostAddress &from = QHostAddress(QHostAddress::LocalHost)) const
    {
        Sockets sockets;
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_shared<QSslSocket>();
            connectClient(*socket, from);
            // Each socket finishes its handshake before the next one opens, so sockets[0] has been
            // idle longest; the eviction tests rely on that order.
            if (!QTest::qWaitFor([&socket] { return socket->isEncrypted(); }, 5000))
                qFatal("no connection to the service");
            sockets << socket;
        }
        return sockets;
    }

    // Connections from `from` that each ask for a check of `host` and count their answers.
    Sockets sendChecks(int count, const QByteArray &host, int &answered,
        const QHostAddress &from = QHostAddress(QHostAddress::LocalHost))
    {
        Sockets sockets;
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_shared<QSslSocket>();
            // answered is captured by reference, so it must outlive these sockets.
            connect(socket.get(), &QSslSocket::readyRead, this, [&answered] { ++answered; });
            // The request goes out only once the handshake is done; this function returns without
            // waiting for that.
            connect(socket.get(), &QSslSocket::encrypted, socket.get(),
                [socket = socket.get(), host] { socket->write(rawGet(checkPath + "?host=" + host)); });
            connectClient(*socket, from);
            sockets << socket;
        }
        return sockets;
    }

    QByteArray checkOf(const QString &host) const
    {
        // The path and query the app would request, without scheme and host.
        return checkRequestUrl(host, CheckKind::UserCheck, u"https://localhost"_qs)
            .toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    }

    QByteArray endpointHost() const { return "localhost:" + QByteArray::number(m_endpoint->port()); }

private Q_SLOTS:
    void initTestCase()
    {
        // Every service here inspects with a 2000 ms limit unless a test changes it.
        m_defaults = localServiceSettings(m_pki, std::chrono::milliseconds(2000));
        // One endpoint with a default test-CA certificate is the answering host for every test.
        m_endpoint = std::make_unique<HandshakeEndpoint>(m_pki.issue({}));
    }

    // Each test gets a fresh service, so no connections or inspections carry over from the last
    // one.
    void init() { startService(); }
    void cleanup() { m_service.reset(); }

    void answersChecksWithTheInspection_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addRow("user check") << QByteArray("?host=");
        QTest::addRow("automatic re-check") << QByteArray("?action=auto&host=");
    }

    void answersChecksWithTheInspection()
    {
        QFETCH(QByteArray, query);
        const RawResponse response = fetch(checkPath + query + endpointHost());
        QCOMPARE(response.status, 200);
        QCOMPARE(response.headers.value("content-type"), QByteArray("text/plain; charset=utf-8"));
        const QStringList fields = QString::fromUtf8(response.body).split(u"|||"_qs);
        QCOMPARE(fields.size(), trustReasonField + 1);
        QCOMPARE(fields[0], QString::fromLatin1(endpointHost()));
        // Fields 5 to 7 are the valid, trusted and host-match flags, all set for the endpoint's
        // certificate.
        QCOMPARE(fields.mid(5, 3), QStringList({ u"1"_qs, u"1"_qs, u"1"_qs }));
    }

    void answersTheAppsOwnRequests()
    {
        // The request exactly as the app builds it, for a host typed with a scheme and a path.
        const RawResponse response
            = fetch(checkOf(u"https://"_qs + QString::fromLatin1(endpointHost()) + u"/a b?c=d&e"_qs));
        // The scheme, path, space and query in the typed text are encoded by checkRequestUrl; the
        // answer still starts with just host and port.
        QCOMPARE(response.status, 200);
        QVERIFY(response.body.startsWith(endpointHost() + "|||"));
    }

    void answersOneFieldWhenThereIsNoCertificate_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QString>("answer");
        // These answers carry status 200 and only the reason text.
        QTest::addRow("no host parameter") << QByteArray("?action=auto") << QString(noHostMessage);
        QTest::addRow("empty host") << QByteArray("?host=") << QString(noHostMessage);
        QTest::addRow("no name in text")
            << QByteArray("?host=https%3A%2F%2F%2Fpath") << QString(noHostMessage);
        // 3000 characters of host text get their own reason rather than an inspection.
        QTest::addRow("over-long host")
            << "?host=" + QByteArray(3000, 'a') << QString(hostTextTooLongMessage);
        QTest::addRow("closed port") << "?host=localhost:" + QByteArray::number(closedPort())
                                     << QString(connectionRefusedMessage);
    }

    void answersOneFieldWhenThereIsNoCertificate()
    {
        QFETCH(QByteArray, query);
        QFETCH(QString, answer);
        const RawResponse response = fetch(checkPath + query);
        QCOMPARE(response.status, 200);
        QCOMPARE(QString::fromUtf8(response.body), answer);
    }

    void servesTheInfoPages_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addRow("About") << u"About"_qs;
        QTest::addRow("Help and Support") << u"Help and Support"_qs;
        QTest::addRow("Terms and Privacy") << u"Terms and Privacy"_qs;
    }

    void servesTheInfoPages()
    {
        QFETCH(QString, title);
        const QUrl url = infoPageUrl(title, u"https://localhost"_qs);
        const RawResponse response = fetch(url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.headers.value("content-type"), QByteArray("text/html; charset=utf-8"));
        // The policy denies every source by default.
        QVERIFY(response.headers.value("content-security-policy").startsWith("default-src 'none'"));
        const QString page = QString::fromUtf8(response.body);
        QVERIFY(page.contains(u"<title>"_qs + title.toHtmlEscaped() + u"</title>"_qs));
        QVERIFY(
            page.contains(u"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"_qs));
        QVERIFY(page.contains(u"Kestrave"_qs));
        // Self-contained: nothing on the page loads or links anything from elsewhere.
        for (const QString &outside :
            { u"http:"_qs, u"https:"_qs, u"src="_qs, u"href="_qs, u"url("_qs, u"@import"_qs })
            QVERIFY2(!page.contains(outside, Qt::CaseInsensitive), qPrintable(outside));
        QVERIFY(!page.contains(u"{{"_qs));
    }

    void answersUnknownTargetsWithNotFound_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addRow("root") << QByteArray("/");
        // Only the exact paths answer: no other script, no extra path segment, no other letter
        // case and no percent-decoding of the path.
        QTest::addRow("other script") << QByteArray("/kestrave/app/other.php?host=x");
        QTest::addRow("longer path") << QByteArray("/kestrave/app/checker.php/x?host=x");
        QTest::addRow("case") << QByteArray("/kestrave/app/Checker.php?host=x");
        QTest::addRow("encoded path") << QByteArray("/kestrave/app/checker%2Ephp?host=x");
        // The page parameter must be one of the titles exactly, in their case; a file-like name is
        // not looked up.
        QTest::addRow("unknown page") << QByteArray("/kestrave/app/app_info.php?page=Secrets");
        QTest::addRow("page of other case") << QByteArray("/kestrave/app/app_info.php?page=about");
        QTest::addRow("no page") << QByteArray("/kestrave/app/app_info.php");
        QTest::addRow("page file") << QByteArray("/kestrave/app/app_info.php?page=..%2Fpage.html");
    }

    void answersUnknownTargetsWithNotFound()
    {
        QFETCH(QByteArray, target);
        QCOMPARE(fetch(target).status, 404);
    }

    void refusesOtherMethods_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        for (const char *method : { "POST", "PUT", "DELETE", "HEAD", "OPTIONS", "PATCH" }) {
            QTest::addRow("%s check", method) << QByteArray(method) << checkPath + "?host=localhost";
            QTest::addRow("%s page", method) << QByteArray(method) << pagePath + "?page=About";
        }
        // POST to an unknown path still gets 405 rather than 404, so the method is refused before
        // the path is matched.
        QTest::addRow("other path") << QByteArray("POST") << QByteArray("/nothing");
    }

    void refusesOtherMethods()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        // Content-Length: 0 lets methods that take a body end their request here.
        const QList<RawResponse> responses
            = exchange(method + ' ' + target + " HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n");
        QCOMPARE(responses.size(), 1);
        QCOMPARE(responses[0].status, 405);
        QCOMPARE(responses[0].headers.value("allow"), QByteArray("GET"));
    }

    void keepsConnectionsForFurtherRequests()
    {
        // Both requests in one write; each is answered, in order, on the same connection.
        const QList<RawResponse> responses = exchange(rawGet(checkPath + "?host=" + endpointHost())
            + rawGet(pagePath + "?page=About", "Connection: close\r\n"));
        // The first response keeps the connection open; the second request asks for close, and its
        // response says so.
        QCOMPARE(responses.size(), 2);
        QVERIFY(responses[0].body.startsWith(endpointHost() + "|||"));
        QCOMPARE(responses[0].headers.value("connection"), QByteArray("keep-alive"));
        QVERIFY(responses[1].body.contains("<title>About</title>"));
        QCOMPARE(responses[1].headers.value("connection"), QByteArray("close"));
    }

    void smuggledTextsStayInTheirValue_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QString>("answer");
        // The encoded CR LF stays inside the host value, which then holds no valid host, and no
        // header is added to the response.
        QTest::addRow("header") << "?host=" + endpointHost() + "%0D%0ASet-Cookie:%20taken=1"
                                << QString(noHostMessage);
        QTest::addRow("response split")
            << QByteArray("?host=x%0D%0A%0D%0AHTTP/1.1%20200%20OK") << QString(noHostMessage);
        // The encoded & and = are part of the host value, not a second parameter.
        QTest::addRow("parameter") << "?host=" + endpointHost() + "%26action%3Dauto"
                                   << QString(noHostMessage);
        // With two host parameters the first one is inspected: the closed port's refusal comes
        // back, not the endpoint's certificate.
        QTest::addRow("second host") << "?host=localhost:" + QByteArray::number(closedPort()) + "&host="
                + endpointHost() << QString(connectionRefusedMessage);
        // An encoded NUL makes the host text invalid rather than cutting it short.
        QTest::addRow("NUL") << "?host=" + endpointHost() + "%00.evil" << QString(noHostMessage);
    }

    void smuggledTextsStayInTheirValue()
    {
        QFETCH(QByteArray, query);
        QFETCH(QString, answer);
        const QList<RawResponse> responses = exchange(rawGet(checkPath + query, "Connection: close\r\n"));
        QCOMPARE(responses.size(), 1);
        QCOMPARE(responses[0].status, 200);
        QCOMPARE(QString::fromUtf8(responses[0].body), answer);
        QVERIFY(!responses[0].headers.contains("set-cookie"));
    }

    void aBodyIsNeverReadAsARequest_data()
    {
        QTest::addColumn<QByteArray>("request");
        const QByteArray smuggled = rawGet(pagePath + "?page=About");
        // The body is a complete GET of the About page. Only the 404 for /nothing comes back and
        // the connection closes, so the body is never parsed as a second request.
        QTest::addRow("content length") << "GET /nothing HTTP/1.1\r\nHost: localhost\r\nContent-Length: "
                + QByteArray::number(smuggled.size()) + "\r\n\r\n" + smuggled;
        // The same with a chunked body; the chunk size is written in hex.
        QTest::addRow("chunked")
            << "GET /nothing HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n"
                + QByteArray::number(smuggled.size(), 16) + "\r\n" + smuggled + "\r\n0\r\n\r\n";
    }

    void aBodyIsNeverReadAsARequest()
    {
        QFETCH(QByteArray, request);
        const QList<RawResponse> responses = exchange(request);
        QCOMPARE(responses.size(), 1);
        QCOMPARE(responses[0].status, 404);
        QCOMPARE(responses[0].headers.value("connection"), QByteArray("close"));
    }

    void refusesUnreadableRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        // Lines that end in LF alone are refused with 400.
        QTest::addRow("bare line feeds") << QByteArray("GET / HTTP/1.1\nHost: localhost\n\n\r\n\r\n") << 400;
        QTest::addRow("line break in target")
            << QByteArray("GET /kestrave/app/checker.php?host=a\rb HTTP/1.1\r\n\r\n") << 400;
        // 20,000 bytes in the request line or in a header give 431.
        QTest::addRow("huge request line") << rawGet(checkPath + "?host=" + QByteArray(20'000, 'a')) << 431;
        QTest::addRow("huge headers")
            << rawGet(pagePath + "?page=About", "X-Filler: " + QByteArray(20'000, 'b') + "\r\n") << 431;
    }

    void refusesUnreadableRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        const QList<RawResponse> responses = exchange(request);
        QCOMPARE(responses.size(), 1);
        QCOMPARE(responses[0].status, status);
        // Every refusal closes the connection.
        QCOMPARE(responses[0].headers.value("connection"), QByteArray("close"));
    }

    void refusesLocalTargetsWhenToldTo_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addRow("name") << QByteArray("localhost");
        QTest::addRow("IPv4") << QByteArray("127.0.0.1");
        // IPv6 literals are bracketed and percent-encoded, as in a URL query.
        QTest::addRow("IPv6") << QByteArray("%5B::1%5D");
        QTest::addRow("mapped IPv4") << QByteArray("%5B::ffff:7f00:1%5D");
        QTest::addRow("unspecified") << QByteArray("0.0.0.0");
        QTest::addRow("private") << QByteArray("192.168.1.1");
    }

    void refusesLocalTargetsWhenToldTo()
    {
        QFETCH(QByteArray, host);
        // Only this test's service refuses local targets. The port is the endpoint's, which would
        // otherwise answer.
        startService([](CheckServiceSettings &settings) { settings.inspection.inspectLocalTargets = false; });
        const RawResponse response
            = fetch(checkPath + "?host=" + host + ':' + QByteArray::number(m_endpoint->port()));
        QCOMPARE(QString::fromUtf8(response.body), QString(localTargetRefusedMessage));
    }

    void staysResponsiveWhileInspectionsWait()
    {
        // Each check here waits up to 3000 ms for the silent host.
        SilentEndpoint silent;
        startService([](CheckServiceSettings &settings) {
            settings.inspection.timeout = std::chrono::milliseconds(3000);
        });
        int answered = 0;
        const Sockets waiting = sendChecks(20, "localhost:" + QByteArray::number(silent.port()), answered);
        // All 20 connections are held before the other requests go out.
        QTRY_COMPARE(m_service->connectionCount(), 20);

        // While every inspection still waits for its silent host, pages and checks of
        // answering hosts are served.
        QVERIFY(fetch(pagePath + "?page=About").body.contains("<title>About</title>"));
        QVERIFY(fetch(checkPath + "?host=" + endpointHost()).body.startsWith(endpointHost() + "|||"));
        QCOMPARE(answered, 0);
        // Each waiting check ends on its own 3000 ms limit; 8000 ms leaves a margin.
        QTRY_COMPARE_WITH_TIMEOUT(answered, 20, 8000);
    }

    void queuesInspectionsAboveTheLimit()
    {
        // With one slot the five checks run one after another.
        startService([](CheckServiceSettings &settings) { settings.maximumInspectionsInFlight = 1; });
        // Each waits for the one slot in turn and gets its answer.
        int answered = 0;
        const Sockets clients = sendChecks(5, endpointHost(), answered);
        QTRY_COMPARE(answered, 5);
        // Each socket's one response is an answer with the endpoint's certificate.
        for (const auto &client : clients)
            QVERIFY(parseResponses(client->readAll()).value(0).body.startsWith(endpointHost() + "|||"));
    }

    void theTimeLimitCountsTheWaitForASlot()
    {
        SilentEndpoint silent;
        startService([](CheckServiceSettings &settings) {
            settings.maximumInspectionsInFlight = 1;
            settings.inspection.timeout = std::chrono::milliseconds(1000);
        });
        const QByteArray silentHost = "localhost:" + QByteArray::number(silent.port());
        int firstAnswered = 0;
        const Sockets first = sendChecks(1, silentHost, firstAnswered);
        // The first check now holds the only slot for up to 1000 ms.
        QTRY_COMPARE(m_service->inspectionsInFlight(), 1);

        // Waits for the slot the first holds, and is answered within its own time limit
        // all the same, not a whole limit after the first's.
        QElapsedTimer clock;
        clock.start();
        const RawResponse second = fetch(checkPath + "?host=" + silentHost);
        QCOMPARE(QString::fromUtf8(second.body), QString(timedOutMessage));
        // If the limit counted from the slot, the second check would end near 2000 ms: up to 1000
        // ms waiting plus 1000 ms inspecting. Counted from the request, it ends near 1000 ms,
        // under the 1500 ms bound.
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    }

    void sharesInspectionSlotsBetweenClients()
    {
        SilentEndpoint silent;
        startService([](CheckServiceSettings &settings) {
            settings.maximumInspectionsInFlight = 4;
            settings.inspection.timeout = std::chrono::milliseconds(5000);
        });
        // One client floods the service with checks of a host that never answers...
        int floodAnswered = 0;
        const Sockets flood
            = sendChecks(8, "localhost:" + QByteArray::number(silent.port()), floodAnswered, otherClient);
        QTRY_COMPARE(m_service->connectionCount(), 8);
        // Eight checks from one address settle at 2 of the 4 slots.
        QTRY_COMPARE(m_service->inspectionsInFlight(), 2);

        // ...and leaves slots for another, whose check is answered at once.
        QVERIFY(fetch(checkPath + "?host=" + endpointHost()).body.startsWith(endpointHost() + "|||"));
        // The flood's checks are all still waiting for the silent host.
        QCOMPARE(floodAnswered, 0);
    }

    void dropsTheInspectionOfAClientThatLeft()
    {
        SilentEndpoint silent;
        startService([](CheckServiceSettings &settings) {
            // A 60 s limit, so only the client's departure can end the inspection within the QTRY
            // wait.
            settings.inspection.timeout = std::chrono::milliseconds(60'000);
        });
        {
            QSslSocket client;
            connectClient(client);
            QTRY_VERIFY(client.isEncrypted());
            client.write(rawGet(checkPath + "?host=localhost:" + QByteArray::number(silent.port())));
            QTRY_COMPARE(m_service->inspectionsInFlight(), 1);
        }
        // The socket was destroyed at the end of the block; the service then drops the connection
        // and its inspection.
        QTRY_COMPARE(m_service->connectionCount(), 0);
        QTRY_COMPARE(m_service->inspectionsInFlight(), 0);
    }

    void closesConnectionsThatSendNoWholeRequestInTime()
    {
        startService([](CheckServiceSettings &settings) {
            // Only the head timeout can close this connection, since the idle limit is far off.
            settings.connection.headTimeout = std::chrono::milliseconds(300);
            settings.connection.idleTimeout = std::chrono::milliseconds(60'000);
        });
        QSslSocket client;
        connectClient(client);
        QTRY_VERIFY(client.isEncrypted());
        // A byte now and then does not buy more time.
        const QByteArray request = rawGet(pagePath + "?page=About");
        QTimer trickle;
        qsizetype sent = 0;
        // One byte every 50 ms, so the whole request would take far longer than the 300 ms head
        // limit.
        connect(&trickle, &QTimer::timeout, &client, [&] { client.write(request.mid(sent++, 1)); });
        trickle.start(50);
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 3000);
        // The connection closed before the request was complete.
        QVERIFY(sent < request.size());
        QTRY_COMPARE(m_service->connectionCount(), 0);
    }

    void closesConnectionsIdleBetweenRequests()
    {
        startService([](CheckServiceSettings &settings) {
            settings.connection.idleTimeout = std::chrono::milliseconds(200);
        });
        QSslSocket client;
        connectClient(client);
        QTRY_VERIFY(client.isEncrypted());
        client.write(rawGet(pagePath + "?page=About"));
        // The About page has arrived; from here the connection is idle, and the 200 ms limit
        // closes it.
        QTRY_VERIFY(client.bytesAvailable() > 0);
        QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(m_service->connectionCount(), 0);
    }

    void failedHandshakesNeverStopTheService()
    {
        startService([](CheckServiceSettings &settings) {
            // A long head timeout keeps the plain connections below open for the rest of the test.
            settings.connection.headTimeout = std::chrono::milliseconds(60'000);
        });
        // Clients that give up in the handshake (they do not trust the service)...
        for (int i = 0; i < 40; ++i) {
            QSslSocket distrustful;
            // The default configuration lacks the test CA, so verification fails and the client
            // ends the handshake.
            distrustful.connectToHostEncrypted(u"127.0.0.1"_qs, m_service->port(), u"localhost"_qs);
            QTRY_COMPARE(distrustful.state(), QAbstractSocket::UnconnectedState);
        }
        // ...and plain connections that never start TLS, left open.
        QList<std::shared_ptr<QTcpSocket>> silent;
        for (int i = 0; i < 40; ++i) {
            silent << std::make_shared<QTcpSocket>();
            silent.last()->connectToHost(QHostAddress::LocalHost, m_service->port());
            QTRY_COMPARE(silent.last()->state(), QAbstractSocket::ConnectedState);
        }
        const QByteArray answer
            = exchangeRaw(m_service->port(), m_pki.ca().certificate, rawGet(pagePath + "?page=About"), 3000);
        QVERIFY(answer.contains("<title>About</title>"));
        QVERIFY(fetch(checkPath + "?host=" + endpointHost()).body.startsWith(endpointHost() + "|||"));
    }

    void makesRoomByClosingTheLongestIdleConnection()
    {
        // Room for three connections, which the three idle ones fill.
        startService([](CheckServiceSettings &settings) { settings.maximumConnections = 3; });
        const Sockets idle = openClients(3, otherClient);
        QTRY_COMPARE(m_service->connectionCount(), 3);

        // This fourth connection, from another client, closes idle[0], the longest idle, and
        // leaves the rest open.
        QVERIFY(fetch(pagePath + "?page=About").body.contains("<title>About</title>"));
        QTRY_COMPARE(idle[0]->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(idle[1]->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(idle[2]->state(), QAbstractSocket::ConnectedState);
    }

    void boundsTheConnectionsOfOneClient()
    {
        startService([](CheckServiceSettings &settings) { settings.maximumConnectionsPerClient = 2; });
        // Two clients with two connections each, both at the per-client limit of 2.
        const Sockets others = openClients(2, otherClient);
        const Sockets mine = openClients(2);
        QTRY_COMPARE(m_service->connectionCount(), 4);

        // A third connection of the same client takes the place of its own longest idle one.
        const Sockets third = openClients(1, otherClient);
        QTRY_COMPARE(others[0]->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(others[1]->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(third[0]->state(), QAbstractSocket::ConnectedState);
        for (const auto &socket : mine)
            QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
        // The total stays at four: one connection closed for the one opened.
        QCOMPARE(m_service->connectionCount(), 4);
    }

    void evictsTheClientsOwnIdleConnectionAtItsLimit()
    {
        startService([](CheckServiceSettings &settings) { settings.maximumConnectionsPerClient = 2; });
        // The other client's connection is the longest idle of all...
        const Sockets other = openClients(1, otherClient);
        const Sockets mine = openClients(2);
        QTRY_COMPARE(m_service->connectionCount(), 3);

        // ...yet a client past its own limit makes room only among its own.
        const Sockets third = openClients(1);
        // mine[0], the oldest of this client's own connections, is closed, not the other client's
        // older one.
        QTRY_COMPARE(mine[0]->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(mine[1]->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(third[0]->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(other[0]->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(m_service->connectionCount(), 3);
    }

    void keepsRoomForOtherClientsWhenEveryConnectionIsBusy()
    {
        SilentEndpoint silent;
        startService([](CheckServiceSettings &settings) {
            settings.maximumConnections = 6;
            settings.maximumConnectionsPerClient = 4;
            settings.inspection.timeout = std::chrono::milliseconds(20'000);
        });
        // Every connection the service holds waits for a host that never answers: one client
        // holds four, another two.
        const QByteArray silentHost = "localhost:" + QByteArray::number(silent.port());
        int busyAnswered = 0;
        const Sockets greedy = sendChecks(4, silentHost, busyAnswered, otherClient);
        QTRY_COMPARE(m_service->inspectionsInFlight(), 4);
        const Sockets modest = sendChecks(2, silentHost, busyAnswered, QHostAddress(u"127.0.0.3"_qs));
        QTRY_COMPARE(m_service->connectionCount(), 6);
        QTRY_COMPARE(m_service->inspectionsInFlight(), 6);

        // A client with none gets in, at the expense of the one that holds the most.
        QVERIFY(fetch(checkPath + "?host=" + endpointHost()).body.startsWith(endpointHost() + "|||"));
        // Counts the sockets of a group that are still connected.
        const auto open = [](const Sockets &sockets) {
            return std::count_if(sockets.begin(), sockets.end(),
                [](const auto &socket) { return socket->state() == QAbstractSocket::ConnectedState; });
        };
        // Six connections were 4 + 2; after the newcomer they are 3 + 2 + 1, so the total stays at
        // six.
        QCOMPARE(open(greedy), 3);
        QCOMPARE(open(modest), 2);
        // Closing a busy connection gives no answer on it.
        QCOMPARE(busyAnswered, 0);
    }

    void theHeadTimeoutCountsFromTheConnection()
    {
        static constexpr int headTimeoutMs = 3000;
        startService([](CheckServiceSettings &settings) {
            settings.connection.headTimeout = std::chrono::milliseconds(headTimeoutMs);
            settings.connection.idleTimeout = std::chrono::milliseconds(60'000);
        });
        QSslSocket client;
        QElapsedTimer sinceConnection;
        sinceConnection.start();
        connectClient(client);
        QTRY_VERIFY(client.isEncrypted());
        // One byte late in the time allowed, then nothing: the time still counts from the
        // connection, so the end comes well before a whole time-out after that byte.
        QTest::qWait(headTimeoutMs * 8 / 10 - int(sinceConnection.elapsed()));
        // The wait ends 2400 ms after the clock started, 80% of the 3000 ms limit, with the
        // handshake's time taken off.
        client.write("G");
        // Closing within 2400 ms more means closing by 4800 ms from the start. That is after the
        // 3000 ms counted from the connection, and before the 5400 ms that a timer restarted by
        // the byte would give.
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, headTimeoutMs * 8 / 10);
    }

    void answersAClientThatHalfClosedAfterItsRequest()
    {
        QSslSocket client;
        connectClient(client);
        QTRY_VERIFY(client.isEncrypted());
        QByteArray received;
        connect(&client, &QSslSocket::readyRead, &client, [&] { received += client.readAll(); });
        client.write(rawGet(checkPath + "?host=" + endpointHost()));
        // The whole request is handed to the kernel before the write side is shut.
        QTRY_COMPARE(client.bytesToWrite(), 0);
        // The end of the client's sending, without TLS's closing message: no further request.
        QVERIFY(::shutdown(int(client.socketDescriptor()), SHUT_WR) == 0);
        // The raw descriptor's write side was shut, which sends a TCP FIN without TLS's
        // close_notify; the service answers the pending request and then closes.
        QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
        const QList<RawResponse> responses = parseResponses(received);
        QCOMPARE(responses.size(), 1);
        QVERIFY(responses[0].body.startsWith(endpointHost() + "|||"));
    }

    void resetsAClientThatNeverReads()
    {
        startService([](CheckServiceSettings &settings) {
            settings.connection.idleTimeout = std::chrono::milliseconds(1000);
        });
        QSslSocket client;
        // Small kernel and Qt buffers and no reads, so the client soon stops taking data.
        client.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        client.setReadBufferSize(4096);
        connectClient(client);
        QTRY_VERIFY(client.isEncrypted());
        // Requests for far more answer bytes than they take themselves, and never a read.
        const QByteArray request = rawGet(pagePath + "?page=About");
        QByteArray pipelined;
        // Adds requests while the total stays within 16 KB: 230 requests of 71 bytes, 16,330 bytes
        // in all, each asking for a whole page.
        while (pipelined.size() + request.size() <= 16 * 1024)
            pipelined += request;
        client.write(pipelined);
        QTRY_COMPARE(client.bytesToWrite(), 0);

        // The service queues little for it while it waits...
        qlonglong queued = 0;
        QElapsedTimer waiting;
        waiting.start();
        // Samples the service's largest send queue every 20 ms for 700 ms, inside the 1000 ms idle
        // limit.
        while (waiting.elapsed() < 700) {
            queued = std::max(queued, serverSocketsOn(m_service->port()).largestSendQueue);
            QTest::qWait(20);
        }
        // Under 128 KB: the service holds back its answers while the client does not read.
        QVERIFY2(queued < 128 * 1024, qPrintable(QString::number(queued)));
        // ...and once it gives up, nothing of the connection stays behind in the kernel.
        QTRY_COMPARE(m_service->connectionCount(), 0);
        // count covers every state, so a socket lingering in the kernel after the connection ends
        // would still count.
        QTRY_COMPARE_WITH_TIMEOUT(serverSocketsOn(m_service->port()).count, 0, 3000);
    }

    void outlivesClientsThatResetWhileAnswered()
    {
        // Each client asks for many pages at once and leaves without reading: the service
        // writes its answers into connections that the client's system resets.
        const QByteArray request = rawGet(pagePath + "?page=About");
        QByteArray pipelined;
        while (pipelined.size() + request.size() <= 16 * 1024)
            pipelined += request;
        for (int i = 0; i < 10; ++i) {
            QSslSocket client;
            connectClient(client);
            QTRY_VERIFY(client.isEncrypted());
            client.write(pipelined);
            QTRY_COMPARE(client.bytesToWrite(), 0);
            // Some answer has arrived, so the service is still writing when the client aborts with
            // data unread.
            QTRY_VERIFY(client.bytesAvailable() > 0);
            // Aborting with unread data makes the client's system reset the connection.
            client.abort();
        }
        // After ten such resets the service still serves pages.
        QVERIFY(fetch(pagePath + "?page=About").body.contains("<title>About</title>"));
    }

    void answersPipelinedRequestsUpToTheLimitThenCloses()
    {
        const QByteArray request = rawGet(pagePath + "?page=About");
        QByteArray pipelined;
        while (pipelined.size() <= 64 * 1024)
            pipelined += request;
        // A request is 71 bytes, and 924 are sent, just over 64 KB. The checks below want at least
        // 16384 / 71 = 230 answers and fewer than 924.
        const QList<RawResponse> responses = exchange(pipelined);

        // Every answer in order, as many as the 16 KB limit holds at least, and no more
        // than were sent; the last one says the connection closes.
        QVERIFY2(
            responses.size() >= 16 * 1024 / request.size(), qPrintable(QString::number(responses.size())));
        QVERIFY(responses.size() < pipelined.size() / request.size());
        for (const RawResponse &response : responses)
            QVERIFY(response.body.contains("<title>About</title>"));
        QCOMPARE(responses.last().headers.value("connection"), QByteArray("close"));
    }
};

KESTRAVE_TEST_MAIN(TestCheckService)
#include "tst_checkservice.moc"
