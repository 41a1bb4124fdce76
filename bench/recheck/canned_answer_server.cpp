// A lean HTTPS server for the re-check benchmark: answers every GET on keep-alive connections
// with status 200 and a complete check answer for the host named in the query. It listens on
// 127.0.0.1 only, prints "port <n>" once it listens, and ends when its standard input closes.
//
// Usage: canned_answer_server <certificate.pem> <key.pem> [expiry, as 2026-06-01 00:00:00Z]

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QUrlQuery>

#include <cstdio>
#include <unistd.h>

namespace {

// A function-local static, so main can replace it from argv[3] before any answer is built.
QByteArray &expiry()
{
    static QByteArray text = "2026-06-01 00:00:00Z";
    return text;
}

QByteArray answerFor(const QByteArray &target)
{
    // For a target such as "/x?host=host-00001.bench.test" the host is "host-00001.bench.test";
    // with no host item it is empty. The answer always ends in "|||1|||1|||1", the marker that
    // service_load's isComplete looks for.
    const QByteArray host = QUrlQuery(QUrl::fromEncoded(target).query()).queryItemValue(u"host"_qs).toUtf8();
    return host + "|||Bench Issuing CA|||2025-01-01 00:00:00Z|||" + expiry() + "|||120|||1|||1|||1";
}

// Answers every complete header block in the buffer, in order, so pipelined requests each get a
// response. A partial head stays in the buffer for the next read. Request bodies are not read.
void answerRequests(QSslSocket *socket, QByteArray &buffer)
{
    qsizetype headEnd;
    while ((headEnd = buffer.indexOf("\r\n\r\n")) >= 0) {
        // The buffer always begins at a request, so its first CRLF ends that request's line: "GET
        // /path HTTP/1.1" splits into three parts.
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        buffer.remove(0, headEnd + 4);
        // A request line that does not split into three parts still gets 200, with an empty body.
        const QByteArray body = requestLine.size() == 3 ? answerFor(requestLine[1]) : QByteArray();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
}

QByteArray readFile(const char *path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", path);
    return file.readAll();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <certificate.pem> <key.pem> [expiry]\n", argv[0]);
        return 2;
    }
    if (argc == 4)
        expiry() = argv[3];
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(readFile(argv[1]), QSsl::Pem));
    // The key is read as an elliptic-curve key.
    configuration.setPrivateKey(QSslKey(readFile(argv[2]), QSsl::Ec, QSsl::Pem));
    // Clients are not asked for certificates.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);

    QSslServer server;
    server.setSslConfiguration(configuration);
    QObject::connect(&server, &QSslServer::pendingConnectionAvailable, &server, [&server] {
        while (server.hasPendingConnections()) {
            auto *socket = static_cast<QSslSocket *>(server.nextPendingConnection());
            QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            // One buffer per connection, held by the readyRead handler; it keeps bytes between
            // reads until a full head has arrived.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QSslSocket::readyRead, socket, [socket, buffer] {
                *buffer += socket->readAll();
                answerRequests(socket, *buffer);
            });
        }
    });
    // Up to 256 accepted connections can wait for nextPendingConnection.
    server.setMaxPendingConnections(256);
    // Port 0 lets the system choose the port, which is printed below.
    if (!server.listen(QHostAddress::LocalHost, 0))
        qFatal("cannot listen: %s", qPrintable(server.errorString()));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char byte;
        // read returns 0 at end of file, once the parent has closed its end, or below 0 on error;
        // both quit. Any other byte is ignored.
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            QCoreApplication::quit();
    });
    std::printf("port %u\n", server.serverPort());
    // stdout is a pipe here, so without the flush the port line could stay buffered and the parent
    // would time out.
    std::fflush(stdout);
    return app.exec();
}
