#pragma once

#include "HttpMessage.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSslSocket>
#include <QTimer>

#include <chrono>

struct ConnectionLimits
{
    qsizetype maximumHeadBytes = 16 * 1024;
    // How long a connection may stay without a whole request, between requests or before
    // its first: slow or idle clients do not hold a connection slot for ever.
    std::chrono::milliseconds idleTimeout { 15'000 };
    // How long a connection closing after a refused request or an unread body may go on
    // receiving (and dropping) what the client still sends, so that the client reads the
    // reply instead of a reset.
    std::chrono::milliseconds drainTime { 2'000 };
};

// One client connection: reads requests one at a time, hands each to whoever listens to
// requestReceived(), and writes the reply given to reply(). The next request is read only
// after the reply to the current one; malformed or oversized requests get their error
// status and close the connection. Deletes itself once the connection is closed.
class HttpConnection : public QObject
{
    Q_OBJECT

public:
    HttpConnection(QSslSocket *socket, const ConnectionLimits &limits, QObject *parent = nullptr);

    // The reply to the request last received; the connection stays open when the request allows.
    void reply(const HttpReply &reply);

    // Time since the current request arrived.
    qint64 elapsedMs() const { return m_requestClock.elapsed(); }

Q_SIGNALS:
    void requestReceived(const HttpRequest &request);
    void rejected(int status); // a request that could not be read, answered with `status`
    void closed();

private:
    enum class After {
        KeepOpen,
        Close,
        DrainAndClose, // the client may still be sending: drop its data for a while first
    };

    void readRequests();
    void rejectAndClose(int status);
    void send(const HttpReply &reply, After after);
    void drain();
    void close();

    QSslSocket *m_socket;
    const ConnectionLimits m_limits;
    QByteArray m_buffer;
    QTimer m_idleTimer;
    QTimer m_quietTimer; // while draining: ends the connection once the client goes quiet
    QElapsedTimer m_requestClock;
    HttpRequest m_request; // the request waiting for its reply
    bool m_busy = false; // a request is waiting for its reply
    bool m_closing = false; // the last reply is written; nothing more is read as a request
    bool m_closed = false;
};
