/*
 * Checks, without starting the service, how command lines become ServiceOptions and how TLS files
 * are loaded. optionsFrom registers the service's options on a QCommandLineParser through
 * ServiceCommandLine, parses, and returns either the options or an error text, so each test
 * inspects one side of the variant. listenEndpointFrom, serverTlsContextFromFiles and
 * certificatesFromFiles are called directly; each likewise yields a value or a message. TLS tests
 * write PEM files into a temporary folder and look into the resulting OpenSSL context.
 */
#include <service/ServiceOptions.h>
#include <tests/service/ServiceTestSupport.h>
#include <tests/support/TestMain.h>
#include <tests/support/TestPki.h>

#include <QTemporaryDir>

#include <openssl/ssl.h>

namespace {

// Parser errors come from errorText; errors found after parsing, such as a value out of range or a
// certificate without a key, come out of options() as the QString alternative.
std::variant<ServiceOptions, QString> optionsFrom(const QStringList &arguments)
{
    QCommandLineParser parser;
    const ServiceCommandLine commandLine(parser);
    // QCommandLineParser takes the first element as the program name, so one is prepended to the
    // arguments.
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
        // With no arguments the service listens on IPv4 loopback port 8443.
        QCOMPARE(options.listenAddress, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(options.listenPort, 8443);
        // In the XDG data folder, where the setup and the app keep the local CA.
        const QString tls = qEnvironmentVariable("XDG_DATA_HOME") + u"/kestrave/tls/"_qs;
        QCOMPARE(options.certificateFile, tls + u"server.pem"_qs);
        QCOMPARE(options.keyFile, tls + u"server.key"_qs);
        // Both time limits default to 10 seconds.
        QCOMPARE(options.timeout, std::chrono::milliseconds(10'000));
        QVERIFY(options.trustedCaFiles.isEmpty());
        QVERIFY(!options.allowPrivateTargets);
        QCOMPARE(options.maximumConnections, 1024);
        QCOMPARE(options.maximumConnectionsPerClient, 128);
        QCOMPARE(options.headTimeout, std::chrono::milliseconds(10'000));
        QCOMPARE(options.maximumInspections, 256);
    }

    void readsEveryOption()
    {
        // --trust-ca repeats and accumulates in order; time limits are given in seconds and may be
        // fractional, so 2.5 becomes 2500 ms and 0.5 becomes 500 ms.
        const auto parsed = optionsFrom({ u"--listen"_qs, u"[::1]:9443"_qs, u"--tls-cert"_qs, u"c.pem"_qs,
            u"--tls-key"_qs, u"k.pem"_qs, u"--trust-ca"_qs, u"a.pem"_qs, u"--trust-ca"_qs, u"b.pem"_qs,
            u"--timeout"_qs, u"2.5"_qs, u"--allow-private-targets"_qs, u"--max-connections"_qs, u"5000"_qs,
            u"--max-connections-per-client"_qs, u"16"_qs, u"--head-timeout"_qs, u"0.5"_qs,
            u"--max-inspections"_qs, u"64"_qs });
        QVERIFY(std::holds_alternative<ServiceOptions>(parsed));
        const ServiceOptions options = std::get<ServiceOptions>(parsed);
        // Brackets mark an IPv6 address, so [::1]:9443 gives ::1 and port 9443.
        QCOMPARE(options.listenAddress, QHostAddress(QHostAddress::LocalHostIPv6));
        QCOMPARE(options.listenPort, 9443);
        QCOMPARE(options.certificateFile, u"c.pem"_qs);
        QCOMPARE(options.keyFile, u"k.pem"_qs);
        QCOMPARE(options.trustedCaFiles, QStringList({ u"a.pem"_qs, u"b.pem"_qs }));
        QCOMPARE(options.timeout, std::chrono::milliseconds(2500));
        QVERIFY(options.allowPrivateTargets);
        QCOMPARE(options.maximumConnections, 5000);
        QCOMPARE(options.maximumConnectionsPerClient, 16);
        QCOMPARE(options.headTimeout, std::chrono::milliseconds(500));
        QCOMPARE(options.maximumInspections, 64);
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
        // Port 0 is accepted and leaves the choice to the system, which the binary tests rely on.
        QTest::addRow("any port") << u"127.0.0.1:0"_qs << u"127.0.0.1"_qs << 0;
        QTest::addRow("no port") << u"127.0.0.1"_qs << QString() << 0;
        QTest::addRow("empty port") << u"127.0.0.1:"_qs << QString() << 0;
        // 65536 is one more than the largest 16-bit port.
        QTest::addRow("port too large") << u"127.0.0.1:65536"_qs << QString() << 0;
        // Without brackets the address and the port cannot be told apart at the colons.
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
        // Rows with an empty address expect refusal and check nothing else.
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
        // Each refusal must name the offending option so the user can find it.
        QTest::addRow("bad listen") << QStringList { u"--listen"_qs, u"nowhere"_qs } << u"--listen"_qs;
        // Certificate and key must be given together, in either order.
        QTest::addRow("certificate without key")
            << QStringList { u"--tls-cert"_qs, u"c.pem"_qs } << u"go together"_qs;
        QTest::addRow("key without certificate")
            << QStringList { u"--tls-key"_qs, u"k.pem"_qs } << u"go together"_qs;
        QTest::addRow("zero timeout") << QStringList { u"--timeout"_qs, u"0"_qs } << u"--timeout"_qs;
        QTest::addRow("negative timeout") << QStringList { u"--timeout"_qs, u"-5"_qs } << u"--timeout"_qs;
        // 301 seconds is refused while 2.5 is accepted, so there is an upper bound as well as a
        // lower one.
        QTest::addRow("huge timeout") << QStringList { u"--timeout"_qs, u"301"_qs } << u"--timeout"_qs;
        QTest::addRow("timeout not a number")
            << QStringList { u"--timeout"_qs, u"soon"_qs } << u"--timeout"_qs;
        QTest::addRow("unknown option") << QStringList { u"--open-proxy"_qs } << u"open-proxy"_qs;
        QTest::addRow("no connections")
            << QStringList { u"--max-connections"_qs, u"0"_qs } << u"--max-connections"_qs;
        QTest::addRow("connections per client not a number")
            << QStringList { u"--max-connections-per-client"_qs, u"many"_qs }
            << u"--max-connections-per-client"_qs;
        QTest::addRow("negative inspections")
            << QStringList { u"--max-inspections"_qs, u"-1"_qs } << u"--max-inspections"_qs;
        QTest::addRow("zero head time")
            << QStringList { u"--head-timeout"_qs, u"0"_qs } << u"--head-timeout"_qs;
    }

    void refusesUnusableCommandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const auto parsed = optionsFrom(arguments);
        QVERIFY(std::holds_alternative<QString>(parsed));
        // The full message is printed when it lacks the expected words.
        QVERIFY2(std::get<QString>(parsed).contains(error), qPrintable(std::get<QString>(parsed)));
    }

    void loadsTheServersCertificateAndKey()
    {
        TestPki pki;
        const TestIdentity identity = pki.issue({});
        // The file holds the server certificate followed by the CA, so the CA should become the
        // extra chain sent to clients.
        const QString chain = write(u"chain.pem"_qs, identity.certificatePem + pki.ca().certificatePem);
        const QString key = write(u"server.key"_qs, identity.keyPem);

        const auto tls = serverTlsContextFromFiles(chain, key);
        QVERIFY(std::holds_alternative<std::shared_ptr<TlsContext>>(tls));
        SSL_CTX *context = std::get<std::shared_ptr<TlsContext>>(tls)->native_handle();
        // i2d_X509 allocates the DER buffer when given a null pointer, and that buffer must be
        // released with OPENSSL_free after copying.
        const auto asCertificate = [](X509 *certificate) {
            unsigned char *bytes = nullptr;
            const int length = i2d_X509(certificate, &bytes);
            const QSslCertificate read(QByteArray(reinterpret_cast<const char *>(bytes), length), QSsl::Der);
            OPENSSL_free(bytes);
            return read;
        };
        // get0 functions lend the object without passing ownership, so nothing here is freed.
        QCOMPARE(asCertificate(SSL_CTX_get0_certificate(context)), identity.certificate);
        STACK_OF(X509) *chainSent = nullptr;
        QVERIFY(SSL_CTX_get0_chain_certs(context, &chainSent));
        // Exactly one extra certificate: the CA, and not the server certificate again.
        QCOMPARE(sk_X509_num(chainSent), 1);
        QCOMPARE(asCertificate(sk_X509_value(chainSent, 0)), pki.ca().certificate);
        // Confirms the loaded key belongs to the loaded certificate.
        QVERIFY(SSL_CTX_check_private_key(context));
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
        // A certificate passed where the key belongs must be refused as having no key.
        QTest::addRow("certificate as key")
            << u"server.pem"_qs << u"server.pem"_qs << u"no unencrypted PEM private key"_qs;
        // A key from a second identity of the same CA gives the mismatch message.
        QTest::addRow("key of another certificate")
            << u"server.pem"_qs << u"other.key"_qs << u"is not the key of the certificate"_qs;
    }

    void explainsUnusableTlsFiles()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, key);
        QFETCH(QString, error);
        TestPki pki;
        const TestIdentity identity = pki.issue({});
        // Every row writes all files; each row passes only two of them.
        write(u"server.pem"_qs, identity.certificatePem);
        write(u"server.key"_qs, identity.keyPem);
        write(u"garbage.pem"_qs, "not a PEM file\n");
        write(u"other.key"_qs, pki.issue({}).keyPem);

        // The missing.* files are never written, which gives the "cannot read" rows.
        const auto tls = serverTlsContextFromFiles(m_folder.filePath(certificate), m_folder.filePath(key));
        QVERIFY(std::holds_alternative<QString>(tls));
        QVERIFY2(std::get<QString>(tls).contains(error), qPrintable(std::get<QString>(tls)));
    }

    void readsExtraCas()
    {
        TestPki first(u"First CA"_qs);
        TestPki second(u"Second CA"_qs);
        // Two CA certificates in one file must both be read, in file order.
        const QString both = write(u"both.pem"_qs, first.ca().certificatePem + second.ca().certificatePem);
        const QString garbage = write(u"garbage.pem"_qs, "nothing\n");

        const auto read = certificatesFromFiles({ both });
        QVERIFY(std::holds_alternative<QList<QSslCertificate>>(read));
        QCOMPARE(std::get<QList<QSslCertificate>>(read),
            QList<QSslCertificate>({ first.ca().certificate, second.ca().certificate }));
        // One unreadable file fails the whole list even when another file is good.
        QVERIFY(std::holds_alternative<QString>(certificatesFromFiles({ both, garbage })));
        QVERIFY(
            std::holds_alternative<QString>(certificatesFromFiles({ m_folder.filePath(u"missing.pem"_qs) })));
    }
};

KESTRAVE_TEST_MAIN(TestServiceOptions)
#include "tst_serviceoptions.moc"
