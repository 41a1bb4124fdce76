#include <platform/HttpsConnection.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

bool isConnectionEnd(const boost::system::error_code &error)
{
    // A server that closes without TLS's closing message gives a truncated stream.
    return error == asio::error::eof || error == asio::ssl::error::stream_truncated
        || error == asio::error::connection_reset || error == asio::error::broken_pipe;
}

// A connection that ended, else `otherwise`.
TaskError::Code transferErrorCode(const boost::system::error_code &error, TaskError::Code otherwise)
{
    return isConnectionEnd(error) ? TaskError::Code::ConnectionClosed : otherwise;
}

TaskError::Code connectErrorCode(const boost::system::error_code &error)
{
    if (error == asio::error::connection_refused)
        return TaskError::Code::ConnectionRefused;
    if (error == asio::error::timed_out)
        return TaskError::Code::TimedOut;
    return TaskError::Code::NetworkFailure;
}

} // namespace

HttpsConnection::HttpsConnection(
    asio::io_context &io, asio::ssl::context &tls, HostAddressCache &addresses, HttpsOrigin origin)
    : m_origin(std::move(origin))
    , m_addresses(addresses)
    , m_stream(io, tls)
    , m_timer(io)
{
}

void HttpsConnection::get(
    const QByteArray &target, qint64 maximumBodyBytes, std::chrono::milliseconds timeout, Finished finished)
{
    m_finished = std::move(finished);
    m_closedWhileIdle = nullptr;
    m_reader.emplace(maximumBodyBytes);
    const QByteArray host = QByteArray::fromStdString(m_origin.host);
    const bool literalIpv6 = host.contains(':');
    m_request = "GET " + target + " HTTP/1.1\r\nHost: " + (literalIpv6 ? '[' + host + ']' : host)
        + (m_origin.port == 443 ? QByteArray() : ':' + QByteArray::number(m_origin.port)) + "\r\n\r\n";
    moveDeadline(timeout);
    if (m_connected)
        write();
    else
        resolve();
}

void HttpsConnection::resolve()
{
    m_lookingUp = true;
    m_addresses.lookUp(m_origin.host, m_origin.port,
        [self = shared_from_this()](const boost::system::error_code &error, const auto &addresses) {
            self->m_lookingUp = false;
            if (!self->m_finished)
                return;
            if (error)
                self->fail(error, TaskError::Code::HostNotFound);
            else
                self->connect(addresses);
        });
}

void HttpsConnection::connect(const HostAddressCache::Addresses &addresses)
{
    asio::async_connect(m_stream.next_layer(), addresses,
        [self = shared_from_this()](const boost::system::error_code &error, const auto &) {
            if (!self->m_finished)
                return;
            if (error)
                return self->fail(error, connectErrorCode(error));
            // A request is one small write: sending it at once saves a round of delayed ACKs.
            self->m_stream.next_layer().set_option(asio::ip::tcp::no_delay(true));
            self->handshake();
        });
}

void HttpsConnection::handshake()
{
    SSL *ssl = m_stream.native_handle();
    boost::system::error_code notAnAddress;
    asio::ip::make_address(m_origin.host, notAnAddress);
    if (notAnAddress) {
        SSL_set_tlsext_host_name(ssl, m_origin.host.c_str());
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(ssl, m_origin.host.c_str());
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), m_origin.host.c_str());
    }
    m_stream.async_handshake(
        Stream::client, [self = shared_from_this()](const boost::system::error_code &error) {
            if (!self->m_finished)
                return;
            if (error)
                return self->fail(error, transferErrorCode(error, TaskError::Code::TlsHandshakeFailed));
            self->m_connected = true;
            self->write();
        });
}

void HttpsConnection::write()
{
    ++m_requestsCarried;
    asio::async_write(m_stream, asio::buffer(m_request.constData(), size_t(m_request.size())),
        [self = shared_from_this()](const boost::system::error_code &error, std::size_t) {
            if (!self->m_finished)
                return;
            if (error)
                return self->fail(error, transferErrorCode(error, TaskError::Code::NetworkFailure));
            self->readSome();
        });
}

void HttpsConnection::readSome()
{
    m_stream.async_read_some(asio::buffer(m_buffer),
        [self = shared_from_this()](const boost::system::error_code &error, std::size_t size) {
            if (self->m_finished)
                self->received(error, size);
        });
}

void HttpsConnection::received(const boost::system::error_code &error, std::size_t size)
{
    HttpResponseReader &reader = *m_reader;
    HttpResponseReader::Progress progress = HttpResponseReader::Progress::NeedMore;
    if (size > 0) {
        moveDeadline(m_timeout);
        progress = reader.read(std::string_view(m_buffer.data(), size));
    }
    if (progress == HttpResponseReader::Progress::NeedMore && error) {
        if (!isConnectionEnd(error) || m_timedOut)
            return fail(error, TaskError::Code::NetworkFailure);
        // The end of the connection ends a body that runs until then and cuts anything else.
        if (!reader.hasStarted() || reader.readEnd() == HttpResponseReader::Progress::Failed)
            return fail(error, TaskError::Code::ConnectionClosed);
        progress = HttpResponseReader::Progress::Complete;
    }
    switch (progress) {
    case HttpResponseReader::Progress::NeedMore:
        return readSome();
    case HttpResponseReader::Progress::Failed: {
        HttpsExchange exchange;
        exchange.error = TaskError { TaskError::Code::MalformedResponse, reader.failure() };
        m_keepAlive = false;
        return finish(std::move(exchange));
    }
    case HttpResponseReader::Progress::Complete: {
        HttpsExchange exchange;
        exchange.response = HttpResponse { reader.statusCode() };
        exchange.body = reader.body();
        if (reader.bodyTooLarge())
            exchange.error
                = TaskError { TaskError::Code::BodyTooLarge, QStringLiteral("response body too large") };
        // Not "= ...": a time-out that closed the connection as the response's last bytes
        // came in leaves it closed.
        m_keepAlive = m_keepAlive && reader.keepsConnectionOpen();
        return finish(std::move(exchange));
    }
    }
}

void HttpsConnection::fail(const boost::system::error_code &error, TaskError::Code code)
{
    HttpsExchange exchange;
    if (m_timedOut)
        exchange.error = TaskError { TaskError::Code::TimedOut, QStringLiteral("no answer in time") };
    else
        exchange.error = TaskError { code, QString::fromStdString(error.message()) };
    if (code == TaskError::Code::TlsHandshakeFailed) {
        const long verification = SSL_get_verify_result(m_stream.native_handle());
        if (verification != X509_V_OK)
            exchange.error->text
                += u": "_qs + QString::fromLatin1(X509_verify_cert_error_string(verification));
    }
    exchange.connectionWentStale = !m_timedOut && m_requestsCarried > 1 && isConnectionEnd(error)
        && !(m_reader && m_reader->hasStarted());
    m_keepAlive = false;
    finish(std::move(exchange));
}

void HttpsConnection::finish(HttpsExchange exchange)
{
    m_reader.reset();
    if (!isOpen())
        close();
    std::exchange(m_finished, nullptr)(std::move(exchange));
}

void HttpsConnection::closeWhenIdleFor(std::chrono::milliseconds idleTime, std::function<void()> closed)
{
    m_closedWhileIdle = std::move(closed);
    moveDeadline(idleTime);
}

void HttpsConnection::abandon()
{
    m_finished = nullptr;
    m_closedWhileIdle = nullptr;
    m_keepAlive = false;
    close();
}

// Also ends the timer's wait, which holds the connection: a closed one must not stay in
// memory until its deadline.
void HttpsConnection::close()
{
    boost::system::error_code ignored;
    m_stream.next_layer().close(ignored);
    m_timer.cancel();
}

// One timer wait at a time: it wakes at the deadline it was set for and, when the deadline
// moved on meanwhile, waits again for the new one. Moving the deadline on every read costs
// a clock read instead of a cancelled wait. A deadline moved earlier (a request's time-out
// after a longer idle wait, or the idle wait after a longer time-out) starts a new wait.
void HttpsConnection::moveDeadline(std::chrono::milliseconds from)
{
    m_timeout = from;
    m_deadline = Clock::now() + from;
    if (!m_timerWaiting || m_deadline < m_timer.expiry())
        waitForDeadline();
}

void HttpsConnection::waitForDeadline()
{
    m_timerWaiting = true;
    // Cancels the wait in progress, whose handler then does nothing.
    m_timer.expires_at(m_deadline);
    m_timer.async_wait([self = shared_from_this()](const boost::system::error_code &error) {
        if (error == asio::error::operation_aborted)
            return;
        self->m_timerWaiting = false;
        self->deadlinePassed();
    });
}

void HttpsConnection::deadlinePassed()
{
    if (!m_finished && !m_closedWhileIdle)
        return;
    if (Clock::now() < m_deadline)
        return waitForDeadline();
    if (m_finished) {
        m_timedOut = true;
        m_keepAlive = false;
        close();
        // A pending socket operation completes with an error, which reports the time-out; a
        // lookup is shared with other connections and goes on.
        if (m_lookingUp)
            fail(asio::error::timed_out, TaskError::Code::TimedOut);
        return;
    }
    m_keepAlive = false;
    close();
    std::exchange(m_closedWhileIdle, nullptr)();
}
