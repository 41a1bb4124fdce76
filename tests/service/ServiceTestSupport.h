#pragma once

#include <service/CheckService.h>
#include <tests/support/TestPki.h>

#include <QHostAddress>
#include <QMap>
#include <QProcess>
#include <QSslServer>
#include <QTcpServer>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>

// Local endpoints and a raw HTTPS client for the service's tests. Everything listens on
// loopback only.

// Completes TLS handshakes with the given certificate, then keeps each connection open
// without a word.
class HandshakeEndpoint : public QObject
{
    Q_OBJECT

public:
    explicit HandshakeEndpoint(
        const TestIdentity &identity, const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    // Sends `chain` in its handshakes, in the order given: the leaf (of `key`), then the
    // rest as they stand, even out of order or incomplete.
    HandshakeEndpoint(const QList<QSslCertificate> &chain, const QSslKey &key,
        const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    quint16 port() const { return m_server.serverPort(); }

private:
    QSslServer m_server;
};

struct OpenSslEndpointOptions
{
    int minimumVersion = 0; // TLS1_VERSION and the like; 0: OpenSSL's default
    int maximumVersion = 0;
    bool requireClientCertificate = false;
    QByteArray ocspStaple; // DER, stapled when the client asks for a status
};

// Serves TLS handshakes through OpenSSL itself, on a thread of its own and one connection at
// a time, for what Qt's server does not offer: old protocol versions (with OpenSSL's
// security level 0), a demand for a client certificate that ends the handshake without one, or
// an OCSP staple. The identity's certificate PEM may hold a whole chain, leaf first.
class OpenSslEndpoint
{
public:
    OpenSslEndpoint(const TestIdentity &identity, const OpenSslEndpointOptions &options);
    ~OpenSslEndpoint();
    quint16 port() const { return m_port; }

private:
    void serve();

    struct Context;
    std::unique_ptr<Context> m_context;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

// Accepts connections and answers like a plain-text server, without TLS, then closes.
class PlainTextEndpoint : public QObject
{
    Q_OBJECT

public:
    PlainTextEndpoint();
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

// Accepts connections and never sends anything.
class SilentEndpoint : public QObject
{
    Q_OBJECT

public:
    SilentEndpoint();
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

// The port that a started kestrave-service process reports on standard error once it
// listens on 127.0.0.1, or 0 if it does not within 10 s. Adds what it logs to `log`.
quint16 listeningPort(QProcess &process, QByteArray &log);

// Settings of an in-process service that serves a certificate of `pki` for localhost and
// trusts `pki`'s CA when it inspects.
CheckServiceSettings localServiceSettings(const TestPki &pki, std::chrono::milliseconds timeout);

// A service with `settings`, changed by `adjust`, listening on a free loopback port; null
// when it cannot listen.
std::unique_ptr<CheckService> startedService(
    CheckServiceSettings settings, const std::function<void(CheckServiceSettings &)> &adjust = {});

// The options that give the kestrave-service program a certificate of `pki` for localhost
// and make it trust `pki`'s CA; their files go to `folder`.
QStringList serviceTlsArguments(const TestPki &pki, const QTemporaryDir &folder);

// Writes `content` to `name` in `folder` and returns the file's path.
QString writeTestFile(const QTemporaryDir &folder, const QString &name, const QByteArray &content);

// A loopback port with nothing listening on it.
quint16 closedPort();

struct RawResponse
{
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray raw;
};

// Splits every response in `raw` (status line, headers, body of Content-Length bytes).
QList<RawResponse> parseResponses(const QByteArray &raw);

// Opens a TLS connection to the service on 127.0.0.1 as "localhost", trusting `ca`,
// writes `request` as it stands and reads until the service closes the connection or
// `timeoutMs` passes. Returns everything read.
QByteArray exchangeRaw(
    quint16 port, const QSslCertificate &ca, const QByteArray &request, int timeoutMs = 10'000);

// One GET with "Connection: close", parsed.
RawResponse httpsGet(quint16 port, const QSslCertificate &ca, const QByteArray &target);
