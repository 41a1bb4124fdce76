#include "HttpConnection.h"

namespace {

QString rejectionText(int status)
{
    return status == 431 ? u"Request too large."_qs : u"Bad request."_qs;
}

} // namespace

HttpConnection::HttpConnection(QSslSocket *socket, const ConnectionLimits &limits, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_limits(limits)
{
    m_socket->setParent(this);
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &HttpConnection::close);
    connect(m_socket, &QSslSocket::readyRead, this, &HttpConnection::readRequests);
    connect(m_socket, &QSslSocket::disconnected, this, &HttpConnection::close);
    m_idleTimer.start(m_limits.idleTimeout);
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        // The client left between its handshake and now: no disconnected() will come.
        QMetaObject::invokeMethod(this, &HttpConnection::close, Qt::QueuedConnection);
        return;
    }
    // The first request may have come in with the end of the handshake.
    QMetaObject::invokeMethod(this, &HttpConnection::readRequests, Qt::QueuedConnection);
}

void HttpConnection::reply(const HttpReply &reply)
{
    if (!m_busy || m_closed)
        return;
    m_busy = false;
    send(reply, m_keepAlive);
    if (m_keepAlive) {
        // Read what the client sent meanwhile from the event loop, not from inside this call.
        QMetaObject::invokeMethod(this, &HttpConnection::readRequests, Qt::QueuedConnection);
    }
}

void HttpConnection::readRequests()
{
    if (m_closed)
        return;
    m_buffer += m_socket->readAll();
    if (m_busy) {
        // A client may send its next request early; it waits, within the same size limit.
        if (m_buffer.size() > m_limits.maximumHeadBytes)
            close();
        return;
    }
    const HttpParse parse = parseHttpRequest(m_buffer, m_limits.maximumHeadBytes);
    switch (parse.status) {
    case HttpParse::Status::Incomplete:
        return;
    case HttpParse::Status::Malformed:
        rejectAndClose(400);
        return;
    case HttpParse::Status::TooLarge:
        rejectAndClose(431);
        return;
    case HttpParse::Status::Complete:
        break;
    }
    m_buffer.remove(0, parse.consumed);
    m_busy = true;
    m_keepAlive = parse.request.keepAlive;
    m_idleTimer.stop();
    m_requestClock.start();
    Q_EMIT requestReceived(parse.request);
}

void HttpConnection::rejectAndClose(int status)
{
    m_busy = true; // nothing more is read from this client
    m_requestClock.start();
    Q_EMIT rejected(status);
    send(HttpReply::text(status, rejectionText(status)), false);
}

void HttpConnection::send(const HttpReply &reply, bool keepAlive)
{
    m_socket->write(serializeReply(reply, keepAlive));
    if (!keepAlive)
        m_socket->disconnectFromHost();
    // Also bounds how long a client that reads nothing can keep a closing connection.
    m_idleTimer.start(m_limits.idleTimeout);
}

void HttpConnection::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_idleTimer.stop();
    m_socket->disconnect(this);
    m_socket->abort();
    Q_EMIT closed();
    deleteLater();
}
