#include <service/TlsSocket.h>

#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

TlsSocket::TlsSocket(boost::asio::ip::tcp::socket socket, TlsContext &tls)
    : m_socket(std::move(socket))
    , m_ssl(SSL_new(tls.native_handle()))
{
    boost::system::error_code ignored;
    m_socket.non_blocking(true, ignored);
    if (!m_ssl)
        return;
    SSL_set_fd(m_ssl, m_socket.native_handle());
    // A client that half-closed TCP without TLS's closing message still reads its answers:
    // its end of sending is no failure that would stop this connection from writing.
    SSL_set_options(m_ssl, SSL_OP_IGNORE_UNEXPECTED_EOF);
}

TlsSocket::~TlsSocket()
{
    SSL_free(m_ssl);
}

void TlsSocket::handshake(Done done)
{
    drive([ssl = m_ssl](std::size_t &) { return SSL_accept(ssl); },
        [done = std::move(done)](const boost::system::error_code &error, std::size_t) { done(error); });
}

void TlsSocket::readSome(QByteArray &into, qsizetype maximum, Transferred done)
{
    drive(
        [ssl = m_ssl, &into, maximum](std::size_t &moved) {
            const qsizetype before = into.size();
            into.resize(before + maximum);
            const int result = SSL_read_ex(ssl, into.data() + before, std::size_t(maximum), &moved);
            into.resize(before + qsizetype(result > 0 ? moved : 0));
            return result;
        },
        std::move(done));
}

void TlsSocket::write(const QByteArray &bytes, Transferred done)
{
    // OpenSSL writes all of it or, when the socket is full, wants the same call again.
    drive(
        [ssl = m_ssl, &bytes](std::size_t &moved) {
            return SSL_write_ex(ssl, bytes.constData(), std::size_t(bytes.size()), &moved);
        },
        std::move(done));
}

void TlsSocket::watchForReset(Done reset)
{
    // A key update is a record that any TLS 1.3 client takes in silence: one that only
    // half-closed reads it with its answers, while the system of one that closed entirely
    // answers it with a reset.
    if (m_ssl && SSL_version(m_ssl) >= TLS1_3_VERSION
        && SSL_key_update(m_ssl, SSL_KEY_UPDATE_NOT_REQUESTED) == 1)
        SSL_do_handshake(m_ssl);
    ERR_clear_error();
    m_socket.async_wait(boost::asio::ip::tcp::socket::wait_error,
        [reset = std::move(reset)](const boost::system::error_code &error) { reset(error); });
}

void TlsSocket::drive(Attempt attempt, Transferred done)
{
    if (!m_ssl || !m_socket.is_open()) {
        complete(done, boost::asio::error::bad_descriptor, 0);
        return;
    }
    ERR_clear_error();
    std::size_t moved = 0;
    const int result = attempt(moved);
    if (result > 0) {
        complete(done, {}, moved);
        return;
    }
    const int reason = SSL_get_error(m_ssl, result);
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
        const auto wait = reason == SSL_ERROR_WANT_READ ? boost::asio::ip::tcp::socket::wait_read
                                                        : boost::asio::ip::tcp::socket::wait_write;
        m_socket.async_wait(wait,
            [this, attempt = std::move(attempt), done = std::move(done)](
                const boost::system::error_code &error) mutable {
                // `done` keeps the owner of this socket, and so the socket, alive.
                if (error)
                    done(error, 0);
                else
                    drive(std::move(attempt), std::move(done));
            });
        return;
    }
    // The end of the client's sending, with TLS's closing message or without it (the
    // context's option makes both the same) ends a read; anything else breaks the connection.
    ERR_clear_error();
    const boost::system::error_code error = reason == SSL_ERROR_ZERO_RETURN
        ? boost::system::error_code(boost::asio::error::eof)
        : boost::system::error_code(boost::asio::ssl::error::unspecified_system_error);
    complete(done, error, 0);
}

void TlsSocket::complete(const Transferred &done, const boost::system::error_code &error, std::size_t moved)
{
    boost::asio::post(m_socket.get_executor(), [done, error, moved] { done(error, moved); });
}
