/*
 * Tests `TrustStore` built from the system CAs plus the test CA. Leaves are issued by the test CA,
 * by another CA or by themselves, with chosen validity, and are verified at chosen times through
 * `isTrusted` and the lower-level `verify`. The rows establish which faults count: an expired leaf
 * is still trusted, while an unknown issuer, a host-sent CA and an expired intermediate are not.
 * Another test checks that the store counts each CA once.
 */
#include <service/CertificateProbe.h>
#include <service/TrustStore.h>
#include <tests/support/TestMain.h>
#include <tests/support/TestPki.h>

#include <QSet>
#include <QSslConfiguration>

namespace {

// Picks who signs the leaf built by `leaf()`.
enum class Signer { TestCa, OtherCa, Self };

constexpr qint64 day = 86400;

} // namespace

class TestTrustStore : public QObject
{
    Q_OBJECT

private:
    TestPki m_pki;
    TestPki m_otherPki { u"Other CA"_qs };
    std::unique_ptr<TrustStore> m_store;

    // Issues a new certificate on each call. The two offsets are seconds relative to the moment of
    // issue.
    QSslCertificate leaf(Signer signer, qint64 fromSeconds, qint64 untilSeconds) const
    {
        CertificateSpec shape;
        shape.validFromSeconds = fromSeconds;
        shape.validUntilSeconds = untilSeconds;
        switch (signer) {
        case Signer::TestCa:
            return m_pki.issue(shape).certificate;
        case Signer::OtherCa:
            return m_otherPki.issue(shape).certificate;
        case Signer::Self:
            return TestPki::selfSigned(shape).certificate;
        }
        // Reached only if `signer` holds a value outside the three enumerators.
        Q_UNREACHABLE();
    }

private Q_SLOTS:
    // The store gets the test CA as its only extra certificate.
    void initTestCase() { m_store = std::make_unique<TrustStore>(QList { m_pki.ca().certificate }); }

    void verifiesChainsApartFromTheLeafsExpiry_data()
    {
        QTest::addColumn<Signer>("signer");
        QTest::addColumn<qint64>("validFrom");
        QTest::addColumn<qint64>("validUntil");
        QTest::addColumn<qint64>("checkedAt"); // seconds from now
        QTest::addColumn<bool>("sendsCa");
        QTest::addColumn<bool>("trusted");

        QTest::addRow("valid") << Signer::TestCa << -day << 30 * day << qint64(0) << false << true;
        QTest::addRow("valid, CA sent along")
            << Signer::TestCa << -day << 30 * day << qint64(0) << true << true;
        // An expired leaf still counts as trusted: the leaf's own expiry is left out of the chain
        // check.
        QTest::addRow("expired leaf") << Signer::TestCa << -30 * day << -day << qint64(0) << false << true;
        // A leaf that is not yet valid, by contrast, is refused.
        QTest::addRow("leaf not valid yet")
            << Signer::TestCa << day << 30 * day << qint64(0) << false << false;
        QTest::addRow("checked before the CA began")
            << Signer::TestCa << -day << 30 * day << -2 * day << false << false;
        QTest::addRow("checked after the CA ended")
            << Signer::TestCa << -day << 30 * day << 3651 * day << false << false;
        QTest::addRow("self-signed") << Signer::Self << -day << 30 * day << qint64(0) << false << false;
        QTest::addRow("unknown CA") << Signer::OtherCa << -day << 30 * day << qint64(0) << false << false;
        // Its expiry must not hide that nobody trusted vouches for it.
        QTest::addRow("unknown CA, expired")
            << Signer::OtherCa << -30 * day << -day << qint64(0) << false << false;
        QTest::addRow("self-signed, expired")
            << Signer::Self << -30 * day << -day << qint64(0) << false << false;
    }

    void verifiesChainsApartFromTheLeafsExpiry()
    {
        QFETCH(Signer, signer);
        QFETCH(qint64, validFrom);
        QFETCH(qint64, validUntil);
        QFETCH(qint64, checkedAt);
        QFETCH(bool, sendsCa);
        QFETCH(bool, trusted);

        QList<QSslCertificate> chain { leaf(signer, validFrom, validUntil) };
        if (sendsCa)
            chain << m_pki.ca().certificate;
        // `checkedAt` moves the verification time away from now. For example, -2 days falls before
        // the CA's start.
        QCOMPARE(m_store->isTrusted(chain, QDateTime::currentDateTimeUtc().addSecs(checkedAt)), trusted);
    }

    void aCaSentByTheHostIsNotTrustedForThat()
    {
        // The host sends the other CA's root along. It is not an anchor of the store, so the chain
        // stays untrusted.
        const QList<QSslCertificate> chain { leaf(Signer::OtherCa, -day, 30 * day),
            m_otherPki.ca().certificate };
        QVERIFY(!m_store->isTrusted(chain, QDateTime::currentDateTimeUtc()));
    }

    // RFC 5280: a certificate is valid "through" its notAfter, that second included.
    void aCaIsValidThroughItsLastSecond_data()
    {
        QTest::addColumn<qint64>("afterExpiry");
        QTest::addColumn<QString>("fault");
        QTest::addRow("in the last second") << qint64(0) << QString();
        QTest::addRow("a second later") << qint64(1) << u"an intermediate certificate expired on "_qs;
    }

    void aCaIsValidThroughItsLastSecond()
    {
        QFETCH(qint64, afterExpiry);
        QFETCH(QString, fault);
        const TestPki intermediate = m_pki.intermediate(u"Short Intermediate"_qs, -day, 10 * day);
        const TestIdentity leaf = intermediate.issue({});
        const QList<QSslCertificate> chain { leaf.certificate, intermediate.ca().certificate };
        // The time is the intermediate's expiry, or one second after it. Both `isTrusted` and
        // `verify` are checked at that time.
        const QDateTime at = intermediate.ca().certificate.expiryDate().addSecs(afterExpiry);

        QCOMPARE(m_store->isTrusted(chain, at), fault.isEmpty());
        // `verify` takes raw OpenSSL objects. `sk_X509_free` frees only the stack, while the
        // certificates stay owned by their `QSslCertificate`.
        STACK_OF(X509) *sent = sk_X509_new_null();
        sk_X509_push(sent, static_cast<X509 *>(intermediate.ca().certificate.handle()));
        const ChainVerification verification
            = m_store->verify(static_cast<X509 *>(leaf.certificate.handle()), sent, at);
        sk_X509_free(sent);
        // A trusted chain must give an empty fault. Otherwise the fault must start with the
        // expected text.
        QVERIFY2(fault.isEmpty() ? verification.fault.isEmpty() : verification.fault.startsWith(fault),
            qPrintable(verification.fault));
    }

    // An empty chain is refused.
    void refusesEmptyChains() { QVERIFY(!m_store->isTrusted({}, QDateTime::currentDateTimeUtc())); }

    void holdsTheSystemCasAndExtraCasOnceEach()
    {
        const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        // The `QSet` counts each distinct system CA once. The test CA, passed twice, adds one, so
        // the store's size is `unique + 1`.
        const auto unique = QSet<QSslCertificate>(system.begin(), system.end()).size();
        QCOMPARE(trustStoreWith({ m_pki.ca().certificate, m_pki.ca().certificate })->size(), unique + 1);
        // A system CA vouches for nothing of ours; our CA does.
        QVERIFY(trustStoreWith({ m_pki.ca().certificate })
                    ->isTrusted({ leaf(Signer::TestCa, -day, day) }, QDateTime::currentDateTimeUtc()));
        // Without the extra CA, a leaf of the test CA is refused.
        QVERIFY(!trustStoreWith({})->isTrusted(
            { leaf(Signer::TestCa, -day, day) }, QDateTime::currentDateTimeUtc()));
    }
};

KESTRAVE_TEST_MAIN(TestTrustStore)
#include "tst_truststore.moc"
