#include <service/CheckService.h>
#include <tests/service/ServiceTestSupport.h>
#include <tests/service/StartTlsEndpoint.h>
#include <tests/support/TestMain.h>

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslSocket>

namespace {

// Seconds in a day, for certificate validity offsets.
constexpr qint64 day = 86400;
// Passed to the service as its check limit and used in the last test as the latest time a hostile
// check may end.
constexpr std::chrono::milliseconds checkTimeout { 3000 };

CertificateSpec expiredCertificate()
{
    CertificateSpec spec;
    // Valid from 60 days ago until two days and a minute ago; the rows expect the days field -3
    // and the not-expired flag 0.
    spec.validFromSeconds = -60 * day;
    spec.validUntilSeconds = -(2 * day + 60);
    return spec;
}

CertificateSpec otherHostCertificate()
{
    CertificateSpec spec;
    // Only other.kestrave.test and no IP address, so a check of localhost gets 0 in the last
    // field.
    spec.dnsNames = { u"other.kestrave.test"_qs };
    spec.ipAddresses = {};
    return spec;
}

// A check request sent without waiting for its answer, for checks that run side by side.
class PendingGet
{
public:
    // Trusts only the given CA; the request is written only once the handshake is done, and every
    // read is appended to m_received.
    PendingGet(quint16 port, const QSslCertificate &ca, const QString &host)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates({ ca });
        m_socket.setSslConfiguration(tls);
        QObject::connect(
            &m_socket, &QSslSocket::readyRead, &m_socket, [this] { m_received += m_socket.readAll(); });
        QObject::connect(&m_socket, &QSslSocket::encrypted, &m_socket, [this, host] {
            // Connection: close makes the service close the socket after the answer, which
            // answered() relies on.
            m_socket.write("GET /kestrave/app/checker.php?host=" + host.toUtf8()
                + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
        });
        m_socket.connectToHostEncrypted(u"127.0.0.1"_qs, port, u"localhost"_qs);
    }
    // Disconnected means the service sent its answer and closed.
    bool answered() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }
    // Body of the first parsed response, or an empty string when none was received.
    QString answer() const { return QString::fromUtf8(parseResponses(m_received).value(0).body); }

private:
    QSslSocket m_socket;
    QByteArray m_received;
};

} // namespace

// Needed for QFETCH of UpgradeProtocol.
Q_DECLARE_METATYPE(UpgradeProtocol)

class TestStartTlsChecks : public QObject
{
    Q_OBJECT

private:
    TestPki m_pki;
    std::unique_ptr<CheckService> m_service;

    // qFatal stops the whole run on any status but 200, so callers handle only the body.
    QString check(const QString &host) const
    {
        const RawResponse response = httpsGet(
            m_service->port(), m_pki.ca().certificate, "/kestrave/app/checker.php?host=" + host.toUtf8());
        if (response.status != 200)
            qFatal("check of %s: status %d", qPrintable(host), response.status);
        return QString::fromUtf8(response.body);
    }

    // Fields 0 and 4 to 7 of a check's answer, joined by "|".
    QString summary(const QString &host) const
    {
        // An error message has fewer than 8 fields and is returned whole, so a failed comparison
        // shows it.
        const QStringList fields = check(host).split(u"|||"_qs);
        if (fields.size() < 8)
            return fields.join(u"|||"_qs);
        return QStringList { fields[0], fields[4], fields[5], fields[6], fields[7] }.join(u'|');
    }

private Q_SLOTS:
    void initTestCase()
    {
        // One service serves every test in this class.
        m_service = startedService(localServiceSettings(m_pki, checkTimeout));
        QVERIFY(m_service);
    }

    void checksEachProtocolThroughItsUpgrade_data()
    {
        QTest::addColumn<UpgradeProtocol>("protocol");
        QTest::addColumn<CertificateSpec>("certificate");
        QTest::addColumn<QString>("expected"); // fields 0, 4 to 7; %1 is the scheme, %2 the port

        const struct
        {
            UpgradeProtocol protocol;
            const char *name;
        } protocols[] { { UpgradeProtocol::Smtp, "smtp" }, { UpgradeProtocol::Imap, "imap" },
            { UpgradeProtocol::Pop3, "pop3" }, { UpgradeProtocol::Ftp, "ftp" },
            { UpgradeProtocol::Ldap, "ldap" }, { UpgradeProtocol::Xmpp, "xmpp" },
            { UpgradeProtocol::Postgres, "postgres" }, { UpgradeProtocol::Mysql, "mysql" } };
        // Three rows per protocol: valid (29 days, all flags 1), expired (-3 days, not-expired
        // flag 0) and other host (host flag 0).
        for (const auto &[protocol, name] : protocols) {
            QTest::addRow("%s, valid", name)
                << protocol << CertificateSpec() << u"%1://localhost:%2|29|1|1|1"_qs;
            QTest::addRow("%s, expired", name)
                << protocol << expiredCertificate() << u"%1://localhost:%2|-3|0|1|1"_qs;
            QTest::addRow("%s, other host", name)
                << protocol << otherHostCertificate() << u"%1://localhost:%2|29|1|1|0"_qs;
        }
    }

    void checksEachProtocolThroughItsUpgrade()
    {
        QFETCH(UpgradeProtocol, protocol);
        QFETCH(CertificateSpec, certificate);
        QFETCH(QString, expected);
        // The script carries the protocol's exchange up to its upgrade before the endpoint
        // switches to TLS.
        const StartTlsEndpoint server(upgradingScript(protocol), m_pki.issue(certificate));
        const QString scheme = schemeOf(protocol);
        // The scheme and port go into the expected string as %1 and %2.
        QCOMPARE(summary(u"%1://localhost:%2"_qs.arg(scheme).arg(server.port())),
            expected.arg(scheme).arg(server.port()));
    }

    void aServerWithoutTlsSaysSo_data()
    {
        QTest::addColumn<UpgradeProtocol>("protocol");
        QTest::addColumn<ServerScript>("script");
        // The SMTP script answers EHLO with capabilities that lack STARTTLS.
        QTest::addRow("smtp") << UpgradeProtocol::Smtp
                              << ServerScript { "220 mail\r\n",
                                     { { "EHLO", "250-mail\r\n250 8BITMIME\r\n" } }, {} };
        QTest::addRow("postgres") << UpgradeProtocol::Postgres
                                  << ServerScript { {}, { { QByteArray::fromHex("04d2162f"), "N" } }, {} };
    }

    void aServerWithoutTlsSaysSo()
    {
        QFETCH(UpgradeProtocol, protocol);
        QFETCH(ServerScript, script);
        const StartTlsEndpoint server(script, m_pki.issue({}));
        // The answer is exactly the no-StartTLS message, with no fields.
        QCOMPARE(check(u"%1://localhost:%2"_qs.arg(schemeOf(protocol)).arg(server.port())),
            QString(noStartTlsMessage));
    }

    void hostileServersAreCutOffWhileOtherChecksGoOn_data()
    {
        QTest::addColumn<ServerScript>("script");
        QTest::addColumn<QString>("reason");
        // Rows pair a script with the message every hostile check must receive: a flood of long
        // lines or about 1 MB of capability lines (70,000 lines of 15 bytes is 1,050,000 bytes)
        // exceeds the plain-text limit, while short slow lines or no reply to STARTTLS hit the
        // time limit.
        QTest::addRow("endless banner, fast")
            << ServerScript { "220-mail\r\n", {}, "220-" + QByteArray(4000, 'x') + "\r\n" }
            << QString(plainTextTooLongMessage);
        QTest::addRow("endless banner, slow")
            << ServerScript { "220-mail\r\n", {}, "220-still talking\r\n" } << QString(timedOutMessage);
        QTest::addRow("never answers STARTTLS")
            << ServerScript { "220 mail\r\n", { { "EHLO", "250-mail\r\n250 STARTTLS\r\n" } }, {} }
            << QString(timedOutMessage);
        QTest::addRow("1 MB of capabilities") << ServerScript { "220 mail\r\n",
            { { "EHLO", QByteArray("250-X-PADDING\r\n").repeated(70'000) + "250 STARTTLS\r\n" } }, {} }
                                              << QString(plainTextTooLongMessage);
    }

    void hostileServersAreCutOffWhileOtherChecksGoOn()
    {
        QFETCH(ServerScript, script);
        QFETCH(QString, reason);
        // Three servers: the hostile one, a well-behaved SMTP server and a direct TLS endpoint.
        const StartTlsEndpoint hostile(script, m_pki.issue({}));
        const StartTlsEndpoint normal(upgradingScript(UpgradeProtocol::Smtp), m_pki.issue({}));
        const HandshakeEndpoint tls(m_pki.issue({}));

        QElapsedTimer sinceStart;
        sinceStart.start();
        QList<std::shared_ptr<PendingGet>> hostileChecks;
        // Four hostile checks run at once, to occupy the service while the normal checks are made.
        for (int i = 0; i < 4; ++i)
            hostileChecks << std::make_shared<PendingGet>(
                m_service->port(), m_pki.ca().certificate, u"smtp://localhost:%1"_qs.arg(hostile.port()));
        // Normal checks are answered while the hostile ones run.
        QCOMPARE(summary(u"localhost:%1"_qs.arg(tls.port())), u"localhost:%1|29|1|1|1"_qs.arg(tls.port()));
        QCOMPARE(summary(u"smtp://localhost:%1"_qs.arg(normal.port())),
            u"smtp://localhost:%1|29|1|1|1"_qs.arg(normal.port()));
        for (const auto &pending : hostileChecks) {
            // Each hostile check is waited for up to 10 seconds, then must carry the row's
            // message.
            QVERIFY(QTest::qWaitFor([&] { return pending->answered(); }, 10'000));
            QCOMPARE(pending->answer(), reason);
        }
        // Cut off by the time limit at the latest, never later.
        QCOMPARE_LT(sinceStart.elapsed(), checkTimeout.count() + 2000);
    }
};

// Provides main for this test class.
KESTRAVE_TEST_MAIN(TestStartTlsChecks)
#include "tst_starttlschecks.moc"
