#include "HttpConnection.h"

namespace {

constexpr std::chrono::milliseconds quietTime { 200 };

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
    m_quietTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &HttpConnection::close);
    connect(&m_quietTimer, &QTimer::timeout, m_socket, &QSslSocket::disconnectFromHost);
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
    if (!m_busy || m_closing || m_closed)
        return;
    m_busy = false;
    if (m_request.keepAlive) {
        send(reply, After::KeepOpen);
        // Read what the client sent meanwhile from the event loop, not from inside this call.
        QMetaObject::invokeMethod(this, &HttpConnection::readRequests, Qt::QueuedConnection);
    } else {
        send(reply, m_request.announcesBody ? After::DrainAndClose : After::Close);
    }
}

void HttpConnection::readRequests()
{
    if (m_closed)
        return;
    if (m_closing) {
        drain();
        return;
    }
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
    m_request = parse.request;
    m_idleTimer.stop();
    m_requestClock.start();
    Q_EMIT requestReceived(m_request);
}

void HttpConnection::rejectAndClose(int status)
{
    m_requestClock.start();
    Q_EMIT rejected(status);
    send(HttpReply::text(status, rejectionText(status)), After::DrainAndClose);
}

void HttpConnection::send(const HttpReply &reply, After after)
{
    m_socket->write(serializeReply(reply, after == After::KeepOpen));
    if (after == After::KeepOpen) {
        m_idleTimer.start(m_limits.idleTimeout);
        return;
    }
    m_closing = true;
    m_buffer.clear();
    // Also bounds how long a client that reads nothing can keep a closing connection.
    m_idleTimer.start(std::min(m_limits.idleTimeout, m_limits.drainTime));
    if (after == After::Close)
        m_socket->disconnectFromHost(); // after the reply is written
    else
        drain();
}

void HttpConnection::drain()
{
    m_socket->readAll();
    m_quietTimer.start(quietTime);
}

void HttpConnection::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_idleTimer.stop();
    m_quietTimer.stop();
    m_socket->disconnect(this);
    m_socket->abort();
    Q_EMIT closed();
    deleteLater();
}
