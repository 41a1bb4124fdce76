/*
 * Implements a loopback HTTPS test server that reads only each request's line and answers with the
 * CannedReply set for that target. It falls back to the default, a 404 "not found" unless changed.
 * Accepted sockets go to serve, which counts them and buffers bytes until the end of the headers.
 * Next, respond picks the reply and schedules send after its delay. Then send writes the head and
 * the body, whole, halved, byte by byte or with the last byte late, and closes or keeps the
 * connection as the reply says. Sockets are children of the server, so closeConnections and
 * openConnections find them with findChildren, and each deletes itself once disconnected.
 */
#include <tests/support/CannedHttpsServer.h>

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>

namespace {

// Only 200, 404 and 500 get their standard phrase; any other status gets the generic "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return QByteArrayLiteral("OK");
    case 404:
        return QByteArrayLiteral("Not Found");
    case 500:
        return QByteArrayLiteral("Internal Server Error");
    default:
        return QByteArrayLiteral("Status");
    }
}

// In chunks of up to 4 KiB, each size with an extension the reader must skip.
QByteArray chunked(const QByteArray &body)
{
    // Example: a 5000-byte body becomes "1000;part=x\r\n" plus 4096 bytes plus CRLF, then
    // "388;part=x\r\n" plus the last 904 bytes plus CRLF, then the terminator. An empty body
    // yields only "0\r\n\r\n".
    constexpr qsizetype chunkBytes = 4096;
    QByteArray framed;
    for (qsizetype at = 0; at < body.size(); at += chunkBytes) {
        const QByteArray chunk = body.mid(at, chunkBytes);
        framed += QByteArray::number(chunk.size(), 16) + ";part=x\r\n" + chunk + "\r\n";
    }
    return framed + "0\r\n\r\n";
}

} // namespace

// Uses an identity issued from a default CertificateSpec.
CannedHttpsServer::CannedHttpsServer(const TestPki &pki, QObject *parent)
    : CannedHttpsServer(pki.issue(CertificateSpec {}), parent)
{
}

CannedHttpsServer::CannedHttpsServer(const TestIdentity &identity, QObject *parent)
    : QObject(parent)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity.certificate);
    configuration.setPrivateKey(identity.key);
    // The server does not ask clients for a certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(configuration);
    // Connections still in their handshake count as pending: at the default of 30, a burst
    // of clients that give up mid-handshake stops all accepting until their handshakes time out.
    m_server.setMaxPendingConnections(1024);
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
        while (m_server.hasPendingConnections())
            serve(qobject_cast<QSslSocket *>(m_server.nextPendingConnection()));
    });
    // Port 0 lets the system pick a free port, which port() reports. Failing to listen aborts the
    // test process.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("canned server cannot listen: %s", qPrintable(m_server.errorString()));
}

quint16 CannedHttpsServer::port() const
{
    return m_server.serverPort();
}

QString CannedHttpsServer::baseUrl() const
{
    return QStringLiteral("https://localhost:%1").arg(port());
}

void CannedHttpsServer::setReply(const QString &target, const CannedReply &reply)
{
    m_replies.insert(target, reply);
}

void CannedHttpsServer::setDefaultReply(const CannedReply &reply)
{
    m_defaultReply = reply;
}

void CannedHttpsServer::closeConnections(Closing how)
{
    const auto sockets = m_server.findChildren<QSslSocket *>();
    for (QSslSocket *socket : sockets) {
        if (how == Closing::Cleanly)
            socket->disconnectFromHost();
        else
            socket->abort();
    }
}

int CannedHttpsServer::openConnections() const
{
    const auto sockets = m_server.findChildren<QSslSocket *>();
    return int(std::count_if(sockets.cbegin(), sockets.cend(),
        [](const QSslSocket *socket) { return socket->state() == QAbstractSocket::ConnectedState; }));
}

void CannedHttpsServer::serve(QSslSocket *socket)
{
    ++m_acceptedConnections;
    // Deleting on disconnect removes the socket from the children that closeConnections and
    // openConnections see.
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // One buffer per socket, shared by the handler's copies, gathers bytes across readyRead
    // signals until the blank line that ends the headers arrives.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // "GET <target> HTTP/1.1"
        const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
        buffer->clear();
        // A request line that does not split into three parts gives an empty target, which then
        // gets the reply set for the empty string or the default.
        const QString target = requestLine.size() == 3 ? QString::fromLatin1(requestLine[1]) : QString();
        m_received << target;
        Q_EMIT requestReceived(target);
        // Each complete header block gets one reply. On a kept-alive connection, later requests on
        // the same socket are answered the same way.
        respond(socket, target);
    });
}

void CannedHttpsServer::respond(QSslSocket *socket, const QString &target)
{
    const CannedReply reply = m_replies.value(target, m_defaultReply);
    if (reply.behaviour == CannedReply::Behaviour::Hang)
        return;
    // The timer's context is the socket, so if the socket is destroyed during the delay, send
    // never runs.
    QTimer::singleShot(reply.delay, socket, [this, socket, reply] { send(socket, reply); });
}

void CannedHttpsServer::send(QSslSocket *socket, const CannedReply &reply)
{
    using Behaviour = CannedReply::Behaviour;
    if (reply.behaviour == Behaviour::DropConnection) {
        socket->abort();
        return;
    }
    // An until-close reply always closes, since only the close marks the end of its body.
    const bool keepAlive = m_keepAlive && reply.framing != CannedReply::Framing::UntilClose;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status)
        + "\r\n" + "Content-Type: " + reply.contentType + "\r\n"
        + (keepAlive ? "Connection: keep-alive" : "Connection: close") + "\r\n";
    QByteArray body = reply.body;
    switch (reply.framing) {
    case CannedReply::Framing::ContentLength:
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        break;
    case CannedReply::Framing::Chunked:
        head += "Transfer-Encoding: chunked\r\n";
        body = chunked(body);
        break;
    case CannedReply::Framing::UntilClose:
        break;
    }
    head += reply.extraHeaders;
    // DropConnection has already returned and Hang never reaches send, so this halves the framed
    // body for the three mid-body behaviours. For Chunked framing that cuts through the chunk
    // encoding; for ContentLength the header still states the full length.
    const bool cutMidBody = reply.behaviour != Behaviour::Answer;
    if (cutMidBody)
        body.truncate(body.size() / 2);
    socket->write(head + "\r\n");

    // StallMidBody matches neither branch and leaves the connection open with nothing more sent. A
    // kept-alive Answer also stays open.
    const auto afterBody = [socket, behaviour = reply.behaviour, keepAlive] {
        if (behaviour == Behaviour::ResetMidBody) {
            // What was written goes out first; then the connection ends without TLS's closing message.
            socket->flush();
            socket->abort();
        } else if (behaviour == Behaviour::CloseMidBody || (behaviour == Behaviour::Answer && !keepAlive))
            socket->disconnectFromHost();
    };
    // A late last byte takes precedence over trickling; an empty body falls through to the other
    // paths.
    if (reply.lastByteAfter.count() > 0 && !body.isEmpty()) {
        socket->write(body.chopped(1));
        socket->flush();
        QTimer::singleShot(reply.lastByteAfter, socket, [socket, last = body.right(1), afterBody] {
            socket->write(last);
            afterBody();
        });
        return;
    }
    if (reply.trickle.count() == 0) {
        socket->write(body);
        afterBody();
        return;
    }
    // The timer is a child of the socket, so it dies with it. For a 3-byte body, ticks 1 to 3 send
    // one byte each and tick 4 runs afterBody.
    auto *timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, [socket, timer, body, afterBody, sent = qsizetype(0)]() mutable {
        if (sent == body.size()) {
            timer->deleteLater();
            afterBody();
            return;
        }
        socket->write(body.mid(sent++, 1));
    });
    timer->start(reply.trickle);
}
