#include <service/HttpConnection.h>

#include <sys/ioctl.h>

#include <linux/sockios.h>

namespace {

constexpr std::chrono::milliseconds quietTime { 200 };
constexpr qsizetype readBytes = 4096;

QString rejectionText(int status)
{
    return status == 431 ? u"Request too large."_qs : u"Bad request."_qs;
}

QHostAddress clientAddressOf(const boost::asio::ip::tcp::socket &socket)
{
    boost::system::error_code error;
    const auto endpoint = socket.remote_endpoint(error);
    if (error)
        return {};
    const auto address = endpoint.address();
    if (address.is_v4())
        return QHostAddress(address.to_v4().to_uint());
    const auto bytes = address.to_v6().to_bytes();
    const QHostAddress v6(bytes.data());
    // A client on an IPv4-mapped address is that IPv4 client.
    bool isIpv4 = false;
    const quint32 ipv4 = v6.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4) : v6;
}

} // namespace

HttpConnection::HttpConnection(boost::asio::ip::tcp::socket socket, TlsContext &tls,
    const ConnectionLimits &limits, ConnectionHandler &handler, quint64 id)
    : m_socketExecutor(socket.get_executor())
    , m_tls(std::move(socket), tls)
    , m_limits(limits)
    , m_handler(handler)
    , m_id(id)
    , m_client(clientAddressOf(m_tls.socket()))
    , m_deadline(m_socketExecutor, Clock::now() + limits.headTimeout)
{
}

void HttpConnection::start()
{
    boost::system::error_code ignored;
    // Answers are written whole, at once: no wait for the acknowledgement of earlier bytes.
    m_tls.socket().set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    m_tls.socket().set_option(boost::asio::socket_base::send_buffer_size(m_limits.sendBufferBytes), ignored);
    waitForDeadline();
    m_tls.handshake([self = shared_from_this()](const boost::system::error_code &error) {
        if (self->m_phase == Phase::Closed)
            return;
        if (error) {
            self->close();
            return;
        }
        self->m_phase = Phase::Open;
        self->read();
    });
}

void HttpConnection::reply(quint64 requestNumber, const HttpReply &reply)
{
    if (!awaits(requestNumber))
        return;
    m_busy = false;
    m_work.reset();
    m_cancelWork = nullptr;
    // Past the size limit, or once the client ended its sending, nothing more is read: the
    // last whole request buffered closes.
    const bool moreMayCome = !m_overflowed && !m_clientDone;
    const bool keepAlive = m_request.keepAlive && (moreMayCome || anotherRequestBuffered());
    const bool bodyMayCome = m_request.announcesBody && !m_clientDone;
    const After after = keepAlive ? After::KeepOpen : (bodyMayCome ? After::DrainAndClose : After::Close);
    m_request = {};
    send(serializeReply(reply, keepAlive), after);
}

void HttpConnection::holdWork(std::shared_ptr<void> work, std::function<void()> cancel)
{
    m_work = std::move(work);
    m_cancelWork = std::move(cancel);
}

void HttpConnection::close()
{
    if (m_phase == Phase::Closed)
        return;
    m_phase = Phase::Closed;
    m_busy = false;
    m_deadline.cancel();
    if (const auto cancel = std::exchange(m_cancelWork, nullptr))
        cancel();
    m_work.reset();
    boost::system::error_code ignored;
    m_tls.socket().close(ignored);
    m_handler.closed(*this);
}

qint64 HttpConnection::elapsedMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_requestArrival).count();
}

void HttpConnection::read()
{
    m_reading = true;
    m_tls.readSome(m_buffer, readBytes,
        [self = shared_from_this()](const boost::system::error_code &error, std::size_t size) {
            self->m_reading = false;
            self->onRead(error, size);
        });
}

void HttpConnection::onRead(const boost::system::error_code &error, std::size_t size)
{
    if (m_phase == Phase::Closed)
        return;
    if (error == boost::asio::error::eof && m_phase == Phase::Open) {
        clientEnded();
        return;
    }
    if (error) {
        close(); // the client left, or sent nothing TLS can read
        return;
    }
    if (m_phase == Phase::Closing) {
        // Dropped; the connection ends once the client goes quiet.
        m_buffer = QByteArray();
        setDeadline(std::min(m_drainUntil, Clock::now() + quietTime));
        read();
        return;
    }
    const bool startsRequest = m_buffer.size() == qsizetype(size) && m_requestNumber > 0;
    if (!m_busy && !m_writing) {
        if (startsRequest)
            setDeadline(Clock::now() + m_limits.headTimeout);
        readRequest();
    }
    // Requests sent ahead wait, up to the size limit; past it nothing more is read.
    m_overflowed |= m_buffer.size() > m_limits.maximumHeadBytes;
    if (m_phase == Phase::Open && !m_overflowed)
        read();
}

void HttpConnection::clientEnded()
{
    // No further request, but those already sent are answered, unless the client turns
    // out to have left altogether.
    m_clientDone = true;
    if (!m_busy && !m_writing) {
        close();
    } else if (!m_writing) { // while writing, a client that left fails that write or the next
        m_tls.watchForReset([self = shared_from_this()](const boost::system::error_code &error) {
            if (!error)
                self->close();
        });
    }
}

void HttpConnection::readRequest()
{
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
    if (m_buffer.isEmpty())
        m_buffer = QByteArray();
    m_busy = true;
    m_request = parse.request;
    ++m_requestNumber;
    m_requestArrival = Clock::now();
    setDeadline(Clock::time_point::max()); // the answer's own time limit applies now
    setIdle(false);
    m_handler.requestReceived(shared_from_this(), m_request);
}

void HttpConnection::rejectAndClose(int status)
{
    m_requestArrival = Clock::now();
    m_handler.requestRejected(*this, status);
    send(serializeReply(HttpReply::text(status, rejectionText(status)), false), After::DrainAndClose);
}

bool HttpConnection::anotherRequestBuffered() const
{
    return parseHttpRequest(m_buffer, m_limits.maximumHeadBytes).status == HttpParse::Status::Complete;
}

void HttpConnection::send(const QByteArray &bytes, After after)
{
    m_out = bytes;
    m_writing = true;
    if (after == After::KeepOpen) {
        setDeadline(Clock::now() + m_limits.idleTimeout); // a client that reads nothing
    } else {
        m_phase = Phase::Closing;
        m_buffer = QByteArray();
        m_drainUntil = Clock::now() + std::min(m_limits.idleTimeout, m_limits.drainTime);
        setDeadline(m_drainUntil);
    }
    m_tls.write(
        m_out, [self = shared_from_this(), after](const boost::system::error_code &error, std::size_t) {
            self->onWritten(error, after);
        });
}

void HttpConnection::onWritten(const boost::system::error_code &error, After after)
{
    m_writing = false;
    m_out = QByteArray();
    if (m_phase == Phase::Closed)
        return;
    if (error) {
        close();
        return;
    }
    setIdle(true);
    if (after != After::KeepOpen) {
        if (after == After::Close) {
            // The client has what it asked for; it sees the end of the connection next.
            boost::system::error_code ignored;
            m_tls.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
        }
        if (m_clientDone) {
            close();
            return;
        }
        setDeadline(std::min(m_drainUntil, Clock::now() + quietTime));
        if (!m_reading)
            read();
        return;
    }
    setDeadline(Clock::now() + (m_buffer.isEmpty() ? m_limits.idleTimeout : m_limits.headTimeout));
    readRequest();
    if (m_clientDone && !m_busy)
        close();
    else if (m_phase == Phase::Open && !m_reading && !m_overflowed && !m_clientDone)
        read();
}

void HttpConnection::setDeadline(Clock::time_point deadline)
{
    // The waiting handler wakes up and waits again for the new time.
    m_deadline.expires_at(deadline);
}

void HttpConnection::waitForDeadline()
{
    m_deadline.async_wait([self = shared_from_this()](const boost::system::error_code &) {
        if (self->m_phase == Phase::Closed)
            return;
        if (self->m_deadline.expiry() <= Clock::now())
            self->closeForTimeout();
        else
            self->waitForDeadline();
    });
}

void HttpConnection::closeForTimeout()
{
    // Replies the client never read would otherwise stay queued in the kernel, and the
    // socket with them, for minutes after the close: a reset drops them at once.
    int unsent = 0;
    if (m_writing || (::ioctl(m_tls.socket().native_handle(), SIOCOUTQNSD, &unsent) == 0 && unsent > 0)) {
        boost::system::error_code ignored;
        m_tls.socket().set_option(boost::asio::socket_base::linger(true, 0), ignored);
    }
    close();
}

void HttpConnection::setIdle(bool idle)
{
    if (idle == m_idle)
        return;
    m_idle = idle;
    m_handler.idleChanged(*this, idle);
}
