#pragma once

#include <tests/support/TestPki.h>

#include <QHash>
#include <QObject>
#include <QSslServer>
#include <QStringList>

#include <chrono>

struct CannedReply
{
    int status = 200;
    QByteArray body;
    enum class Behaviour {
        Answer, // send status and body
        DropConnection, // close the connection without a response
        Hang, // keep the connection open and never answer
        CloseMidBody, // send the head and half the framed body, then close the connection
        ResetMidBody, // the same, then end the connection without TLS's closing message
        StallMidBody, // the same, then keep the connection open and send nothing more
    } behaviour
        = Behaviour::Answer;
    std::chrono::milliseconds delay { 0 };
    QByteArray contentType = QByteArrayLiteral("text/plain; charset=utf-8");
    enum class Framing {
        ContentLength,
        Chunked,
        UntilClose, // no length: the server closes the connection after the body
    } framing
        = Framing::ContentLength;
    // Sends the head at once, then the body one byte at a time this far apart; zero: all at once.
    std::chrono::milliseconds trickle { 0 };
    // Sends all but the body's last byte at once, and that byte this much later; zero: with the rest.
    std::chrono::milliseconds lastByteAfter { 0 };
    // Header lines ("Name: value\r\n") added to the head, after those of the framing.
    QByteArray extraHeaders = QByteArray();

    static CannedReply answer(int status, const QByteArray &body) { return { status, body }; }
    static CannedReply drop() { return { 0, {}, Behaviour::DropConnection }; }
    static CannedReply hang() { return { 0, {}, Behaviour::Hang }; }
    static CannedReply framed(
        Framing framing, const QByteArray &body, Behaviour behaviour = Behaviour::Answer)
    {
        CannedReply reply = answer(200, body);
        reply.framing = framing;
        reply.behaviour = behaviour;
        return reply;
    }
    static CannedReply trickled(const QByteArray &body, std::chrono::milliseconds interval)
    {
        CannedReply reply = answer(200, body);
        reply.trickle = interval;
        return reply;
    }
    static CannedReply withHeaders(Framing framing, const QByteArray &body, const QByteArray &headers)
    {
        CannedReply reply = framed(framing, body);
        reply.extraHeaders = headers;
        return reply;
    }
    static CannedReply lastByteLate(const QByteArray &body, std::chrono::milliseconds after)
    {
        CannedReply reply = answer(200, body);
        reply.lastByteAfter = after;
        return reply;
    }
    static CannedReply page(const QByteArray &html)
    {
        CannedReply reply = answer(200, html);
        reply.contentType = QByteArrayLiteral("text/html; charset=utf-8");
        return reply;
    }
};

// An HTTPS server on 127.0.0.1 that answers each request with a reply set per request
// target (path and query, exactly as sent). Its certificate is issued by the given PKI for
// "localhost" and 127.0.0.1. Requests are recorded in arrival order.
class CannedHttpsServer : public QObject
{
    Q_OBJECT

public:
    explicit CannedHttpsServer(const TestPki &pki, QObject *parent = nullptr);
    explicit CannedHttpsServer(const TestIdentity &identity, QObject *parent = nullptr);

    quint16 port() const;
    QString baseUrl() const; // https://localhost:<port>

    void setReply(const QString &target, const CannedReply &reply);
    void setDefaultReply(const CannedReply &reply);
    // Answers without closing the connection, as a real service does; off by default.
    void setKeepAlive(bool keepAlive) { m_keepAlive = keepAlive; }

    enum class Closing { Cleanly, WithoutTlsClose };
    // Closes every open connection, as a server does with connections idle too long.
    void closeConnections(Closing how = Closing::Cleanly);

    QStringList receivedTargets() const { return m_received; }
    int acceptedConnections() const { return m_acceptedConnections; }
    // Connections that the client has not closed yet.
    int openConnections() const;

Q_SIGNALS:
    void requestReceived(const QString &target);

private:
    void serve(QSslSocket *socket);
    void respond(QSslSocket *socket, const QString &target);
    void send(QSslSocket *socket, const CannedReply &reply);

    QSslServer m_server;
    QHash<QString, CannedReply> m_replies;
    CannedReply m_defaultReply = CannedReply::answer(404, QByteArrayLiteral("not found"));
    QStringList m_received;
    int m_acceptedConnections = 0;
    bool m_keepAlive = false;
};
