#pragma once

#include <service/TlsContexts.h>

#include <QByteArray>

#include <boost/asio/ip/tcp.hpp>

#include <functional>

// The service's end of a TLS connection, run by OpenSSL directly on the non-blocking
// socket. It keeps no record buffers of its own: with the context's released buffers an
// idle connection costs little more than its SSL object, where Asio's ssl::stream holds
// about 70 KB per connection whether it is idle or not. Every completion runs later on the
// socket's executor, never inside the call that started it. One read and one write may
// be under way at once.
class TlsSocket
{
public:
    using Done = std::function<void(const boost::system::error_code &)>;
    using Transferred = std::function<void(const boost::system::error_code &, std::size_t)>;

    TlsSocket(boost::asio::ip::tcp::socket socket, TlsContext &tls);
    ~TlsSocket();
    TlsSocket(const TlsSocket &) = delete;
    TlsSocket &operator=(const TlsSocket &) = delete;

    boost::asio::ip::tcp::socket &socket() { return m_socket; }

    void handshake(Done done);
    // Appends up to `maximum` bytes of what the client sent to `into`, which must live until
    // `done`. The end of the client's sending, with TLS's closing message or without it,
    // ends the read with boost::asio::error::eof; the client may still read.
    void readSome(QByteArray &into, qsizetype maximum, Transferred done);
    // Sends all of `bytes`, which must stay unchanged until `done`.
    void write(const QByteArray &bytes, Transferred done);
    // After the end of the client's sending: calls `reset` without error once the client
    // turns out to have closed its end entirely rather than half (with TLS 1.3 only; with
    // older versions this shows only when its answer is written), or with an error once the
    // socket is closed.
    void watchForReset(Done reset);

private:
    // One try of an OpenSSL call: its return value, and the bytes it moved.
    using Attempt = std::function<int(std::size_t &moved)>;

    void drive(Attempt attempt, Transferred done);
    void complete(const Transferred &done, const boost::system::error_code &error, std::size_t moved);

    boost::asio::ip::tcp::socket m_socket;
    SSL *m_ssl;
};
