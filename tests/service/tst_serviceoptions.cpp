#include "ServiceOptions.h"
#include "ServiceTestSupport.h"
#include "TestMain.h"
#include "TestPki.h"

#include <QTemporaryDir>

namespace {

std::variant<ServiceOptions, QString> optionsFrom(const QStringList &arguments)
{
    QCommandLineParser parser;
    const ServiceCommandLine commandLine(parser);
    if (!parser.parse(QStringList { u"kestrave-service"_qs } + arguments))
        return parser.errorText();
    return commandLine.options();
}

} // namespace

class TestServiceOptions : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;

    QString write(const QString &name, const QByteArray &content) const
    {
        return writeTestFile(m_folder, name, content);
    }

private Q_SLOTS:
    void defaultsToLoopbackAndTheSetupsCertificate()
    {
        const auto parsed = optionsFrom({});
        QVERIFY(std::holds_alternative<ServiceOptions>(parsed));
        const ServiceOptions options = std::get<ServiceOptions>(parsed);
        QCOMPARE(options.listenAddress, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(options.listenPort, 8443);
        QCOMPARE(options.certificateFile, QDir::homePath() + u"/.local/share/kestrave/tls/server.pem"_qs);
        QCOMPARE(options.keyFile, QDir::homePath() + u"/.local/share/kestrave/tls/server.key"_qs);
        QCOMPARE(options.timeout, std::chrono::milliseconds(10'000));
        QVERIFY(options.trustedCaFiles.isEmpty());
        QVERIFY(!options.allowPrivateTargets);
    }

    void readsEveryOption()
    {
        const auto parsed = optionsFrom({ u"--listen"_qs, u"[::1]:9443"_qs, u"--tls-cert"_qs, u"c.pem"_qs,
            u"--tls-key"_qs, u"k.pem"_qs, u"--trust-ca"_qs, u"a.pem"_qs, u"--trust-ca"_qs, u"b.pem"_qs,
            u"--timeout"_qs, u"2.5"_qs, u"--allow-private-targets"_qs });
        QVERIFY(std::holds_alternative<ServiceOptions>(parsed));
        const ServiceOptions options = std::get<ServiceOptions>(parsed);
        QCOMPARE(options.listenAddress, QHostAddress(QHostAddress::LocalHostIPv6));
        QCOMPARE(options.listenPort, 9443);
        QCOMPARE(options.certificateFile, u"c.pem"_qs);
        QCOMPARE(options.keyFile, u"k.pem"_qs);
        QCOMPARE(options.trustedCaFiles, QStringList({ u"a.pem"_qs, u"b.pem"_qs }));
        QCOMPARE(options.timeout, std::chrono::milliseconds(2500));
        QVERIFY(options.allowPrivateTargets);
    }

    void readsListenEndpoints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address"); // empty: refused
        QTest::addColumn<int>("port");
        QTest::addRow("IPv4") << u"127.0.0.1:8443"_qs << u"127.0.0.1"_qs << 8443;
        QTest::addRow("any IPv4") << u"0.0.0.0:443"_qs << u"0.0.0.0"_qs << 443;
        QTest::addRow("IPv6") << u"[::]:8443"_qs << u"::"_qs << 8443;
        QTest::addRow("localhost") << u"localhost:8443"_qs << u"127.0.0.1"_qs << 8443;
        QTest::addRow("any port") << u"127.0.0.1:0"_qs << u"127.0.0.1"_qs << 0;
        QTest::addRow("no port") << u"127.0.0.1"_qs << QString() << 0;
        QTest::addRow("empty port") << u"127.0.0.1:"_qs << QString() << 0;
        QTest::addRow("port too large") << u"127.0.0.1:65536"_qs << QString() << 0;
        QTest::addRow("IPv6 without brackets") << u"::1:8443"_qs << QString() << 0;
        QTest::addRow("name") << u"example.org:8443"_qs << QString() << 0;
        QTest::addRow("only port") << u":8443"_qs << QString() << 0;
    }

    void readsListenEndpoints()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QFETCH(int, port);
        const auto endpoint = listenEndpointFrom(text);
        if (address.isEmpty()) {
            QVERIFY(!endpoint);
            return;
        }
        QVERIFY(endpoint);
        QCOMPARE(endpoint->first, QHostAddress(address));
        QCOMPARE(endpoint->second, port);
    }

    void refusesUnusableCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::addRow("bad listen") << QStringList { u"--listen"_qs, u"nowhere"_qs } << u"--listen"_qs;
        QTest::addRow("certificate without key")
            << QStringList { u"--tls-cert"_qs, u"c.pem"_qs } << u"go together"_qs;
        QTest::addRow("key without certificate")
            << QStringList { u"--tls-key"_qs, u"k.pem"_qs } << u"go together"_qs;
        QTest::addRow("zero timeout") << QStringList { u"--timeout"_qs, u"0"_qs } << u"--timeout"_qs;
        QTest::addRow("negative timeout") << QStringList { u"--timeout"_qs, u"-5"_qs } << u"--timeout"_qs;
        QTest::addRow("huge timeout") << QStringList { u"--timeout"_qs, u"301"_qs } << u"--timeout"_qs;
        QTest::addRow("timeout not a number")
            << QStringList { u"--timeout"_qs, u"soon"_qs } << u"--timeout"_qs;
        QTest::addRow("unknown option") << QStringList { u"--open-proxy"_qs } << u"open-proxy"_qs;
    }

    void refusesUnusableCommandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const auto parsed = optionsFrom(arguments);
        QVERIFY(std::holds_alternative<QString>(parsed));
        QVERIFY2(std::get<QString>(parsed).contains(error), qPrintable(std::get<QString>(parsed)));
    }

    void loadsTheServersCertificateAndKey()
    {
        TestPki pki;
        const TestIdentity identity = pki.issue({});
        const QString chain = write(u"chain.pem"_qs, identity.certificatePem + pki.ca().certificatePem);
        const QString key = write(u"server.key"_qs, identity.keyPem);

        const auto tls = serverTlsConfiguration(chain, key);
        QVERIFY(std::holds_alternative<QSslConfiguration>(tls));
        const QSslConfiguration configuration = std::get<QSslConfiguration>(tls);
        QCOMPARE(configuration.localCertificateChain(),
            QList<QSslCertificate>({ identity.certificate, pki.ca().certificate }));
        QCOMPARE(configuration.privateKey(), identity.key);
    }

    void explainsUnusableTlsFiles_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("error");
        QTest::addRow("missing certificate") << u"missing.pem"_qs << u"server.key"_qs << u"cannot read"_qs;
        QTest::addRow("no certificate") << u"garbage.pem"_qs << u"server.key"_qs << u"no PEM certificate"_qs;
        QTest::addRow("missing key") << u"server.pem"_qs << u"missing.key"_qs << u"cannot read"_qs;
        QTest::addRow("no key") << u"server.pem"_qs << u"garbage.pem"_qs
                                << u"no unencrypted PEM private key"_qs;
        QTest::addRow("certificate as key")
            << u"server.pem"_qs << u"server.pem"_qs << u"no unencrypted PEM private key"_qs;
    }

    void explainsUnusableTlsFiles()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, key);
        QFETCH(QString, error);
        TestPki pki;
        const TestIdentity identity = pki.issue({});
        write(u"server.pem"_qs, identity.certificatePem);
        write(u"server.key"_qs, identity.keyPem);
        write(u"garbage.pem"_qs, "not a PEM file\n");

        const auto tls = serverTlsConfiguration(m_folder.filePath(certificate), m_folder.filePath(key));
        QVERIFY(std::holds_alternative<QString>(tls));
        QVERIFY2(std::get<QString>(tls).contains(error), qPrintable(std::get<QString>(tls)));
    }

    void readsExtraCas()
    {
        TestPki first(u"First CA"_qs);
        TestPki second(u"Second CA"_qs);
        const QString both = write(u"both.pem"_qs, first.ca().certificatePem + second.ca().certificatePem);
        const QString garbage = write(u"garbage.pem"_qs, "nothing\n");

        const auto read = certificatesFromFiles({ both });
        QVERIFY(std::holds_alternative<QList<QSslCertificate>>(read));
        QCOMPARE(std::get<QList<QSslCertificate>>(read),
            QList<QSslCertificate>({ first.ca().certificate, second.ca().certificate }));
        QVERIFY(std::holds_alternative<QString>(certificatesFromFiles({ both, garbage })));
        QVERIFY(
            std::holds_alternative<QString>(certificatesFromFiles({ m_folder.filePath(u"missing.pem"_qs) })));
    }
};

KESTRAVE_TEST_MAIN(TestServiceOptions)
#include "tst_serviceoptions.moc"
