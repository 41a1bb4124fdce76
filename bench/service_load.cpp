// Load client for kestrave-service: keeps a number of HTTPS keep-alive connections to a
// service on 127.0.0.1 busy with check requests for one target, for a fixed time, and
// prints how many complete answers came back per second. Loopback only, by construction.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Totals
{
    qint64 answers = 0; // complete answers: eight fields
    qint64 otherAnswers = 0; // one-field answers or other statuses
    int open = 0;
};

// One keep-alive connection that sends the next request as soon as the last one is answered.
class LoadConnection : public QObject
{
public:
    LoadConnection(quint16 port, const QSslConfiguration &tls, const QByteArray &request, Totals &totals,
        const bool &stopping)
        : m_request(request)
        , m_totals(totals)
        , m_stopping(stopping)
    {
        m_socket.setSslConfiguration(tls);
        connect(&m_socket, &QSslSocket::encrypted, this, [this] { sendNext(); });
        connect(&m_socket, &QSslSocket::readyRead, this, [this] { readAnswers(); });
        connect(&m_socket, &QSslSocket::disconnected, this, [this] { finish(); });
        connect(&m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            std::fprintf(stderr, "connection error %d: %s\n", int(error), qPrintable(m_socket.errorString()));
            finish();
        });
        ++m_totals.open;
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port, QStringLiteral("localhost"));
    }

private:
    void sendNext()
    {
        if (m_stopping) {
            m_socket.disconnectFromHost();
            return;
        }
        m_socket.write(m_request);
    }

    void readAnswers()
    {
        m_buffer += m_socket.readAll();
        for (;;) {
            const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const qsizetype lengthAt = m_buffer.indexOf("Content-Length: ");
            const qsizetype lengthEnd = m_buffer.indexOf("\r\n", lengthAt);
            const qsizetype length = m_buffer.mid(lengthAt + 16, lengthEnd - lengthAt - 16).toLongLong();
            if (m_buffer.size() < headEnd + 4 + length)
                return;
            const QByteArray body = m_buffer.mid(headEnd + 4, length);
            const bool complete = m_buffer.startsWith("HTTP/1.1 200 ") && body.count("|||") == 7;
            ++(complete ? m_totals.answers : m_totals.otherAnswers);
            m_buffer.remove(0, headEnd + 4 + length);
            sendNext();
        }
    }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        --m_totals.open;
        if (m_totals.open == 0)
            QCoreApplication::quit();
    }

    QSslSocket m_socket;
    const QByteArray m_request;
    Totals &m_totals;
    const bool &m_stopping;
    QByteArray m_buffer;
    bool m_finished = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Check requests per second against kestrave-service on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("Service port on 127.0.0.1."), QStringLiteral("PORT"));
    const QCommandLineOption caOption(
        QStringLiteral("ca"), QStringLiteral("CA of the service's certificate."), QStringLiteral("FILE"));
    const QCommandLineOption targetOption(
        QStringLiteral("target"), QStringLiteral("Host text to check."), QStringLiteral("HOST"));
    const QCommandLineOption connectionsOption(QStringLiteral("connections"),
        QStringLiteral("Requests in flight (one per connection)."), QStringLiteral("N"),
        QStringLiteral("64"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
        QStringLiteral("How long to send requests."), QStringLiteral("S"), QStringLiteral("5"));
    parser.addOptions({ portOption, caOption, targetOption, connectionsOption, secondsOption });
    parser.process(app);

    const quint16 port = quint16(parser.value(portOption).toUInt());
    const int connections = qBound(1, parser.value(connectionsOption).toInt(), 1000);
    const double seconds = qBound(0.5, parser.value(secondsOption).toDouble(), 120.0);
    QFile caFile(parser.value(caOption));
    if (port == 0 || !caFile.open(QIODevice::ReadOnly) || !parser.isSet(targetOption)) {
        std::fprintf(stderr, "need --port, --ca and --target\n");
        return 2;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromData(caFile.readAll(), QSsl::Pem));
    const QByteArray request = "GET /kestrave/app/checker.php?host="
        + QUrl::toPercentEncoding(parser.value(targetOption), ":") + " HTTP/1.1\r\nHost: localhost\r\n\r\n";

    Totals totals;
    bool stopping = false;
    std::vector<std::unique_ptr<LoadConnection>> load;
    for (int i = 0; i < connections; ++i)
        load.push_back(std::make_unique<LoadConnection>(port, tls, request, totals, stopping));

    // Counts the answers of a fixed window after a short warm-up, so connection set-up
    // and the drain at the end do not count.
    QElapsedTimer window;
    qint64 answersAtStart = 0;
    qint64 answersAtEnd = 0;
    double elapsed = 0;
    QTimer::singleShot(500, &app, [&] {
        answersAtStart = totals.answers;
        window.start();
        QTimer::singleShot(qint64(seconds * 1000), &app, [&] {
            answersAtEnd = totals.answers;
            elapsed = double(window.elapsed()) / 1000.0;
            stopping = true;
        });
    });
    QTimer::singleShot(qint64(seconds * 1000) + 20'000, &app, &QCoreApplication::quit); // a hung service
    QCoreApplication::exec();

    const qint64 counted = answersAtEnd - answersAtStart;
    std::printf("answers %lld in %.2f s: %.1f per second (other answers: %lld)\n", counted, elapsed,
        double(counted) / elapsed, totals.otherAnswers);
    return totals.otherAnswers == 0 && counted > 0 ? 0 : 1;
}
