#pragma once

#include <platform/HostAddressCache.h>
#include <platform/HttpResponseReader.h>
#include <platform/UrlSession.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Where a connection goes: the host in its ASCII form, as in the URL, and the port.
struct HttpsOrigin
{
    std::string host;
    quint16 port = 443;

    bool operator==(const HttpsOrigin &) const = default;
};

// How one request on a connection ended: a response (its body maybe cut at the size limit,
// which the error then says), or a failure without one.
struct HttpsExchange
{
    std::optional<HttpResponse> response;
    QByteArray body;
    std::optional<TaskError> error;
    // The connection had carried a request before and ended before any byte of this
    // response: the server closed it while it was idle, and the request may go again on a
    // new connection.
    bool connectionWentStale = false;
};

// One HTTPS connection to one origin that carries one GET at a time and stays open between
// them (HTTP/1.1 keep-alive). The first request connects it and verifies the server's
// certificate for the origin's host. Used on the session's I/O thread only.
class HttpsConnection : public std::enable_shared_from_this<HttpsConnection>
{
public:
    using Finished = std::function<void(HttpsExchange)>;

    HttpsConnection(boost::asio::io_context &io, boost::asio::ssl::context &tls, HostAddressCache &addresses,
        HttpsOrigin origin);

    const HttpsOrigin &origin() const { return m_origin; }
    // Whether it can carry another request.
    bool isOpen() const { return m_connected && m_keepAlive; }

    // Sends GET `target` (path and query, encoded) and reads the response; `finished` runs
    // once with the outcome, unless the connection is abandoned first. No byte moving for
    // `timeout` ends the request as timed out.
    void get(const QByteArray &target, qint64 maximumBodyBytes, std::chrono::milliseconds timeout,
        Finished finished);
    // Closes the connection after `idleTime` without a get() and then calls `closed`.
    void closeWhenIdleFor(std::chrono::milliseconds idleTime, std::function<void()> closed);
    // Closes the connection at once; a request in progress finishes nobody.
    void abandon();

private:
    using Stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

    void resolve();
    void connect(const HostAddressCache::Addresses &addresses);
    void handshake();
    void write();
    void readSome();
    void received(const boost::system::error_code &error, std::size_t size);
    void finish(HttpsExchange exchange);
    void fail(const boost::system::error_code &error, TaskError::Code code);
    void close();
    void moveDeadline(std::chrono::milliseconds from);
    void waitForDeadline();
    void deadlinePassed();

    HttpsOrigin m_origin;
    HostAddressCache &m_addresses;
    Stream m_stream;
    boost::asio::steady_timer m_timer;
    std::chrono::steady_clock::time_point m_deadline;
    std::chrono::milliseconds m_timeout { 0 };
    bool m_timerWaiting = false;

    Finished m_finished;
    std::function<void()> m_closedWhileIdle;
    QByteArray m_request;
    std::optional<HttpResponseReader> m_reader;
    std::array<char, 16 * 1024> m_buffer;
    int m_requestsCarried = 0;
    bool m_lookingUp = false;
    bool m_connected = false;
    bool m_keepAlive = true;
    bool m_timedOut = false;
};
