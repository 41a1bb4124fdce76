/*
 * Checks the service's trust verdict and its reason on a series of crafted certificate chains,
 * using the real service process and real TLS endpoints. hostFor turns each Rule into a Host,
 * which is a chain sent leaf first, plus an optional TLS 1.2 cap and an OCSP staple.
 * judgesEachRule serves that Host from an OpenSslEndpoint and asks the running service to check
 * it. It then reads the '|||'-separated answer: field 5 is the not-expired flag, field 6 is the
 * trusted flag, and trustReasonField holds the reason. initTestCase must start the service before
 * any test runs, because every test connects to m_port.
 */
#include <core/CheckVerdict.h>
#include <tests/service/ServiceTestSupport.h>
#include <tests/support/TestMain.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <openssl/ssl.h>

#include <vector>

namespace {

// Seconds in one day; spec validity offsets and the OCSP revocation time are counted in seconds.
constexpr qint64 day = 86400;

// One rule of the verdict, each shown by a chain made to break it (or to pass it).
enum class Rule {
    GoodChain,
    MissingIntermediate,
    UnknownRoot,
    SelfSigned,
    NotYetValid,
    ClientAuthOnly,
    NoExtendedKeyUsage,
    IntermediateForClientsOnly,
    NoSubjectAltName,
    WildcardOnPublicSuffix,
    Rsa1024,
    OddRsaSize,
    EcP192,
    Sha1Signature,
    ZeroSerial,
    LongSerial,
    CaConstraintsNotCritical,
    NoAuthorityKeyIdentifier,
    WildcardReachesExcludedName,
    NameOutsidePermitted,
    OutOfOrderWithExtras,
    CrossSignedRoot,
    TooManyIntermediates,
    TooManyCertificates,
    GoodStaple,
    RevokedStaple,
    MustStapleWithoutStaple,
    MustStapleWithGoodStaple,
};

// One endpoint to serve: the certificates it sends, the identity whose key it uses, and its TLS
// options.
struct Host
{
    // May differ from a proper path, through reordering, extra or missing certificates, because
    // several rules test exactly that.
    QList<TestIdentity> chain; // leaf first, as sent
    // Supplies the private key and the certificate that the OCSP staple and the date checks refer
    // to.
    TestIdentity leaf;
    // Set only for the P-192 case, where it caps the endpoint at TLS 1.2.
    bool tls12Only = false;
    // DER OCSP response to staple; empty means the endpoint staples nothing.
    QByteArray staple;
};

// What an endpoint serves: the chain's PEM, leaf first, with the leaf's key.
TestIdentity servedIdentity(const Host &host)
{
    // Starts from the leaf so the served identity keeps the leaf's key. The PEM is cleared because
    // the leaf is appended again as the first entry of the chain.
    TestIdentity served = host.leaf;
    served.certificatePem.clear();
    for (const TestIdentity &certificate : host.chain)
        served.certificatePem += certificate.certificatePem;
    return served;
}

// Runs the openssl command-line tool, waiting up to 30 seconds, and returns its stdout. A timeout
// or a nonzero exit aborts the whole test run, with stderr in the message.
QByteArray runOpenSsl(const QStringList &arguments)
{
    QProcess openssl;
    openssl.start(u"openssl"_qs, arguments);
    if (!openssl.waitForFinished(30'000) || openssl.exitCode() != 0)
        qFatal("openssl %s failed: %s", qPrintable(arguments.join(u' ')),
            openssl.readAllStandardError().constData());
    return openssl.readAllStandardOutput();
}

// An OCSP response for `leaf` signed by its issuing `ca`, made by the openssl tool from an
// index of one line: good, or revoked a day ago for key compromise.
QByteArray ocspResponse(const TestPki &ca, const TestIdentity &leaf, bool revoked)
{
    // The temporary folder and every file in it are removed when the function returns, so the
    // response is read back before that.
    QTemporaryDir folder;
    const QString caFile = writeTestFile(folder, u"ca.pem"_qs, ca.ca().certificatePem);
    const QString caKey = writeTestFile(folder, u"ca.key"_qs, ca.ca().keyPem);
    const QString leafFile = writeTestFile(folder, u"leaf.pem"_qs, leaf.certificatePem);
    // Qt gives the serial as colon-separated hex bytes; the index file wants them unseparated and
    // upper case.
    const QByteArray serial = leaf.certificate.serialNumber().replace(':', "").toUpper();
    // Index dates use the two-digit-year UTC form followed by Z.
    const QByteArray expiry
        = leaf.certificate.expiryDate().toUTC().toString(u"yyMMddHHmmss'Z'"_qs).toLatin1();
    const QByteArray revokedAt
        = QDateTime::currentDateTimeUtc().addSecs(-day).toString(u"yyMMddHHmmss'Z'"_qs).toLatin1();
    // Builds one tab-separated index line: status V or R, expiry, revocation field (date plus
    // reason, or empty), serial, the file name 'unknown', and the subject.
    const QByteArray line = (revoked ? "R\t" : "V\t") + expiry + '\t'
        + (revoked ? revokedAt + ",keyCompromise" : QByteArray()) + '\t' + serial
        + "\tunknown\t/CN=localhost\n";
    const QString index = writeTestFile(folder, u"index.txt"_qs, line);
    const QString request = folder.filePath(u"request.der"_qs);
    const QString response = folder.filePath(u"response.der"_qs);
    // First call only writes a request for the leaf's status. The second call answers that request
    // from the index, with the CA as responder, and the answer is valid for one day.
    runOpenSsl({ u"ocsp"_qs, u"-issuer"_qs, caFile, u"-cert"_qs, leafFile, u"-reqout"_qs, request });
    runOpenSsl({ u"ocsp"_qs, u"-index"_qs, index, u"-rsigner"_qs, caFile, u"-rkey"_qs, caKey, u"-CA"_qs,
        caFile, u"-reqin"_qs, request, u"-respout"_qs, response, u"-ndays"_qs, u"1"_qs });
    QFile file(response);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

// Lets Rule be a column of the data-driven test and be read back by QFETCH.
Q_DECLARE_METATYPE(Rule)

// The verdict of the service on chains made to break one rule each, through the real
// service program and real TLS endpoints: the trusted flag and the reason in field 15.
class TestTrustVerdicts : public QObject
{
    Q_OBJECT

private:
    // Trusted by the service through serviceTlsArguments. It must be declared before
    // m_intermediate, which is built from it during member initialisation.
    TestPki m_root { u"Verdict Test Root"_qs };
    // Default issuer of leaves. Its certificate is the intermediate that most hosts send after the
    // leaf.
    TestPki m_intermediate = m_root.intermediate(u"Verdict Test Intermediate"_qs);
    // Holds the files that serviceTlsArguments writes for the service, for the lifetime of the
    // test object.
    QTemporaryDir m_folder;
    QProcess m_service;
    // Service's listening port, learned in initTestCase; 0 means the service did not come up.
    quint16 m_port = 0;

    // Issues a leaf from `ca` and sends it followed by `rest`, with no TLS cap and no staple.
    Host issuedBy(const TestPki &ca, const CertificateSpec &spec, const QList<TestIdentity> &rest) const
    {
        const TestIdentity leaf = ca.issue(spec);
        return Host { QList { leaf } + rest, leaf, false, {} };
    }

    Host viaIntermediate(const CertificateSpec &spec) const
    {
        // Ordinary shape: leaf, then the issuing intermediate, which chains up to the trusted
        // root.
        return issuedBy(m_intermediate, spec, { m_intermediate.ca() });
    }

    // Makes a fresh intermediate under the trusted root from caSpec, so a rule can be broken in
    // the CA certificate rather than the leaf. The leaf uses leafSpec, which is default unless a
    // rule needs its own names.
    Host viaIntermediateMade(const CertificateSpec &caSpec, const CertificateSpec &leafSpec = {}) const
    {
        const TestPki ca = m_root.intermediate(caSpec);
        return issuedBy(ca, leafSpec, { ca.ca() });
    }

    // Spec with exactly one extension set. The rules named after an absent extension pass an empty
    // value here.
    static CertificateSpec withExtension(const QByteArray &name, const QByteArray &value)
    {
        CertificateSpec spec;
        spec.extensions = { { name, value } };
        return spec;
    }

    // Same one-extension spec, given a fixed common name for the crafted intermediate.
    static CertificateSpec namedCa(const QByteArray &extension, const QByteArray &value)
    {
        CertificateSpec spec = withExtension(extension, value);
        spec.commonName = u"Crafted Intermediate"_qs;
        return spec;
    }

    // Builds the host for one rule, often from the default spec with one change. Each enum value
    // has a case that returns, so control never reaches the end of the switch.
    Host hostFor(Rule rule) const
    {
        CertificateSpec spec;
        switch (rule) {
        case Rule::GoodChain:
            return viaIntermediate(spec);
        case Rule::MissingIntermediate:
            // Same leaf as the good chain, but the intermediate is left out, so only the leaf is
            // sent.
            return issuedBy(m_intermediate, spec, {});
        case Rule::UnknownRoot: {
            // Complete and well-formed chain, but its root is not the one the service trusts.
            const TestPki foreign = TestPki(u"Foreign Root"_qs).intermediate(u"Foreign Intermediate"_qs);
            return issuedBy(foreign, spec, { foreign.ca() });
        }
        case Rule::SelfSigned: {
            const TestIdentity leaf = TestPki::selfSigned(spec);
            return Host { { leaf }, leaf, false, {} };
        }
        case Rule::NotYetValid:
            // Validity starts two days ahead and ends 400 days from now. The service still reports
            // the certificate as not expired (field 5 is 1) but untrusted.
            spec.validFromSeconds = 2 * day;
            spec.validUntilSeconds = 400 * day;
            return viaIntermediate(spec);
        case Rule::ClientAuthOnly:
            return viaIntermediate(withExtension("extendedKeyUsage", "clientAuth"));
        case Rule::NoExtendedKeyUsage:
            return viaIntermediate(withExtension("extendedKeyUsage", ""));
        case Rule::IntermediateForClientsOnly:
            return viaIntermediateMade(namedCa("extendedKeyUsage", "clientAuth"));
        case Rule::NoSubjectAltName:
            return viaIntermediate(withExtension("subjectAltName", ""));
        case Rule::WildcardOnPublicSuffix:
            spec.dnsNames << u"*.co.uk"_qs;
            return viaIntermediate(spec);
        case Rule::Rsa1024:
            spec.keyType = TestKeyType::Rsa1024;
            return viaIntermediate(spec);
        case Rule::OddRsaSize:
            spec.keyType = TestKeyType::Rsa2052;
            return viaIntermediate(spec);
        case Rule::EcP192: {
            spec.keyType = TestKeyType::EcP192;
            Host host = viaIntermediate(spec);
            host.tls12Only = true; // TLS 1.3 signs with P-256 and up only
            return host;
        }
        case Rule::Sha1Signature:
            spec.digest = "SHA1";
            return viaIntermediate(spec);
        case Rule::ZeroSerial:
            spec.serialHex = "0";
            return viaIntermediate(spec);
        case Rule::LongSerial:
            // "7F" plus 40 hex digits is 42 digits, or 21 octets. The leading 7F keeps the first
            // octet below 0x80, so the number stays positive.
            spec.serialHex = "7F" + QByteArray(40, '1'); // 21 octets
            return viaIntermediate(spec);
        case Rule::CaConstraintsNotCritical:
            // The CA flag is set without 'critical', unlike the normal intermediate, which the
            // data expects to be reported as a broken X.509 rule.
            return viaIntermediateMade(namedCa("basicConstraints", "CA:TRUE"));
        case Rule::NoAuthorityKeyIdentifier:
            return viaIntermediate(withExtension("authorityKeyIdentifier", ""));
        case Rule::WildcardReachesExcludedName:
            // The leaf's wildcard covers pay.shop.example, which the crafted intermediate
            // excludes.
            spec.dnsNames << u"*.shop.example"_qs;
            return viaIntermediateMade(
                namedCa("nameConstraints", "critical,excluded;DNS:pay.shop.example"), spec);
        case Rule::NameOutsidePermitted:
            return viaIntermediateMade(namedCa("nameConstraints", "critical,permitted;DNS:example.test"));
        case Rule::OutOfOrderWithExtras: {
            Host host = viaIntermediate(spec);
            // Sends leaf, root, an unrelated CA and the intermediate in that order. The service
            // must still find leaf, intermediate, root and ignore the extra certificate.
            host.chain = { host.leaf, m_root.ca(), TestPki(u"Unrelated CA"_qs).ca(), m_intermediate.ca() };
            return host;
        }
        case Rule::CrossSignedRoot: {
            // A new root that this machine does not know yet, cross-signed by the known one.
            const TestPki newRoot(u"New Root"_qs);
            const TestPki issuing = newRoot.intermediate(u"New Intermediate"_qs);
            // The path runs from the leaf through New Intermediate to New Root, which the known
            // root has cross-signed, so it still ends at a trusted root.
            return issuedBy(issuing, spec, { issuing.ca(), m_root.crossSigned(newRoot) });
        }
        case Rule::TooManyIntermediates: {
            std::vector<TestPki> cas;
            // Builds Level 1 under the root and Levels 2 to 7 each under the one before, giving
            // seven intermediates in total.
            cas.push_back(m_root.intermediate(u"Level 1"_qs));
            for (int level = 2; level <= 7; ++level)
                cas.push_back(cas.back().intermediate(u"Level %1"_qs.arg(level)));
            QList<TestIdentity> rest;
            // Walks the levels backwards so the chain goes from Level 7, the leaf's issuer, down
            // to Level 1.
            for (auto ca = cas.rbegin(); ca != cas.rend(); ++ca)
                rest << ca->ca();
            return issuedBy(cas.back(), spec, rest);
        }
        case Rule::TooManyCertificates: {
            Host host = viaIntermediate(spec);
            // Leaf plus intermediate plus 10 root copies gives 12 certificates, the count the
            // expected reason names.
            for (int extra = 0; extra < 10; ++extra)
                host.chain << m_root.ca();
            return host;
        }
        case Rule::GoodStaple:
        case Rule::RevokedStaple:
        case Rule::MustStapleWithGoodStaple: {
            // These three rules share one path and differ only in the must-staple extension and
            // whether the staple says revoked. The response is signed by m_intermediate, the
            // leaf's issuer.
            if (rule == Rule::MustStapleWithGoodStaple)
                spec.extensions = { { "tlsfeature", "status_request" } };
            Host host = viaIntermediate(spec);
            host.staple = ocspResponse(m_intermediate, host.leaf, rule == Rule::RevokedStaple);
            return host;
        }
        case Rule::MustStapleWithoutStaple:
            // Declares must-staple but leaves staple empty, so the endpoint sends no OCSP
            // response.
            return viaIntermediate(withExtension("tlsfeature", "status_request"));
        }
        Q_UNREACHABLE();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Listening on port 0 leaves the choice of port to the system. listeningPort then finds
        // out which port was given, and collects output in log for the failure message.
        m_service.start(QStringLiteral(KESTRAVE_SERVICE_BINARY),
            QStringList { u"--listen"_qs, u"127.0.0.1:0"_qs } + serviceTlsArguments(m_root, m_folder));
        QByteArray log;
        m_port = listeningPort(m_service, log);
        QVERIFY2(m_port != 0, log.constData());
    }

    void cleanupTestCase()
    {
        // Stops the service and waits up to ten seconds for it to exit, so no process outlives the
        // test.
        m_service.terminate();
        m_service.waitForFinished(10'000);
    }

    // One row per rule: the expected trusted flag, and a prefix of the expected reason. An empty
    // prefix means the reason field must be empty.
    void judgesEachRule_data()
    {
        QTest::addColumn<Rule>("rule");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("reason"); // the reason starts with this text

        // Rows expecting trust show that reordered chains, cross-signing, stapling and must-staple
        // with a staple pass the checks.
        QTest::addRow("good chain") << Rule::GoodChain << true << QString();
        QTest::addRow("missing intermediate")
            << Rule::MissingIntermediate << false << u"the host did not send its intermediate certificate"_qs;
        QTest::addRow("unknown root")
            << Rule::UnknownRoot << false << u"issued by an authority this machine does not trust"_qs;
        QTest::addRow("self-signed") << Rule::SelfSigned << false << u"self-signed"_qs;
        // Only a prefix is given, because the reason ends with the start date, which changes with
        // each run.
        QTest::addRow("not valid yet")
            << Rule::NotYetValid << false << u"the certificate is not valid until "_qs;
        QTest::addRow("client auth only")
            << Rule::ClientAuthOnly << false
            << u"the certificate is not meant for web servers (no serverAuth)"_qs;
        QTest::addRow("no extended key usage")
            << Rule::NoExtendedKeyUsage << false
            << u"the certificate is not meant for web servers (no serverAuth)"_qs;
        QTest::addRow("intermediate for clients only")
            << Rule::IntermediateForClientsOnly << false
            << u"an intermediate certificate is not meant for web servers (no serverAuth)"_qs;
        QTest::addRow("no subject alternative name")
            << Rule::NoSubjectAltName << false << u"the certificate has no subject alternative name"_qs;
        QTest::addRow("wildcard on a public suffix")
            << Rule::WildcardOnPublicSuffix << false
            << u"the wildcard name *.co.uk covers a public suffix"_qs;
        QTest::addRow("RSA 1024") << Rule::Rsa1024 << false << u"the key is too weak (RSA 1024)"_qs;
        QTest::addRow("RSA 2052") << Rule::OddRsaSize << false
                                  << u"the key size is not a whole number of octets (RSA 2052)"_qs;
        QTest::addRow("EC P-192") << Rule::EcP192 << false
                                  << u"the key is of a kind browsers refuse (EC P-192)"_qs;
        QTest::addRow("SHA-1 signature")
            << Rule::Sha1Signature << false << u"a certificate in the chain is signed with SHA1"_qs;
        QTest::addRow("zero serial") << Rule::ZeroSerial << false << u"the serial number is not positive"_qs;
        QTest::addRow("21-octet serial")
            << Rule::LongSerial << false << u"the serial number is longer than 20 octets"_qs;
        QTest::addRow("CA basic constraints not critical")
            << Rule::CaConstraintsNotCritical << false << u"the chain breaks the rules of X.509"_qs;
        QTest::addRow("no authority key identifier")
            << Rule::NoAuthorityKeyIdentifier << false << u"the chain breaks the rules of X.509"_qs;
        QTest::addRow("wildcard reaching an excluded name")
            << Rule::WildcardReachesExcludedName << false
            << u"the name *.shop.example is excluded by its issuer's name constraints"_qs;
        QTest::addRow("name outside permitted subtrees")
            << Rule::NameOutsidePermitted << false
            << u"a name of the certificate is outside its issuer's name constraints"_qs;
        QTest::addRow("out of order with extras") << Rule::OutOfOrderWithExtras << true << QString();
        QTest::addRow("cross-signed root") << Rule::CrossSignedRoot << true << QString();
        QTest::addRow("seven intermediates") << Rule::TooManyIntermediates << false
                                             << u"the chain has more than 6 intermediate certificates"_qs;
        QTest::addRow("twelve certificates sent")
            << Rule::TooManyCertificates << false
            << u"the host sent 12 certificates, more than the 10 a chain may hold"_qs;
        QTest::addRow("good staple") << Rule::GoodStaple << true << QString();
        QTest::addRow("revoked staple")
            << Rule::RevokedStaple << false << u"the certificate was revoked on "_qs;
        QTest::addRow("must-staple without staple")
            << Rule::MustStapleWithoutStaple << false
            << u"the certificate demands a stapled OCSP response and the host sent none"_qs;
        QTest::addRow("must-staple with good staple") << Rule::MustStapleWithGoodStaple << true << QString();
    }

    // Each row gets a freshly issued host and endpoint. The endpoint is kept alive until the
    // service's answer arrives, since the service connects back to it during the request.
    void judgesEachRule()
    {
        QFETCH(Rule, rule);
        QFETCH(bool, trusted);
        QFETCH(QString, reason);
        const Host host = hostFor(rule);
        OpenSslEndpointOptions options;
        // Only the P-192 host sets a TLS 1.2 cap here.
        options.maximumVersion = host.tls12Only ? TLS1_2_VERSION : 0;
        options.ocspStaple = host.staple;
        const OpenSslEndpoint endpoint(servedIdentity(host), options);

        const QByteArray target = "localhost:" + QByteArray::number(endpoint.port());
        // Fetches the check page from the service over HTTPS, trusting the test root for the
        // service's own certificate. The host parameter points the check at the local endpoint.
        const RawResponse response
            = httpsGet(m_port, m_root.ca().certificate, "/kestrave/app/checker.php?host=" + target);
        QCOMPARE(response.status, 200);
        // Splits the answer into fields on '|||'. The reason field is checked as present on its
        // own, separately from completeAnswerFieldCount.
        const QStringList fields = QString::fromUtf8(response.body).split(u"|||"_qs);
        QVERIFY2(fields.size() >= completeAnswerFieldCount, response.body.constData());
        // Field 5 must be 1 in every row, so a wrong result there cannot hide behind the trust
        // verdict.
        QCOMPARE(fields[5], u"1"_qs); // not expired, also when not valid yet
        QCOMPARE(fields[6], trusted ? u"1"_qs : u"0"_qs);
        QVERIFY2(fields.size() > trustReasonField, response.body.constData());
        const QString given = fields[trustReasonField];
        // An empty expected reason demands an empty given reason; otherwise the given reason must
        // start with the expected text.
        QVERIFY2(reason.isEmpty() ? given.isEmpty() : given.startsWith(reason), qPrintable(given));
    }

    // The leaf is read, reported and judged; the rest of a long chain is never read.
    void readsOnlyTheLeafOfAnOverlongChain()
    {
        // Sends the 12-certificate chain, with the leaf issued by the Verdict Test Intermediate.
        const Host host = hostFor(Rule::TooManyCertificates);
        const OpenSslEndpoint endpoint(servedIdentity(host), {});
        const RawResponse response = httpsGet(m_port, m_root.ca().certificate,
            "/kestrave/app/checker.php?host=localhost:" + QByteArray::number(endpoint.port()));
        const QStringList fields = QString::fromUtf8(response.body).split(u"|||"_qs);
        QVERIFY2(fields.size() > trustReasonField, response.body.constData());
        // Fields 5 to 7 must read 1, 0, 1: not expired, and not trusted.
        QCOMPARE(fields.mid(5, 3), QStringList({ u"1"_qs, u"0"_qs, u"1"_qs }));
        // Field 1 names the leaf's issuer, so the leaf itself was read.
        QCOMPARE(fields[1], u"Verdict Test Intermediate"_qs);
        QCOMPARE(fields[14], u"CN=localhost"_qs); // the chain as read: the leaf alone
    }

    // Same not-yet-valid leaf as the data row, but checks the remaining-day count and the full
    // reason text.
    void notYetValidKeepsCountingDays()
    {
        CertificateSpec spec;
        spec.validFromSeconds = 2 * day;
        spec.validUntilSeconds = 400 * day;
        const Host host = viaIntermediate(spec);
        const OpenSslEndpoint endpoint(servedIdentity(host), {});
        const RawResponse response = httpsGet(m_port, m_root.ca().certificate,
            "/kestrave/app/checker.php?host=localhost:" + QByteArray::number(endpoint.port()));
        const QStringList fields = QString::fromUtf8(response.body).split(u"|||"_qs);
        QVERIFY(fields.size() > trustReasonField);
        // The expiry lies 400 days from when the spec was made. Time passing before the check can
        // bring the count to 399, so either value is accepted.
        QVERIFY2(fields[4] == u"399"_qs || fields[4] == u"400"_qs, qPrintable(fields[4]));
        const QDateTime notBefore = host.leaf.certificate.effectiveDate().toUTC();
        // The full reason puts the leaf's notBefore in UTC, to the minute, followed by ' UTC'.
        QCOMPARE(fields[trustReasonField],
            u"the certificate is not valid until "_qs + notBefore.toString(u"yyyy-MM-dd HH:mm"_qs)
                + u" UTC"_qs);
    }
};

KESTRAVE_TEST_MAIN(TestTrustVerdicts)
#include "tst_trustverdicts.moc"
