/*
 * Drives CertificateProbe against real TLS, plain-text and silent endpoints on this machine and
 * checks the answer text it reports. Each case builds a probe on a one-thread EventLoops, posts
 * its start there, and keeps Qt's event loop turning until the probe reports exactly once. The
 * answer is then split on "|||" and its fields compared. A fixed table in the probe settings
 * resolves the test host names without DNS. The trust store is built once with the test CA added,
 * so "Other CA" and self-signed certificates come back untrusted. Separate tests cover refusals of
 * local targets, timeouts, cancellation and the detail fields.
 */
#include <core/CertificateDetails.h>
#include <core/CheckAnswer.h>
#include <core/CheckVerdict.h>
#include <core/OrphanFunctions.h>
#include <service/CertificateProbe.h>
#include <tests/service/ServiceTestSupport.h>
#include <tests/support/TestMain.h>

#include <QCryptographicHash>
#include <QNetworkInterface>

#include <boost/asio/post.hpp>

#include <openssl/ssl.h>

#include <memory>
#include <mutex>

namespace {

// Which PKI signs the endpoint's certificate: identityFor maps each value to the test CA, the
// second CA or a self-signed identity.
enum class Issuer { TestCa, OtherCa, Self };

// One endpoint for the table-driven test: who signs it, what its certificate holds, and the
// address HandshakeEndpoint listens on.
struct EndpointCase
{
    Issuer issuer = Issuer::TestCa;
    CertificateSpec certificate;
    // Loopback IPv4 unless a row, such as "IPv6", needs the server on another address to match its
    // target.
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
};

// A default spec with only its subject alternative names replaced, so rows such as "IP address
// SAN, by name" can leave out the names the default would carry.
CertificateSpec validFor(const QStringList &dnsNames, const QStringList &ipAddresses)
{
    CertificateSpec shape;
    shape.dnsNames = dnsNames;
    shape.ipAddresses = ipAddresses;
    return shape;
}

// A default spec with only its validity window replaced, in seconds from the moment of issue
// during the test; negative values lie in the past.
CertificateSpec validBetween(qint64 fromSeconds, qint64 untilSeconds)
{
    CertificateSpec shape;
    shape.validFromSeconds = fromSeconds;
    shape.validUntilSeconds = untilSeconds;
    return shape;
}

// Seconds in a day, for the validity windows below.
constexpr qint64 day = 86400;

} // namespace

// QTest::addColumn and QFETCH need these types registered with Qt's meta-type system.
Q_DECLARE_METATYPE(EndpointCase)
Q_DECLARE_METATYPE(OpenSslEndpointOptions)
Q_DECLARE_METATYPE(TestKeyType)

class TestCertificateProbe : public QObject
{
    Q_OBJECT

private:
    TestPki m_pki;
    // A second CA that is never handed to trustStoreWith; its name is what the issuer field shows
    // in the "unknown CA" rows.
    TestPki m_otherPki { u"Other CA"_qs };
    std::shared_ptr<const TrustStore> m_trust; // reading the system CAs takes a while: once per run
    mutable HostLookups m_lookups; // looks up "localhost" for the settings of every case

    // Settings for each inspection: the shared trust store, a 500 ms time limit and a resolver.
    // With inspectLocalTargets false, the probe refuses the local and reserved targets of
    // saysWhyThereIsNoCertificate.
    ProbeSettings settings(bool inspectLocalTargets = true) const
    {
        ProbeSettings settings;
        settings.trust = m_trust;
        settings.timeout = std::chrono::milliseconds(500);
        settings.inspectLocalTargets = inspectLocalTargets;
        // Test names resolve here, without DNS; "localhost" through the system as usual.
        settings.resolve = [system = m_lookups.resolver()](const QString &host,
                               std::function<void(const QList<QHostAddress> &)> resolved) {
            // Static, so the table, including this machine's interface addresses, is built once
            // per run. A name missing from it resolves to an empty list, which the "unknown name"
            // row expects to come back as hostNotFoundMessage.
            static const QMap<QString, QList<QHostAddress>> names {
                { u"api.kestrave.test"_qs, { QHostAddress(QHostAddress::LocalHost) } },
                { u"deep.api.kestrave.test"_qs, { QHostAddress(QHostAddress::LocalHost) } },
                // Nothing listens on 127.0.0.2; the second address is the one that answers.
                { u"second.kestrave.test"_qs,
                    { QHostAddress(u"127.0.0.2"_qs), QHostAddress(QHostAddress::LocalHost) } },
                { u"lan.kestrave.test"_qs,
                    { QHostAddress(u"10.0.0.7"_qs), QHostAddress(QHostAddress::LocalHost) } },
                { u"self.kestrave.test"_qs, QNetworkInterface::allAddresses() },
            };
            // Only localhost goes to the system resolver kept by m_lookups; every other name, even
            // one not in the table, is answered from the table at once.
            if (host == u"localhost")
                system(host, std::move(resolved));
            else
                resolved(names.value(host));
        };
        return settings;
    }

    // Issues a fresh identity for the row's spec from the issuer the row chose.
    TestIdentity identityFor(const EndpointCase &endpoint) const
    {
        switch (endpoint.issuer) {
        case Issuer::TestCa:
            return m_pki.issue(endpoint.certificate);
        case Issuer::OtherCa:
            return m_otherPki.issue(endpoint.certificate);
        case Issuer::Self:
            return TestPki::selfSigned(endpoint.certificate);
        }
        // Reached only with a value outside Issuer's three enumerators.
        Q_UNREACHABLE();
    }

    // The outcomes a probe reported, from its event loop.
    struct Outcomes
    {
        // Guards reported: the probe's callback appends from the probe's event loop while the test
        // polls count() from Qt's.
        std::mutex mutex;
        QList<ProbeOutcome> reported;

        qsizetype count()
        {
            const std::lock_guard lock(mutex);
            return reported.size();
        }
    };

    // Builds a probe for the parsed target with a deadline of now plus the timeout, and posts its
    // start onto the loop so start runs on the probe's own executor. The callback holds outcomes
    // by shared pointer, so it stays valid however long the probe lives. The caller gets the probe
    // back to keep or cancel.
    static std::shared_ptr<CertificateProbe> startProbe(EventLoops &loop, const QString &targetText,
        const ProbeSettings &settings, std::shared_ptr<Outcomes> outcomes)
    {
        const auto target = checkTargetFrom(targetText);
        // A target text the parser rejects stops the whole run rather than failing one row.
        if (!target)
            qFatal("not a target: %s", qPrintable(targetText));
        auto probe = std::make_shared<CertificateProbe>(loop.first().get_executor(), *target,
            std::make_shared<const ProbeSettings>(settings),
            CertificateProbe::Clock::now() + settings.timeout);
        boost::asio::post(loop.first(), [probe, outcomes] {
            probe->start([outcomes](const ProbeOutcome &outcome) {
                const std::lock_guard lock(outcomes->mutex);
                outcomes->reported << outcome;
            });
        });
        return probe;
    }

    // Runs one probe to its end and returns its single outcome. The probe returned by startProbe
    // is dropped here; the posted start handler holds it until that handler runs.
    static ProbeOutcome inspect(const QString &targetText, const ProbeSettings &settings)
    {
        EventLoops loop(1);
        auto outcomes = std::make_shared<Outcomes>();
        startProbe(loop, targetText, settings, outcomes);
        // Generous: each inspection ends by itself within its 500 ms limit. Test endpoints
        // run in this thread's event loop, which the wait keeps turning.
        if (!QTest::qWaitFor([&] { return outcomes->count() > 0; }, 5000))
            qFatal("inspection of %s never finished", qPrintable(targetText));
        // A short grace period after the first report, so that a second report from the same probe
        // is counted and stops the run.
        QTest::qWait(20);
        if (outcomes->count() != 1)
            qFatal("finished %d times", int(outcomes->count()));
        return outcomes->reported.first();
    }

    // Compares every field but the two dates against expected, with %1 replaced by the port and
    // the fields joined by "|". For "valid" on port 4433 the compared text is
    // "localhost:4433|Kestrave Test CA|29|1|1|1": host, issuer and days left, then the valid,
    // trusted and host-match flags.
    static void checkFields(const QString &answer, const QString &expected, quint16 port)
    {
        const QStringList fields = answer.split(u"|||"_qs);
        // The full answer has exactly trustReasonField + 1 fields.
        QCOMPARE(fields.size(), trustReasonField + 1);
        QCOMPARE(QStringList({ fields[0], fields[1], fields[4], fields[5], fields[6], fields[7] }).join(u'|'),
            expected.arg(port));
    }

private Q_SLOTS:
    // The test CA is added to the trust store; m_otherPki and self-signed certificates are not.
    void initTestCase() { m_trust = trustStoreWith({ m_pki.ca().certificate }); }

    void reportsTheCertificateOfRealEndpoints_data()
    {
        QTest::addColumn<EndpointCase>("endpoint");
        QTest::addColumn<QString>("target"); // %1 is the endpoint's port
        QTest::addColumn<QString>("expected"); // fields 0, 1, 4, 5, 6, 7; the dates are checked apart

        const CertificateSpec plain;
        const auto ours = [](CertificateSpec c) {
            return EndpointCase { Issuer::TestCa, c, QHostAddress(QHostAddress::LocalHost) };
        };
        QTest::addRow("valid") << ours(plain) << u"localhost:%1"_qs
                               << u"localhost:%1|Kestrave Test CA|29|1|1|1"_qs;
        QTest::addRow("valid, by address")
            << ours(plain) << u"127.0.0.1:%1"_qs << u"127.0.0.1:%1|Kestrave Test CA|29|1|1|1"_qs;
        // Scheme, path and query are dropped, and the name is lower-cased before the answer
        // repeats it.
        QTest::addRow("typed as a URL") << ours(plain) << u"https://LOCALHOST:%1/login?next=/"_qs
                                        << u"localhost:%1|Kestrave Test CA|29|1|1|1"_qs;
        // Expired 2 days and 60 seconds ago, so days left rounds down to -3 and the valid flag is
        // 0, while trust and name still pass.
        QTest::addRow("expired") << ours(validBetween(-60 * day, -(2 * day + 60))) << u"localhost:%1"_qs
                                 << u"localhost:%1|Kestrave Test CA|-3|0|1|1"_qs;
        // Starts in 2 days and ends in 60, so days left counts to the end (59) and the valid flag
        // stays 1. The chain check fails, though, so trusted is 0.
        QTest::addRow("not yet valid") << ours(validBetween(2 * day, 60 * day)) << u"localhost:%1"_qs
                                       << u"localhost:%1|Kestrave Test CA|59|1|0|1"_qs;
        // The issuer shown is the certificate's own name, here its common name localhost, and it
        // is untrusted.
        QTest::addRow("self-signed") << EndpointCase { Issuer::Self, plain } << u"localhost:%1"_qs
                                     << u"localhost:%1|localhost|29|1|0|1"_qs;
        QTest::addRow("unknown CA") << EndpointCase { Issuer::OtherCa, plain } << u"localhost:%1"_qs
                                    << u"localhost:%1|Other CA|29|1|0|1"_qs;
        // Trusted and in date, but no name matches localhost, so only the host-match flag is 0.
        QTest::addRow("other name") << ours(validFor({ u"other.test"_qs }, {})) << u"localhost:%1"_qs
                                    << u"localhost:%1|Kestrave Test CA|29|1|1|0"_qs;
        QTest::addRow("IP address SAN") << ours(validFor({}, { u"127.0.0.1"_qs })) << u"127.0.0.1:%1"_qs
                                        << u"127.0.0.1:%1|Kestrave Test CA|29|1|1|1"_qs;
        // An IP address SAN matches only a target typed as that address, not a name that resolves
        // to it.
        QTest::addRow("IP address SAN, by name")
            << ours(validFor({}, { u"127.0.0.1"_qs })) << u"localhost:%1"_qs
            << u"localhost:%1|Kestrave Test CA|29|1|1|0"_qs;
        QTest::addRow("wildcard") << ours(validFor({ u"*.kestrave.test"_qs }, {}))
                                  << u"api.kestrave.test:%1"_qs
                                  << u"api.kestrave.test:%1|Kestrave Test CA|29|1|1|1"_qs;
        // A wildcard covers exactly one label, so a name two labels below the base does not match.
        QTest::addRow("wildcard, two labels down")
            << ours(validFor({ u"*.kestrave.test"_qs }, {})) << u"deep.api.kestrave.test:%1"_qs
            << u"deep.api.kestrave.test:%1|Kestrave Test CA|29|1|1|0"_qs;
        // The server listens on IPv6 loopback; both the bracketed target and the answer keep the
        // brackets.
        QTest::addRow("IPv6") << EndpointCase { Issuer::TestCa, validFor({}, { u"::1"_qs }),
            QHostAddress(QHostAddress::LocalHostIPv6) }
                              << u"[::1]:%1"_qs << u"[::1]:%1|Kestrave Test CA|29|1|1|1"_qs;
        QTest::addRow("second address")
            << ours(validFor({ u"second.kestrave.test"_qs }, {})) << u"second.kestrave.test:%1"_qs
            << u"second.kestrave.test:%1|Kestrave Test CA|29|1|1|1"_qs;
    }

    void reportsTheCertificateOfRealEndpoints()
    {
        QFETCH(EndpointCase, endpoint);
        QFETCH(QString, target);
        QFETCH(QString, expected);
        const TestIdentity identity = identityFor(endpoint);
        // Listens on the row's address and serves the identity's certificate.
        HandshakeEndpoint server(identity, endpoint.address);

        // The port is known only once the server listens, so it goes into the target here.
        const QString answer = inspect(target.arg(server.port()), settings()).answer;
        checkFields(answer, expected, server.port());
        const QStringList fields = answer.split(u"|||"_qs);
        // The dates are compared as instants after parsing, not as text.
        QCOMPARE(stringToDate(fields[2]), identity.certificate.effectiveDate());
        QCOMPARE(stringToDate(fields[3]), identity.certificate.expiryDate());
    }

    void saysWhyThereIsNoCertificate_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("inspectLocalTargets");
        QTest::addColumn<QString>("reason");

        // Each row expects an answer of just the reason, with no certificate fields.
        QTest::addRow("closed port") << u"localhost:%1"_qs.arg(closedPort()) << true
                                     << QString(connectionRefusedMessage);
        QTest::addRow("unknown name") << u"nowhere.kestrave.test"_qs << true << QString(hostNotFoundMessage);
        // From here on inspectLocalTargets is false, and each target is a name or address in a
        // local or reserved range, as the row names say.
        QTest::addRow("local name refused") << u"localhost"_qs << false << QString(localTargetRefusedMessage);
        QTest::addRow("loopback address refused")
            << u"127.0.0.1"_qs << false << QString(localTargetRefusedMessage);
        QTest::addRow("mapped loopback refused")
            << u"[::ffff:127.0.0.1]:8443"_qs << false << QString(localTargetRefusedMessage);
        QTest::addRow("every address local")
            << u"lan.kestrave.test"_qs << false << QString(localTargetRefusedMessage);
        // Resolves to every address of this machine's interfaces, not just loopback.
        QTest::addRow("this machine's addresses refused")
            << u"self.kestrave.test"_qs << false << QString(localTargetRefusedMessage);
        QTest::addRow("benchmarking range refused")
            << u"198.18.0.1"_qs << false << QString(localTargetRefusedMessage);
        QTest::addRow("NAT64 form of loopback refused")
            << u"[64:ff9b::7f00:1]"_qs << false << QString(localTargetRefusedMessage);
    }

    void saysWhyThereIsNoCertificate()
    {
        QFETCH(QString, target);
        QFETCH(bool, inspectLocalTargets);
        QFETCH(QString, reason);
        QCOMPARE(inspect(target, settings(inspectLocalTargets)).answer, reason);
    }

    // A listener that answers without TLS yields noTlsMessage.
    void reportsHostsThatSpeakNoTls()
    {
        PlainTextEndpoint server;
        QCOMPARE(inspect(u"localhost:%1"_qs.arg(server.port()), settings()).answer, QString(noTlsMessage));
    }

    // The silent server never answers, so the probe's own 500 ms limit ends it with
    // timedOutMessage.
    void givesUpOnHostsThatNeverAnswer()
    {
        SilentEndpoint server;
        QCOMPARE(inspect(u"localhost:%1"_qs.arg(server.port()), settings()).answer, QString(timedOutMessage));
    }

    // A cancelled probe reports nothing at all, not even a timeout.
    void anAbandonedInspectionEndsQuietly()
    {
        SilentEndpoint server;
        EventLoops loop(1);
        auto outcomes = std::make_shared<Outcomes>();
        const auto probe = startProbe(loop, u"localhost:%1"_qs.arg(server.port()), settings(), outcomes);
        QTest::qWait(50);
        // Cancel runs on the probe's loop, as start does.
        boost::asio::post(loop.first(), [probe] { probe->cancel(); });
        // 600 ms is past the 500 ms deadline, so a timeout report would have arrived by now had
        // cancel not stopped it.
        QTest::qWait(600);
        QCOMPARE(outcomes->count(), 0);
    }

    void reportsTheDetailsOfRealEndpoints_data()
    {
        QTest::addColumn<TestKeyType>("keyType");
        QTest::addColumn<bool>("throughIntermediate");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("signature");
        QTest::addRow("EC leaf of the root")
            << TestKeyType::EcP256 << false << u"EC P-256"_qs << u"ecdsa-with-SHA256"_qs;
        // Both leaves are signed by an EC key of their issuing CA, whatever the leaf's own key
        // type, so the signature algorithm is the same in both rows.
        QTest::addRow("RSA leaf of an intermediate")
            << TestKeyType::Rsa2048 << true << u"RSA 2048"_qs << u"ecdsa-with-SHA256"_qs;
    }

    void reportsTheDetailsOfRealEndpoints()
    {
        QFETCH(TestKeyType, keyType);
        QFETCH(bool, throughIntermediate);
        QFETCH(QString, key);
        QFETCH(QString, signature);
        // Issued by the test CA, so a chain through it ends at the trusted root.
        const TestPki intermediate = m_pki.intermediate(u"Kestrave Intermediate"_qs);
        CertificateSpec shape
            = validFor({ u"localhost"_qs, u"www.kestrave.test"_qs }, { u"127.0.0.1"_qs, u"::1"_qs });
        shape.keyType = keyType;
        const TestIdentity leaf = (throughIntermediate ? intermediate : m_pki).issue(shape);
        // What the server sends: the leaf, then the intermediate when there is one. The root is
        // not sent, so chainSubjects lists only these certificates.
        QList<QSslCertificate> sent { leaf.certificate };
        if (throughIntermediate)
            sent << intermediate.ca().certificate;
        HandshakeEndpoint server(sent, leaf.key);

        const QStringList fields
            = inspect(u"localhost:%1"_qs.arg(server.port()), settings()).answer.split(u"|||"_qs);
        QCOMPARE(fields.size(), trustReasonField + 1);
        QCOMPARE(fields[6], u"1"_qs); // trusted: the intermediate leads to the root
        const auto details = detailsFromFields(fields);
        QVERIFY(details);
        QCOMPARE(details->subjectAltNames,
            QStringList(
                { u"DNS:localhost"_qs, u"DNS:www.kestrave.test"_qs, u"IP:127.0.0.1"_qs, u"IP:::1"_qs }));
        QCOMPARE(details->keyType, key);
        QCOMPARE(details->signatureAlgorithm, signature);
        // Qt gives the serial number as colon-separated hex; the answer has it without colons, in
        // upper case.
        QCOMPARE(details->serialNumber,
            QString::fromLatin1(leaf.certificate.serialNumber().replace(':', "").toUpper()));
        // The fingerprint keeps the colons between bytes, in upper case.
        QCOMPARE(details->sha256Fingerprint,
            QString::fromLatin1(leaf.certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper()));
        // This endpoint negotiates TLS 1.3; older versions are covered by
        // readsHostsThatOnlyOldOrClientCertifiedClientsReach.
        QCOMPARE(details->tlsVersion, u"TLSv1.3"_qs);
        QStringList subjects { u"CN=localhost"_qs };
        if (throughIntermediate)
            subjects << u"CN=Kestrave Intermediate,O=Kestrave Intermediate"_qs;
        QCOMPARE(details->chainSubjects, subjects);
    }

    // A self-signed RSA certificate is signed by its own RSA key, so the signature algorithm is
    // RSA's, unlike the EC-signed rows above.
    void reportsTheSignatureOfAnRsaSelfSignedCertificate()
    {
        CertificateSpec shape;
        shape.keyType = TestKeyType::Rsa2048;
        HandshakeEndpoint server(TestPki::selfSigned(shape));
        const auto details = detailsFromFields(
            inspect(u"localhost:%1"_qs.arg(server.port()), settings()).answer.split(u"|||"_qs));
        QVERIFY(details);
        QCOMPARE(details->keyType, u"RSA 2048"_qs);
        QCOMPARE(details->signatureAlgorithm, u"sha256WithRSAEncryption"_qs);
    }

    void namesWithSeparatorsShiftNoField()
    {
        // A host picks its own names when it signs its own certificate.
        CertificateSpec shape = validFor({ u"localhost"_qs, u"evil|||1|||1.test"_qs }, { u"127.0.0.1"_qs });
        // The common name, one DNS name and the organisation all carry "|||" or a line break.
        shape.commonName = u"Evil|||Name"_qs;
        shape.organization = u"Line\nBreak"_qs;
        HandshakeEndpoint server(TestPki::selfSigned(shape));
        const QString answer = inspect(u"localhost:%1"_qs.arg(server.port()), settings()).answer;

        // Still exactly trustReasonField + 1 fields, although the certificate's texts carry the
        // separator.
        QCOMPARE(answerFieldCount(answer), trustReasonField + 1);
        const auto details = detailsFromFields(splitAnswer(answer));
        QVERIFY(details);
        // Each "|||" inside a name becomes three U+00A6 broken-bar characters, so no name adds a
        // field.
        QCOMPARE(details->subjectAltNames,
            QStringList({ u"DNS:localhost"_qs, u"DNS:evil\u00a6\u00a6\u00a61\u00a6\u00a6\u00a61.test"_qs,
                u"IP:127.0.0.1"_qs }));
        // The line break in the organisation shows as the escape \0A, so the subject stays on one
        // line.
        QCOMPARE(
            details->chainSubjects, QStringList({ u"CN=Evil\u00a6\u00a6\u00a6Name,O=Line\\0ABreak"_qs }));
    }

    void readsHostsThatOnlyOldOrClientCertifiedClientsReach_data()
    {
        QTest::addColumn<OpenSslEndpointOptions>("options");
        QTest::addColumn<QString>("version");
        // Members: the lowest and highest TLS version the server allows, whether it demands a
        // client certificate, and a fourth member left empty.
        QTest::addRow("TLS 1.0 only")
            << OpenSslEndpointOptions { TLS1_VERSION, TLS1_VERSION, false, {} } << u"TLSv1"_qs;
        QTest::addRow("TLS 1.1 only")
            << OpenSslEndpointOptions { TLS1_1_VERSION, TLS1_1_VERSION, false, {} } << u"TLSv1.1"_qs;
        // The probe offers no client certificate, yet it still reads the certificate of a server
        // that asks for one.
        QTest::addRow("TLS 1.2, client certificate required")
            << OpenSslEndpointOptions { TLS1_2_VERSION, TLS1_2_VERSION, true, {} } << u"TLSv1.2"_qs;
        QTest::addRow("TLS 1.3, client certificate required")
            << OpenSslEndpointOptions { TLS1_3_VERSION, TLS1_3_VERSION, true, {} } << u"TLSv1.3"_qs;
    }

    void readsHostsThatOnlyOldOrClientCertifiedClientsReach()
    {
        QFETCH(OpenSslEndpointOptions, options);
        QFETCH(QString, version);
        // Issued by the test CA from the default spec, so the flags match those of the "valid"
        // row.
        const OpenSslEndpoint server(m_pki.issue({}), options);
        const QString answer = inspect(u"localhost:%1"_qs.arg(server.port()), settings()).answer;
        checkFields(answer, u"localhost:%1|Kestrave Test CA|29|1|1|1"_qs, server.port());
        const auto details = detailsFromFields(splitAnswer(answer));
        QVERIFY(details);
        QCOMPARE(details->tlsVersion, version);
        QCOMPARE(details->chainSubjects, QStringList({ u"CN=localhost"_qs }));
        // The same certificate from another CA: the flags still come from the chain.
        const OpenSslEndpoint untrusted(m_otherPki.issue({}), options);
        // The same checks against the untrusted server: only the issuer and the trusted flag
        // differ.
        checkFields(inspect(u"localhost:%1"_qs.arg(untrusted.port()), settings()).answer,
            u"localhost:%1|Other CA|29|1|0|1"_qs, untrusted.port());
    }
};

KESTRAVE_TEST_MAIN(TestCertificateProbe)
#include "tst_certificateprobe.moc"
