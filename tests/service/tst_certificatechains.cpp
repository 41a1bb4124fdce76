/*
 * Runs the service program once for the whole test case. For each data row, it builds a fresh host
 * chain under m_root or m_foreignRoot, serves it with a HandshakeEndpoint, and asks the service's
 * checker page about that host over HTTPS. The reply's '|||'-separated fields are checked for the
 * target, the leaf's issuer, the expiry, trust and name flags, and the subjects of the sent chain.
 * The service trusts only m_root's CA, passed through serviceTlsArguments; that CA also signs the
 * service's own certificate, which the client checks.
 */
#include <core/CertificateDetails.h>
#include <tests/service/ServiceTestSupport.h>
#include <tests/support/TestMain.h>

#include <QTemporaryDir>

#include <memory>

namespace {

// Seconds in one day, used to scale the validity offsets passed to intermediate().
constexpr qint64 day = 86400;

// Who signs the host's certificate, and what the host sends with it.
enum class Chain {
    LeafAndIntermediate,
    LeafIntermediateAndRoot,
    LeafOnly,
    LeafAndExpiredIntermediate,
    LeafAndNotYetValidIntermediate,
    LeafAndForeignIntermediate,
    TwoIntermediatesInOrder,
    TwoIntermediatesOutOfOrder,
    RootBeforeIntermediate,
};

} // namespace

// Lets QFETCH carry Chain values through the data table.
Q_DECLARE_METATYPE(Chain)

// The certificate chains that hosts send, checked through the real service program: only a
// chain that leads from the leaf to a trusted root through valid intermediates, in
// whatever order the host sends them, is trusted. The intermediates are in no trust store.
class TestCertificateChains : public QObject
{
    Q_OBJECT

private:
    TestPki m_root { u"Chain Test Root"_qs };
    TestPki m_foreignRoot { u"Foreign Root"_qs };
    // Holds the service's certificate, key and CA files while the program runs.
    QTemporaryDir m_folder;
    QProcess m_service;
    quint16 m_port = 0;

    // A host under test: what it sends in its handshake, leaf first; the leaf's key; and the name
    // expected as the reported issuer.
    struct Host
    {
        QList<QSslCertificate> sent;
        QSslKey key;
        QString issuer;
    };

    Host hostFor(Chain chain) const
    {
        // Made anew on each call, so every row gets its own keys. It is built even for rows that
        // sign with another CA.
        const TestPki intermediate = m_root.intermediate(u"Chain Test Intermediate"_qs);
        // Issues a leaf from `ca` and puts it ahead of `rest`, keeping the order of `rest` exactly
        // as listed.
        const auto signedBy = [](const TestPki &ca, const QList<TestIdentity> &rest, const QString &issuer) {
            const TestIdentity leaf = ca.issue({});
            QList<QSslCertificate> sent { leaf.certificate };
            for (const TestIdentity &certificate : rest)
                sent << certificate.certificate;
            return Host { sent, leaf.key, issuer };
        };
        switch (chain) {
        case Chain::LeafAndIntermediate:
            return signedBy(intermediate, { intermediate.ca() }, u"Chain Test Intermediate"_qs);
        case Chain::LeafIntermediateAndRoot:
            return signedBy(intermediate, { intermediate.ca(), m_root.ca() }, u"Chain Test Intermediate"_qs);
        case Chain::LeafOnly:
            return signedBy(intermediate, {}, u"Chain Test Intermediate"_qs);
        // The root comes before the intermediate it signed, and the row still expects trust.
        case Chain::RootBeforeIntermediate:
            return signedBy(intermediate, { m_root.ca(), intermediate.ca() }, u"Chain Test Intermediate"_qs);
        case Chain::LeafAndExpiredIntermediate: {
            const TestPki expired = m_root.intermediate(u"Expired Intermediate"_qs, -400 * day, -day);
            return signedBy(expired, { expired.ca() }, u"Expired Intermediate"_qs);
        }
        case Chain::LeafAndNotYetValidIntermediate: {
            const TestPki early = m_root.intermediate(u"Early Intermediate"_qs, day, 400 * day);
            return signedBy(early, { early.ca() }, u"Early Intermediate"_qs);
        }
        case Chain::LeafAndForeignIntermediate: {
            // Signed under a root the service does not trust, so no chain reaches m_root.
            const TestPki foreign = m_foreignRoot.intermediate(u"Foreign Intermediate"_qs);
            return signedBy(foreign, { foreign.ca() }, u"Foreign Intermediate"_qs);
        }
        case Chain::TwoIntermediatesInOrder:
        case Chain::TwoIntermediatesOutOfOrder: {
            const TestPki lower = intermediate.intermediate(u"Lower Intermediate"_qs);
            // upward lists the lower intermediate and then its signer, leaf to root; downward
            // reverses the two.
            const QList<TestIdentity> upward { lower.ca(), intermediate.ca() };
            const QList<TestIdentity> downward { intermediate.ca(), lower.ca() };
            return signedBy(
                lower, chain == Chain::TwoIntermediatesInOrder ? upward : downward, u"Lower Intermediate"_qs);
        }
        }
        Q_UNREACHABLE();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Port 0 makes the program choose a free port, which listeningPort reads from its standard
        // error.
        m_service.start(QStringLiteral(KESTRAVE_SERVICE_BINARY),
            QStringList { u"--listen"_qs, u"127.0.0.1:0"_qs } + serviceTlsArguments(m_root, m_folder));
        QByteArray log;
        m_port = listeningPort(m_service, log);
        // On failure, the program's log becomes the message.
        QVERIFY2(m_port != 0, log.constData());
    }

    void cleanupTestCase()
    {
        // terminate() asks the program to stop, and it is given up to 10 s to exit.
        m_service.terminate();
        m_service.waitForFinished(10'000);
    }

    void trustsOnlyChainsThatLeadToATrustedRoot_data()
    {
        QTest::addColumn<Chain>("chain");
        QTest::addColumn<bool>("trusted");
        QTest::addRow("leaf and intermediate") << Chain::LeafAndIntermediate << true;
        QTest::addRow("leaf, intermediate and root") << Chain::LeafIntermediateAndRoot << true;
        QTest::addRow("intermediate not sent") << Chain::LeafOnly << false;
        QTest::addRow("expired intermediate") << Chain::LeafAndExpiredIntermediate << false;
        QTest::addRow("intermediate not valid yet") << Chain::LeafAndNotYetValidIntermediate << false;
        QTest::addRow("intermediate of an unknown root") << Chain::LeafAndForeignIntermediate << false;
        QTest::addRow("two intermediates") << Chain::TwoIntermediatesInOrder << true;
        QTest::addRow("two intermediates out of order") << Chain::TwoIntermediatesOutOfOrder << true;
        QTest::addRow("root before intermediate") << Chain::RootBeforeIntermediate << true;
    }

    void trustsOnlyChainsThatLeadToATrustedRoot()
    {
        QFETCH(Chain, chain);
        QFETCH(bool, trusted);
        const Host host = hostFor(chain);
        // The endpoint lives until the end of the row, so it is still answering while the service
        // connects to it.
        const HandshakeEndpoint endpoint(host.sent, host.key);

        const QByteArray target = "localhost:" + QByteArray::number(endpoint.port());
        const RawResponse response
            = httpsGet(m_port, m_root.ca().certificate, "/kestrave/app/checker.php?host=" + target);
        QCOMPARE(response.status, 200);
        const QStringList fields = QString::fromUtf8(response.body).split(u"|||"_qs);
        // Guards the indexing below; both constants come from CertificateDetails.
        QVERIFY(fields.size() >= firstDetailField + detailFieldCount);
        QCOMPARE(fields[0], QString::fromLatin1(target));
        QCOMPARE(fields[1], host.issuer);
        // Not expired, trusted or not, issued for the host.
        QCOMPARE(fields.mid(5, 3), QStringList({ u"1"_qs, trusted ? u"1"_qs : u"0"_qs, u"1"_qs }));
        // The chain's subjects in the order the host sent them, wrong orders too.
        const auto details = detailsFromFields(fields);
        QVERIFY(details);
        QStringList sentNames;
        for (const QSslCertificate &certificate : host.sent)
            sentNames << u"CN="_qs + certificate.subjectInfo(QSslCertificate::CommonName).constFirst();
        QStringList reportedNames;
        for (const QString &subject : details->chainSubjects)
            reportedNames << subject.section(u',', 0, 0);
        // Compared in the order sent, so a service that reorders or rebuilds the chain fails here.
        QCOMPARE(reportedNames, sentNames);
    }
};

KESTRAVE_TEST_MAIN(TestCertificateChains)
#include "tst_certificatechains.moc"
