#pragma once

#include <service/EventLoops.h>
#include <service/HttpMessage.h>
#include <service/TlsSocket.h>

#include <QHostAddress>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>

struct ConnectionLimits
{
    qsizetype maximumHeadBytes = 16 * 1024;
    // How long a client may take to send a whole request head: from its connection (the
    // TLS handshake included) for the first request, from the first byte for later ones.
    // Bytes that trickle in do not extend it.
    std::chrono::milliseconds headTimeout { 10'000 };
    // How long a connection may wait for the first byte of its next request.
    std::chrono::milliseconds idleTimeout { 15'000 };
    // How long a connection closing after a refused request or an unread body may go on
    // receiving (and dropping) what the client still sends, so that the client reads the
    // reply instead of a reset.
    std::chrono::milliseconds drainTime { 2'000 };
    // What the kernel may hold of replies a client has not read (it doubles the figure for
    // its own bookkeeping). Further requests wait until their turn's reply fits, so a client
    // that never reads stalls its own connection, not the machine's memory.
    int sendBufferBytes = 16 * 1024;
};

class HttpConnection;

// What a connection reports to the server that owns it. Called on the connection's loop.
class ConnectionHandler
{
public:
    virtual ~ConnectionHandler() = default;
    // A whole request; the answer goes to HttpConnection::reply() with the request's number.
    virtual void requestReceived(
        const std::shared_ptr<HttpConnection> &connection, const HttpRequest &request)
        = 0;
    virtual void requestRejected(HttpConnection &connection, int status) = 0;
    // Idle: waiting for the client (for its handshake, its next request or to go away), as
    // opposed to serving a request.
    virtual void idleChanged(HttpConnection &connection, bool idle) = 0;
    virtual void closed(HttpConnection &connection) = 0;
};

// One client connection on one event loop: the TLS handshake, then requests read one at a
// time, each answered before the next is read. Requests the client sends ahead are kept
// up to the head size limit; past it the connection stops reading, answers the whole
// requests it holds in order and closes. A client that ends its sending after requests
// gets their answers, then the connection closes. Malformed or oversized requests get
// their error status and close the connection. A connection that times out with replies
// its client never read is reset, so that the kernel drops them at once.
class HttpConnection : public std::enable_shared_from_this<HttpConnection>
{
public:
    using Clock = std::chrono::steady_clock;

    HttpConnection(boost::asio::ip::tcp::socket socket, TlsContext &tls, const ConnectionLimits &limits,
        ConnectionHandler &handler, quint64 id);

    void start();
    // The answer to request number `requestNumber`; dropped when that request was answered
    // already or the connection closed. The connection stays open when the request allows.
    void reply(quint64 requestNumber, const HttpReply &reply);
    // Work done for the current request, cancelled if the connection closes before the
    // answer; released with the answer.
    void holdWork(std::shared_ptr<void> work, std::function<void()> cancel);
    void close();

    EventLoops::Executor executor() { return m_socketExecutor; }
    quint64 id() const { return m_id; }
    const QHostAddress &clientAddress() const { return m_client; }
    quint64 requestNumber() const { return m_requestNumber; }
    // Whether request number `requestNumber` still waits for its answer.
    bool awaits(quint64 requestNumber) const
    {
        return m_busy && requestNumber == m_requestNumber && m_phase == Phase::Open;
    }
    Clock::time_point requestArrival() const { return m_requestArrival; }
    // Time since the current request arrived.
    qint64 elapsedMs() const;

private:
    enum class Phase {
        Handshake,
        Open,
        Closing, // the last answer is sent; what the client still sends is dropped
        Closed,
    };
    enum class After {
        KeepOpen,
        Close,
        DrainAndClose, // the client may still be sending: drop its data for a while first
    };

    void read();
    void onRead(const boost::system::error_code &error, std::size_t size);
    void clientEnded();
    void readRequest();
    void rejectAndClose(int status);
    bool anotherRequestBuffered() const;
    void send(const QByteArray &bytes, After after);
    void onWritten(const boost::system::error_code &error, After after);
    void setDeadline(Clock::time_point deadline);
    void waitForDeadline();
    void closeForTimeout();
    void setIdle(bool idle);

    EventLoops::Executor m_socketExecutor;
    TlsSocket m_tls;
    const ConnectionLimits m_limits;
    ConnectionHandler &m_handler;
    const quint64 m_id;
    QHostAddress m_client;
    boost::asio::steady_timer m_deadline;
    QByteArray m_buffer; // empty and unallocated while idle: idle connections are many
    QByteArray m_out;
    Phase m_phase = Phase::Handshake;
    HttpRequest m_request; // the request waiting for its answer
    quint64 m_requestNumber = 0;
    Clock::time_point m_requestArrival;
    Clock::time_point m_drainUntil;
    std::shared_ptr<void> m_work;
    std::function<void()> m_cancelWork;
    bool m_busy = false; // a request waits for its answer
    bool m_writing = false;
    bool m_reading = false;
    bool m_overflowed = false; // requests sent ahead passed the size limit: nothing more is read
    bool m_clientDone = false; // the client ended its sending: nothing more comes
    bool m_idle = true;
};
