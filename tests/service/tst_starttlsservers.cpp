/*
 * Checks each real server through the running check service: a recipe writes the server's
 * configuration into a fresh folder and says how to launch it, `RealServer` runs it with a
 * certificate from the test CA, and `summary` asks the service over HTTPS and keeps the fields
 * under test. The service is started once in `initTestCase` and shared by every data row.
 * `RealServer` owns the folder, the process and the recipe's stop hook. Its destructor runs that
 * hook and then ends the process. Each row runs a valid server and then an expired one, one after
 * the other.
 */
#include <service/CheckService.h>
#include <tests/service/ServiceTestSupport.h>
#include <tests/support/TestMain.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>

#include <functional>

// Checks through the real service against real servers from Debian's packages, each started
// on a free loopback port in a folder of its own with a certificate of the test's CA.

namespace {

// Seconds in a day. Certificate validity is given in seconds relative to the moment of issue.
constexpr qint64 day = 86400;

// A certificate for "localhost" alone: checked as 127.0.0.1 it is for another host.
CertificateSpec localhostOnly(qint64 validFromSeconds = -3600, qint64 validUntilSeconds = 30 * day)
{
    CertificateSpec spec;
    spec.ipAddresses = {};
    // By default the certificate is valid from an hour before issue until 30 days after it.
    spec.validFromSeconds = validFromSeconds;
    spec.validUntilSeconds = validUntilSeconds;
    return spec;
}

// What a server needs to run: its folder (readable by the user it runs as), its port and the
// files of its certificate.
struct ServerPlace
{
    QString folder;
    // Stays 0 until `RealServer` fills it from `closedPort()` before any recipe runs.
    quint16 port = 0;
    QString certificateFile;
    QString keyFile;
};

// Started by `QProcess` as `program` with `arguments`. `stop` may be empty; the destructor only
// calls it when it is set.
struct ServerLaunch
{
    QString program;
    QStringList arguments;
    // Run once the server listens no more, for servers whose starter leaves a daemon behind.
    std::function<void()> stop;
};

using ServerRecipe = ServerLaunch (*)(const ServerPlace &place);

// Any failure to open, or a short write, aborts the test binary, so a half-written configuration
// never reaches a server.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Runs a setup command to its end, its output dropped.
void run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    // A failure here is only a warning. The server's own start then fails, and `listens()` reports
    // the server's output.
    if (!process.waitForFinished(30'000) || process.exitCode() != 0)
        qWarning("%s %s failed", qPrintable(program), qPrintable(arguments.join(u' ')));
}

// Converts a `QString` path to UTF-8 so it can be spliced into the `QByteArray` configuration
// text.
QByteArray text(const QString &value)
{
    return value.toUtf8();
}

ServerLaunch postfix(const ServerPlace &place)
{
    // Every directory the instance writes to lies under the server folder, and `main.cf` names the
    // queue and data directories in it.
    const QString conf = place.folder + u"/conf"_qs;
    QDir().mkpath(conf);
    QDir().mkpath(place.folder + u"/data"_qs);
    QDir().mkpath(place.folder + u"/queue"_qs);
    // TLS is offered at level `may` with the issued certificate and key, on loopback IPv4 only.
    writeFile(conf + u"/main.cf"_qs,
        "compatibility_level = 3.6\nqueue_directory = " + text(place.folder) + "/queue\ndata_directory = "
            + text(place.folder) + "/data\nmail_owner = postfix\ninet_interfaces = loopback-only\n"
            + "inet_protocols = ipv4\nmyhostname = mail.kestrave.test\nmaillog_file = /dev/stdout\n"
            + "local_recipient_maps =\nalias_maps =\nsmtpd_tls_session_cache_database =\n"
            + "smtpd_tls_security_level = may\nsmtpd_tls_cert_file = " + text(place.certificateFile)
            + "\nsmtpd_tls_key_file = " + text(place.keyFile) + '\n');
    writeFile(conf + u"/master.cf"_qs,
        "127.0.0.1:" + QByteArray::number(place.port)
            + " inet n - n - - smtpd\ntlsmgr unix - - n 1000? 1 tlsmgr\nanvil unix - - n - 1 anvil\n"
            + "proxymap unix - - n - - proxymap\npostlog unix-dgram n - n - 1 postlogd\n");
    // `main.cf` names postfix as `mail_owner`, so the data directory is handed to that user.
    run(u"chown"_qs, { u"postfix"_qs, place.folder + u"/data"_qs });
    // The master outlives the command that starts it in the foreground.
    return { u"postfix"_qs, { u"-c"_qs, conf, u"start-fg"_qs }, [conf] {
                run(u"postfix"_qs, { u"-c"_qs, conf, u"stop"_qs });
            } };
}

// `protocol` names the login service and both of its listeners. For "imap" they are `imap-login`,
// `imap` on the test port, and `imaps` set to port 0.
ServerLaunch dovecot(const ServerPlace &place, const QByteArray &protocol)
{
    QDir().mkpath(place.folder + u"/run"_qs);
    QDir().mkpath(place.folder + u"/state"_qs);
    const QString conf = place.folder + u"/dovecot.conf"_qs;
    // With the `<` prefix, dovecot reads the certificate and key from the files. The static passdb
    // and userdb need no system accounts.
    writeFile(conf,
        "base_dir = " + text(place.folder) + "/run\nstate_dir = " + text(place.folder)
            + "/state\nlog_path = /dev/stderr\nprotocols = " + protocol + "\nlisten = 127.0.0.1\n"
            + "ssl = yes\nssl_cert = <" + text(place.certificateFile) + "\nssl_key = <" + text(place.keyFile)
            + "\npassdb {\n driver = static\n args = password=unused\n}\n"
            + "userdb {\n driver = static\n args = uid=nobody gid=nogroup home=" + text(place.folder)
            + "\n}\n" + "service " + protocol + "-login {\n inet_listener " + protocol
            + " {\n  port = " + QByteArray::number(place.port) + "\n }\n inet_listener " + protocol
            + "s {\n  port = 0\n }\n}\n");
    // `-F` keeps dovecot in the foreground, so ending the `QProcess` ends the server and no stop
    // hook is needed.
    return { u"dovecot"_qs, { u"-F"_qs, u"-c"_qs, conf }, {} };
}

ServerLaunch dovecotImap(const ServerPlace &place)
{
    return dovecot(place, "imap");
}

ServerLaunch dovecotPop3(const ServerPlace &place)
{
    return dovecot(place, "pop3");
}

// Only the core schema is loaded. The pid and args files go in the folder, and `-h` binds only the
// loopback URL with the test port.
ServerLaunch slapd(const ServerPlace &place)
{
    const QString conf = place.folder + u"/slapd.conf"_qs;
    writeFile(conf,
        "include /etc/ldap/schema/core.schema\npidfile " + text(place.folder) + "/slapd.pid\nargsfile "
            + text(place.folder) + "/slapd.args\nTLSCertificateFile " + text(place.certificateFile)
            + "\nTLSCertificateKeyFile " + text(place.keyFile) + '\n');
    return { u"slapd"_qs,
        { u"-d"_qs, u"0"_qs, u"-f"_qs, conf, u"-h"_qs, u"ldap://127.0.0.1:%1/"_qs.arg(place.port) }, {} };
}

ServerLaunch postgres(const ServerPlace &place)
{
    // PostgreSQL refuses to run as root: it runs as its package's user.
    const QString data = place.folder + u"/data"_qs;
    // A fixed path to version 15 of the server binaries.
    const QString bin = u"/usr/lib/postgresql/15/bin/"_qs;
    // Runs first because `initdb` runs as the postgres user and must create `data` inside the
    // folder. The chown also covers the certificate and key, which `RealServer` wrote beforehand.
    run(u"chown"_qs, { u"-R"_qs, u"postgres"_qs, place.folder });
    run(u"runuser"_qs,
        { u"-u"_qs, u"postgres"_qs, u"--"_qs, bin + u"initdb"_qs, u"-D"_qs, data, u"--auth=trust"_qs,
            u"-U"_qs, u"postgres"_qs, u"--no-sync"_qs });
    // `unix_socket_directories` points into the folder, so the instance's socket is kept out of
    // any directory shared with other instances.
    return { u"runuser"_qs,
        { u"-u"_qs, u"postgres"_qs, u"--"_qs, bin + u"postgres"_qs, u"-D"_qs, data, u"-c"_qs,
            u"listen_addresses=127.0.0.1"_qs, u"-c"_qs, u"port=%1"_qs.arg(place.port), u"-c"_qs,
            u"unix_socket_directories="_qs + place.folder, u"-c"_qs, u"fsync=off"_qs, u"-c"_qs, u"ssl=on"_qs,
            u"-c"_qs, u"ssl_cert_file="_qs + place.certificateFile, u"-c"_qs,
            u"ssl_key_file="_qs + place.keyFile },
        {} };
}

// A real server with one certificate, listening until destroyed.
class RealServer
{
public:
    // The order of steps matters. The folder is opened to others first. The certificate and key
    // exist before the recipe runs, so a recipe that changes ownership also covers them. The port
    // is fixed before the recipe, so the configuration can name it.
    RealServer(ServerRecipe recipe, const TestIdentity &identity)
    {
        if (!m_folder.isValid())
            qFatal("no temporary folder");
        // Servers that drop their privileges read their files as another user.
        QFile::setPermissions(
            m_folder.path(), QFile::permissions(m_folder.path()) | QFile::ExeOther | QFile::ReadOther);
        ServerPlace place { m_folder.path(), closedPort(), m_folder.filePath(u"cert.pem"_qs),
            m_folder.filePath(u"key.pem"_qs) };
        writeFile(place.certificateFile, identity.certificatePem);
        writeFile(place.keyFile, identity.keyPem);
        // Only the owner may read or write the key, unlike the folder opened to others above.
        QFile::setPermissions(place.keyFile, QFile::ReadOwner | QFile::WriteOwner);
        m_port = place.port;
        const ServerLaunch launch = recipe(place);
        m_stop = launch.stop;
        // With the channels merged, `output()` returns standard output and standard error
        // together, for the failure messages of `QVERIFY2`.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // The start is not awaited. `listens()` is what waits for the server to come up.
        m_process.start(launch.program, launch.arguments);
    }

    ~RealServer()
    {
        // The stop hook runs first. After that, termination is given 5 s before a kill, and then 1
        // s to collect the process.
        if (m_stop)
            m_stop();
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }

    quint16 port() const { return m_port; }

    // Whether the server accepts connections within `timeoutMs`.
    bool listens(int timeoutMs = 20'000)
    {
        // `qWaitFor` processes events between attempts and retries until the lambda returns true.
        // Each attempt uses a new socket with a 200 ms connect timeout. The result is false once
        // `timeoutMs` has passed without a connection.
        return QTest::qWaitFor(
            [this] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, m_port);
                return socket.waitForConnected(200);
            },
            timeoutMs);
    }

    // Returns only what has been buffered since the last read.
    QByteArray output() { return m_process.readAll(); }

private:
    QTemporaryDir m_folder;
    quint16 m_port = 0;
    QProcess m_process;
    std::function<void()> m_stop;
};

} // namespace

// Lets a plain function pointer be stored in a `QTest` data column.
Q_DECLARE_METATYPE(ServerRecipe)

class TestStartTlsServers : public QObject
{
    Q_OBJECT

private:
    TestPki m_pki;
    std::unique_ptr<CheckService> m_service;

    // Fields 0 and 4 to 7 of the answer for `host`, joined by "|"; a one-field answer whole.
    QString summary(const QString &host) const
    {
        // The service is reached over HTTPS, trusting only the test CA. `host` is appended to the
        // query string as it is.
        const RawResponse response = httpsGet(
            m_service->port(), m_pki.ca().certificate, "/kestrave/app/checker.php?host=" + host.toUtf8());
        const QStringList fields = QString::fromUtf8(response.body).split(u"|||"_qs);
        // A shorter answer is rejoined unchanged, so a failing comparison shows it in full.
        if (fields.size() < 8)
            return fields.join(u"|||"_qs);
        return QStringList { fields[0], fields[4], fields[5], fields[6], fields[7] }.join(u'|');
    }

private Q_SLOTS:
    void initTestCase()
    {
        // `QVERIFY` in `initTestCase` skips every row when the service does not start.
        m_service = startedService(localServiceSettings(m_pki, std::chrono::milliseconds(5000)));
        QVERIFY(m_service);
    }

    void checksRealServers_data()
    {
        QTest::addColumn<ServerRecipe>("recipe");
        QTest::addColumn<QString>("scheme");
        // Each row pairs a recipe with the URL scheme put in front of the host given to the
        // service.
        QTest::addRow("postfix, smtp") << ServerRecipe(postfix) << u"smtp"_qs;
        QTest::addRow("dovecot, imap") << ServerRecipe(dovecotImap) << u"imap"_qs;
        QTest::addRow("dovecot, pop3") << ServerRecipe(dovecotPop3) << u"pop3"_qs;
        QTest::addRow("slapd, ldap") << ServerRecipe(slapd) << u"ldap"_qs;
        QTest::addRow("postgresql") << ServerRecipe(postgres) << u"postgres"_qs;
    }

    // A valid certificate, the same one checked under a name it does not carry, and an
    // expired one.
    void checksRealServers()
    {
        QFETCH(ServerRecipe, recipe);
        QFETCH(QString, scheme);
        {
            // The inner block ends this server, freeing its port and running its stop hook, before
            // the expired server starts.
            RealServer server(recipe, m_pki.issue(localhostOnly()));
            QVERIFY2(server.listens(), server.output().constData());
            // The certificate is valid until 30 days after issue, and field 4 reads 29. The final
            // 1 is expected for the name localhost.
            QCOMPARE(summary(u"%1://localhost:%2"_qs.arg(scheme).arg(server.port())),
                u"%1://localhost:%2|29|1|1|1"_qs.arg(scheme).arg(server.port()));
            // Same server and certificate. Only the last field drops to 0, because the certificate
            // carries no IP entry.
            QCOMPARE(summary(u"%1://127.0.0.1:%2"_qs.arg(scheme).arg(server.port())),
                u"%1://127.0.0.1:%2|29|1|1|0"_qs.arg(scheme).arg(server.port()));
        }
        // Valid from 60 days ago until two days and a minute ago. Field 4 reads -3 and field 5
        // drops to 0, while the name field stays 1.
        RealServer expired(recipe, m_pki.issue(localhostOnly(-60 * day, -(2 * day + 60))));
        QVERIFY2(expired.listens(), expired.output().constData());
        QCOMPARE(summary(u"%1://localhost:%2"_qs.arg(scheme).arg(expired.port())),
            u"%1://localhost:%2|-3|0|1|1"_qs.arg(scheme).arg(expired.port()));
    }
};

KESTRAVE_TEST_MAIN(TestStartTlsServers)
#include "tst_starttlsservers.moc"
