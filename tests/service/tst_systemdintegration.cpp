/*
 * Tests how state and logs reach systemd. `notifySystemd` is called directly, and the service
 * binary is run as a child with NOTIFY_SOCKET and JOURNAL_STREAM set. `NotifySocket` is the
 * receiving end, bound where NOTIFY_SOCKET points. `startService` passes the TLS arguments built
 * in `initTestCase`, and `stop` sends SIGTERM. Tests that set NOTIFY_SOCKET in this process unset
 * it before returning, so the next test starts without it.
 */
#include <service/SystemdIntegration.h>
#include <tests/service/ServiceTestSupport.h>
#include <tests/support/TestMain.h>

#include <QProcess>

#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A datagram socket where systemd would listen for state messages, as NOTIFY_SOCKET names it:
// a path, or "@name" for an abstract socket.
class NotifySocket
{
public:
    explicit NotifySocket(const QByteArray &name)
        : m_name(name)
        , m_fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        // The name is copied without a terminator. For "@name", the first byte becomes NUL, which
        // makes the socket abstract.
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        if (name.startsWith('@'))
            address.sun_path[0] = '\0';
        // The length covers only the name's bytes, so an abstract name carries no trailing zeros.
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()));
        // A failed bind is only recorded. Each test checks `isBound()` before relying on the
        // socket.
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), length) == 0;
    }
    ~NotifySocket() { ::close(m_fd); }

    bool isBound() const { return m_bound; }
    QByteArray name() const { return m_name; }

    // The next message, or nothing after `timeoutMs`.
    std::optional<QByteArray> receive(int timeoutMs = 10'000) const
    {
        // A timeout or a poll error gives `std::nullopt`. Otherwise one datagram of up to 4096
        // bytes is read and cut to its real size.
        pollfd ready = { m_fd, POLLIN, 0 };
        if (::poll(&ready, 1, timeoutMs) != 1)
            return std::nullopt;
        QByteArray message(4096, '\0');
        const ssize_t size = ::recv(m_fd, message.data(), size_t(message.size()), 0);
        return size < 0 ? std::nullopt : std::optional(message.left(size));
    }

private:
    QByteArray m_name;
    int m_fd;
    bool m_bound = false;
};

} // namespace

// What the service tells systemd: that it is ready once it listens, that it stops, and its
// log levels when its standard error is the journal.
class TestSystemdIntegration : public QObject
{
    Q_OBJECT

private:
    TestPki m_pki;
    QTemporaryDir m_folder;
    QStringList m_tlsArguments;

    // The child gets the whole system environment plus NOTIFY_SOCKET, and JOURNAL_STREAM only when
    // one is given. `--listen` with port 0 leaves the port to the system, and the tests learn it
    // from the READY status or the first log line.
    void startService(QProcess &service, const QByteArray &notifySocket, const QByteArray &journalStream = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"NOTIFY_SOCKET"_qs, QString::fromUtf8(notifySocket));
        if (!journalStream.isEmpty())
            environment.insert(u"JOURNAL_STREAM"_qs, QString::fromUtf8(journalStream));
        service.setProcessEnvironment(environment);
        service.start(QStringLiteral(KESTRAVE_SERVICE_BINARY),
            m_tlsArguments + QStringList { u"--listen=127.0.0.1:0"_qs });
        QVERIFY(service.waitForStarted());
    }

    // On SIGTERM the service is expected to send STOPPING=1 and exit within 10 s.
    static void stop(QProcess &service)
    {
        ::kill(pid_t(service.processId()), SIGTERM);
        QVERIFY(service.waitForFinished(10'000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The certificate comes from a default spec. Its files stay in `m_folder` for every start
        // of the service.
        const TestIdentity identity = m_pki.issue({});
        m_tlsArguments
            = { u"--tls-cert"_qs, writeTestFile(m_folder, u"server.pem"_qs, identity.certificatePem),
                  u"--tls-key"_qs, writeTestFile(m_folder, u"server.key"_qs, identity.keyPem) };
    }

    void sendsToTheNotifySocket_data()
    {
        QTest::addColumn<bool>("abstract");
        QTest::addRow("path") << false;
        QTest::addRow("abstract") << true;
    }

    void sendsToTheNotifySocket()
    {
        QFETCH(bool, abstract);
        // The process id keeps abstract names of concurrent runs apart. The path form lives in the
        // temporary folder.
        const QByteArray name = abstract ? "@kestrave-test-" + QByteArray::number(::getpid())
                                         : QFile::encodeName(m_folder.filePath(u"notify"_qs));
        const NotifySocket socket(name);
        QVERIFY(socket.isBound());
        qputenv("NOTIFY_SOCKET", name);
        QVERIFY(notifySystemd("READY=1\nSTATUS=ready"));
        QCOMPARE(socket.receive(), QByteArray("READY=1\nSTATUS=ready"));
        qunsetenv("NOTIFY_SOCKET");
        // A bind fails on an existing path, so the socket file is removed. For the abstract row
        // nothing exists to remove.
        QFile::remove(m_folder.filePath(u"notify"_qs));
    }

    void withoutSystemdNothingIsSent_data()
    {
        QTest::addColumn<QByteArray>("notifySocket");
        QTest::addRow("unset") << QByteArray();
        QTest::addRow("relative path") << QByteArray("notify");
        QTest::addRow("nobody listens") << QFile::encodeName(m_folder.filePath(u"nobody"_qs));
        // 200 bytes is more than a Unix socket path can hold. All four rows expect `notifySystemd`
        // to return false.
        QTest::addRow("too long") << QByteArray(200, '/');
    }

    void withoutSystemdNothingIsSent()
    {
        QFETCH(QByteArray, notifySocket);
        qputenv("NOTIFY_SOCKET", notifySocket);
        QVERIFY(!notifySystemd("READY=1"));
        qunsetenv("NOTIFY_SOCKET");
    }

    void theServiceIsReadyOnceItListensAndSaysWhenItStops()
    {
        const NotifySocket socket(QFile::encodeName(m_folder.filePath(u"service-notify"_qs)));
        QVERIFY(socket.isBound());
        QProcess service;
        startService(service, socket.name());

        const std::optional<QByteArray> ready = socket.receive();
        QVERIFY(ready);
        QVERIFY2(ready->startsWith("READY=1\nSTATUS=listening on https://127.0.0.1:"), ready->constData());
        // Ready means listening: a connection is accepted at once.
        const quint16 port = quint16(ready->mid(ready->lastIndexOf(':') + 1).toUInt());
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(client.waitForConnected(5'000));

        stop(service);
        QCOMPARE(socket.receive(), QByteArray("STOPPING=1"));
        QCOMPARE(service.exitCode(), 0);
    }

    // The journal dates each line itself; the service only marks the priority.
    void logLinesCarryTheirPriorityInTheJournal()
    {
        const QString logFile = m_folder.filePath(u"journal.log"_qs);
        // The empty file exists so `stat` can give its device and inode. Those two numbers, joined
        // as "dev:ino", form the JOURNAL_STREAM that marks this standard error as the journal.
        QFile(logFile).open(QIODevice::WriteOnly);
        struct stat status = {};
        QCOMPARE(::stat(QFile::encodeName(logFile).constData(), &status), 0);
        const QByteArray stream
            = QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino));
        const NotifySocket socket(QFile::encodeName(m_folder.filePath(u"journal-notify"_qs)));
        QProcess service;
        // Appending keeps the same file, and so the inode named in `stream`.
        service.setStandardErrorFile(logFile, QIODevice::Append);
        startService(service, socket.name(), stream);
        // The READY message is awaited before the log is read, so the listening line is expected
        // to be in the file by then.
        QVERIFY(socket.receive());
        QFile log(logFile);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray first = log.readLine().trimmed();
        const QByteArray listening = "<6>kestrave.service: listening on https://127.0.0.1:";
        QVERIFY2(first.startsWith(listening), first.constData());
        const auto port = quint16(first.mid(listening.size()).toUInt());
        QCOMPARE(httpsGet(port, m_pki.ca().certificate, "/nowhere").status, 404);
        stop(service);

        // After the stop, the second line is the request line. Only its first 50 bytes are
        // compared.
        QCOMPARE(log.readLine().trimmed().left(50),
            QByteArray(R"(<6>kestrave.service: "GET /nowhere" - 404 not foun)"));
    }

    void plainLinesWhenStandardErrorIsNotTheJournal()
    {
        const NotifySocket socket(QFile::encodeName(m_folder.filePath(u"plain-notify"_qs)));
        QProcess service;
        // Inherited by a child whose standard error went elsewhere: not the journal's stream.
        startService(service, socket.name(), "1:2");
        QVERIFY(socket.receive());
        stop(service);
        QVERIFY(service.readAllStandardError().startsWith("kestrave.service: listening on"));
    }
};

KESTRAVE_TEST_MAIN(TestSystemdIntegration)
#include "tst_systemdintegration.moc"
