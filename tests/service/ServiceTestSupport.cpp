/*
 * Loopback fixtures for the service tests: TLS servers built on Qt and on OpenSSL that only
 * handshake, TCP servers that answer plain HTTP or stay silent, helpers that set up and start an
 * in-process CheckService or hand TLS options to the service program, and a raw HTTPS client with
 * a response parser. Each server listens on port 0 and reports the port the system picked through
 * port(). The Qt-based endpoints are driven by the caller's event loop, so a test must keep that
 * loop turning, as exchangeRaw and listeningPort do through QTest::qWaitFor; OpenSslEndpoint alone
 * runs its own thread. httpsGet feeds exchangeRaw into parseResponses and keeps the first
 * response.
 */
#include <tests/service/ServiceTestSupport.h>

#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>

#include <service/TlsContexts.h>

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

HandshakeEndpoint::HandshakeEndpoint(const TestIdentity &identity, const QHostAddress &address)
    : HandshakeEndpoint({ identity.certificate }, identity.key, address)
{
}

HandshakeEndpoint::HandshakeEndpoint(
    const QList<QSslCertificate> &chain, const QSslKey &key, const QHostAddress &address)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // No CAs: OpenSSL would otherwise complete a chain sent without its intermediates.
    tls.setCaCertificates({});
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    // VerifyNone: the connecting service is never asked for a certificate of its own.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(tls);
    // Accepted sockets are kept but never read or written. Each stays open until the peer leaves
    // and then deletes itself, so nothing follows the handshake.
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
        while (m_server.hasPendingConnections()) {
            QTcpSocket *socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // Port 0 lets the system pick a free port; a failure aborts the whole test run through qFatal.
    if (!m_server.listen(address, 0))
        qFatal("handshake endpoint cannot listen: %s", qPrintable(m_server.errorString()));
}

// Held on the heap so that the staple's address, handed to OpenSSL as the status callback's
// argument, stays fixed for the endpoint's life.
struct OpenSslEndpoint::Context
{
    std::shared_ptr<TlsContext> tls;
    QByteArray staple;
};

namespace {

// OpenSSL takes ownership of the buffer given to SSL_set_tlsext_status_ocsp_resp and frees it with
// the connection, so each handshake gets its own copy of the staple rather than a pointer into the
// QByteArray.
int stapleResponse(SSL *ssl, void *argument)
{
    const QByteArray &staple = *static_cast<const QByteArray *>(argument);
    auto *copy = static_cast<unsigned char *>(OPENSSL_memdup(staple.constData(), size_t(staple.size())));
    SSL_set_tlsext_status_ocsp_resp(ssl, copy, long(staple.size()));
    return SSL_TLSEXT_ERR_OK;
}

} // namespace

OpenSslEndpoint::OpenSslEndpoint(const TestIdentity &identity, const OpenSslEndpointOptions &options)
    : m_context(std::make_unique<Context>())
{
    // Security level 0 before the identity, which may hold a key too weak for any other.
    m_context->tls = std::make_shared<TlsContext>(TlsContext::tls_server);
    SSL_CTX *context = m_context->tls->native_handle();
    SSL_CTX_set_security_level(context, 0);
    boost::system::error_code error;
    m_context->tls->use_certificate_chain(
        boost::asio::buffer(identity.certificatePem.constData(), size_t(identity.certificatePem.size())),
        error);
    // The key is loaded only if the chain loaded; either failure leaves `error` set and stops the
    // run.
    if (!error)
        m_context->tls->use_private_key(
            boost::asio::buffer(identity.keyPem.constData(), size_t(identity.keyPem.size())), TlsContext::pem,
            error);
    if (error)
        qFatal("OpenSSL endpoint: unusable identity");
    // ALL widens the suites so that old protocol versions still find one, and @SECLEVEL=0 in the
    // string keeps the level at 0.
    SSL_CTX_set_cipher_list(context, "ALL:@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(context, options.minimumVersion);
    SSL_CTX_set_max_proto_version(context, options.maximumVersion);
    // SSL_VERIFY_FAIL_IF_NO_PEER_CERT makes the server abort the handshake when the client sends
    // no certificate.
    if (options.requireClientCertificate)
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    // An empty staple installs no callback, so the server never answers a status request.
    if (!options.ocspStaple.isEmpty()) {
        m_context->staple = options.ocspStaple;
        SSL_CTX_set_tlsext_status_cb(context, stapleResponse);
        SSL_CTX_set_tlsext_status_arg(context, &m_context->staple);
    }

    // serve() uses blocking system calls on another thread, so the listener is a plain descriptor
    // rather than a Qt server.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in the address lets bind pick a free port; getsockname then writes the chosen port
    // back into `address`.
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0
        || ::listen(m_listener, 16) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("OpenSSL endpoint cannot listen");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

OpenSslEndpoint::~OpenSslEndpoint()
{
    // serve() sees the flag after its 50 ms poll, or once its current client leaves or the 2 s
    // read limit passes. The listener is closed only after the join, so the thread never polls a
    // closed descriptor.
    m_stopping = true;
    m_thread.join();
    ::close(m_listener);
}

void OpenSslEndpoint::serve()
{
    while (!m_stopping) {
        pollfd waiting { m_listener, POLLIN, 0 };
        // The 50 ms timeout lets the loop re-check m_stopping while no client connects; errors and
        // timeouts simply retry.
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // The 2 s receive limit bounds both the handshake and the idle read below, so a client
        // that neither speaks nor leaves holds the single serving thread for only about that long
        // per read.
        const timeval limit { 2, 0 };
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL *ssl = SSL_new(m_context->tls->native_handle());
        SSL_set_fd(ssl, client);
        if (SSL_accept(ssl) == 1) {
            char byte = 0;
            // Received data is thrown away; the loop ends when the client closes, an error occurs
            // or the read limit passes.
            while (SSL_read(ssl, &byte, 1) > 0) { } // until the client leaves
        }
        SSL_free(ssl);
        ::close(client);
    }
}

PlainTextEndpoint::PlainTextEndpoint()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // disconnectFromHost waits until the queued reply is written before it closes, so the
            // client reads the whole 400 response and then sees the close.
            socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        }
    });
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("plain endpoint cannot listen");
}

SilentEndpoint::SilentEndpoint()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // Each accepted socket is never written or read; it lives until the peer disconnects.
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("silent endpoint cannot listen");
}

CheckServiceSettings localServiceSettings(const TestPki &pki, std::chrono::milliseconds timeout)
{
    // An empty options argument issues the PKI's default leaf. serverTlsContext returns a variant,
    // and std::get throws if it holds anything other than a context, which fails the test.
    const TestIdentity identity = pki.issue({});
    CheckServiceSettings settings;
    settings.serverTls
        = std::get<std::shared_ptr<TlsContext>>(serverTlsContext(identity.certificatePem, identity.keyPem));
    settings.inspection.trust = trustStoreWith({ pki.ca().certificate });
    settings.inspection.timeout = timeout;
    return settings;
}

// `settings` is taken by value, so `adjust` changes only this service's copy; an empty function
// leaves it as it is.
std::unique_ptr<CheckService> startedService(
    CheckServiceSettings settings, const std::function<void(CheckServiceSettings &)> &adjust)
{
    if (adjust)
        adjust(settings);
    auto service = std::make_unique<CheckService>(settings);
    // Port 0: the service's port() gives the port the system picked.
    if (!service->listen(QHostAddress::LocalHost, 0))
        return nullptr;
    return service;
}

QStringList serviceTlsArguments(const TestPki &pki, const QTemporaryDir &folder)
{
    const TestIdentity identity = pki.issue({});
    // Each flag is followed by the path of a file that writeTestFile just wrote into `folder`.
    return { u"--tls-cert"_qs, writeTestFile(folder, u"server.pem"_qs, identity.certificatePem),
        u"--tls-key"_qs, writeTestFile(folder, u"server.key"_qs, identity.keyPem), u"--trust-ca"_qs,
        writeTestFile(folder, u"ca.pem"_qs, pki.ca().certificatePem) };
}

quint16 listeningPort(QProcess &process, QByteArray &log)
{
    // Static, so the pattern is compiled only once across calls.
    static const QRegularExpression listening(u"listening on https://127\\.0\\.0\\.1:(\\d+)"_qs);
    QRegularExpressionMatch match;
    // qWaitFor runs the event loop between checks, so standard error keeps arriving. The whole log
    // is matched each time, which also catches a line split over two reads. It gives up after 10
    // 000 ms.
    const bool started = QTest::qWaitFor(
        [&] {
            log += process.readAllStandardError();
            match = listening.match(QString::fromUtf8(log));
            return match.hasMatch();
        },
        10'000);
    return started ? quint16(match.captured(1).toUInt()) : 0;
}

QString writeTestFile(const QTemporaryDir &folder, const QString &name, const QByteArray &content)
{
    QFile file(folder.filePath(name));
    // A short write also counts as failure; either one stops the run.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(name));
    // The path returned is the one built from `folder` above.
    return file.fileName();
}

quint16 closedPort()
{
    // Listening on port 0 and closing at once gives a port that was just free and now has no
    // listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

QList<RawResponse> parseResponses(const QByteArray &raw)
{
    QList<RawResponse> responses;
    qsizetype at = 0;
    while (at < raw.size()) {
        const qsizetype headEnd = raw.indexOf("\r\n\r\n", at);
        // Trailing bytes without a complete head are left unparsed.
        if (headEnd < 0)
            break;
        RawResponse response;
        // Splitting on '\n' leaves a '\r' at the end of each line but the last; trimmed() removes
        // it from values, and names end at the colon.
        const QList<QByteArray> lines = raw.mid(at, headEnd - at).split('\n');
        // The second space-separated field of the status line; if it is missing or not a number,
        // the status is 0.
        response.status = lines.first().split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            response.headers.insert(lines[i].left(colon).toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A missing Content-Length reads as 0, which gives an empty body. A body cut short gives
        // fewer bytes, and `at` then passes the end.
        const qsizetype length = response.headers.value("content-length").toLongLong();
        response.body = raw.mid(headEnd + 4, length);
        response.raw = raw.mid(at, headEnd + 4 + length - at);
        // Example: for "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", headEnd is 34, the body
        // is raw.mid(38, 2) = "hi", and `at` becomes 40, which is past the end and ends the loop.
        at = headEnd + 4 + length;
        responses << response;
    }
    return responses;
}

QByteArray exchangeRaw(quint16 port, const QSslCertificate &ca, const QByteArray &request, int timeoutMs)
{
    QSslSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Only `ca` is trusted, in place of the system CAs, so the service's certificate must chain to
    // it.
    tls.setCaCertificates({ ca });
    socket.setSslConfiguration(tls);
    QByteArray received;
    // Every chunk is appended as it arrives, so data that comes before the close is kept.
    QObject::connect(&socket, &QSslSocket::readyRead, &socket, [&] { received += socket.readAll(); });
    // Connects by address but checks the certificate against the name localhost.
    socket.connectToHostEncrypted(u"127.0.0.1"_qs, port, u"localhost"_qs);
    // The service may run in this thread: wait in the event loop, never in a blocking call.
    if (!QTest::qWaitFor([&socket] { return socket.isEncrypted(); }, timeoutMs))
        return {};
    // Sent only once encrypted; an unfinished handshake has already returned an empty array.
    socket.write(request);
    // What arrived is returned either way; the caller judges it.
    [[maybe_unused]] const bool closed = QTest::qWaitFor(
        [&socket] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    return received;
}

RawResponse httpsGet(quint16 port, const QSslCertificate &ca, const QByteArray &target)
{
    // Connection: close makes the service end the connection after one response, which ends
    // exchangeRaw's wait early.
    const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    // value(0) gives a default RawResponse, with status 0, when nothing was parsed.
    return parseResponses(exchangeRaw(port, ca, request)).value(0);
}
