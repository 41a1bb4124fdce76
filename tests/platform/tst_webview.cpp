/*
 * Tests for WebView's certificate policy and its page loading. Two data-driven tables exercise the
 * free functions isTrustedCertificateChain and acceptsCertificateError against chains issued by
 * m_pki, whose CA is trusted, and by m_unknownPki, whose CA is not. The remaining tests load
 * pageTarget from a CannedHttpsServer through loadPage. loadPage trusts m_pki's CA, shows the view
 * and waits for loadFinished. They check the server's received targets and the page text, and that
 * a slow request ends as a failed load.
 */
#include <platform/WebView.h>
#include <tests/support/CannedHttpsServer.h>
#include <tests/support/TestMain.h>

#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// The path and query appended to the server's base URL; replies are registered under this same
// target.
const QString pageTarget = QStringLiteral("/kestrave/app/app_info.php?page=About");

// Leaf first, then the issuing CA's certificate.
QList<QSslCertificate> chainOf(const TestIdentity &leaf, const TestPki &pki)
{
    return { leaf.certificate, pki.ca().certificate };
}

CertificateSpec expiredSpec()
{
    CertificateSpec expired;
    // Both offsets are negative (ten days and one day, at 86400 seconds per day), so the leaf's
    // validity window has already ended.
    expired.validFromSeconds = -10 * 86400;
    expired.validUntilSeconds = -86400;
    return expired;
}

CertificateSpec otherHostSpec()
{
    CertificateSpec otherHost;
    // The leaf names only other.test and carries no IP address, so it cannot match localhost.
    otherHost.dnsNames = { u"other.test"_qs };
    otherHost.ipAddresses = {};
    otherHost.commonName = u"other.test"_qs;
    return otherHost;
}

} // namespace

class TestWebView : public QObject
{
    Q_OBJECT

private:
    TestPki m_pki;
    // A second authority with its own CA; its certificates are never in the trusted list.
    TestPki m_unknownPki { u"Unknown CA"_qs };

    // Loads the page into a shown web view that trusts m_pki's CA.
    bool loadPage(WebView &view, const CannedHttpsServer &server,
        std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        view.setTrustedCertificateAuthorities({ m_pki.ca().certificate });
        view.resize(390, 600);
        view.show();
        // The spy is attached before load() so an early loadFinished is not missed.
        QSignalSpy finished(&view, &WebView::loadFinished);
        view.load({ QUrl(server.baseUrl() + pageTarget), timeout });
        // Waits 30 seconds no matter what timeout is passed, and gives false if no signal comes.
        // Otherwise the result is the success flag of the first emission.
        if (!finished.wait(30'000))
            return false;
        return finished.first().first().toBool();
    }

    // Empty when the page does not answer.
    static QString plainText(QWebEnginePage *page)
    {
        std::optional<QString> text;
        // toPlainText answers through a callback, so qWaitFor keeps the event loop running for up
        // to 10 seconds until the optional is filled. A page whose text really is empty also
        // yields an empty string.
        page->toPlainText([&](const QString &result) { text = result; });
        return QTest::qWaitFor([&] { return text.has_value(); }, 10'000) ? *text : QString();
    }

private Q_SLOTS:
    void trustsOnlyChainsThatVerifyForTheHost_data()
    {
        QTest::addColumn<QList<QSslCertificate>>("chain");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("trusted");

        QTest::addRow("from the trusted CA") << chainOf(m_pki.issue({}), m_pki) << u"localhost"_qs << true;
        QTest::addRow("from an unknown CA")
            << chainOf(m_unknownPki.issue({}), m_unknownPki) << u"localhost"_qs << false;
        QTest::addRow("self-signed") << QList { TestPki::selfSigned({}).certificate } << u"localhost"_qs
                                     << false;
        QTest::addRow("expired") << chainOf(m_pki.issue(expiredSpec()), m_pki) << u"localhost"_qs << false;
        QTest::addRow("for another host")
            << chainOf(m_pki.issue(otherHostSpec()), m_pki) << u"localhost"_qs << false;
        // An empty chain or an empty host is never trusted, even when the certificates themselves
        // verify.
        QTest::addRow("no chain") << QList<QSslCertificate> {} << u"localhost"_qs << false;
        QTest::addRow("no host") << chainOf(m_pki.issue({}), m_pki) << QString() << false;
    }

    void trustsOnlyChainsThatVerifyForTheHost()
    {
        QFETCH(QList<QSslCertificate>, chain);
        QFETCH(QString, host);
        QFETCH(bool, trusted);
        QCOMPARE(isTrustedCertificateChain(chain, host, { m_pki.ca().certificate }), trusted);
    }

    void overridesOnlyTheUnknownCaErrorOfAVerifiedChain_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("overridable");
        QTest::addColumn<QList<QSslCertificate>>("chain");
        QTest::addColumn<bool>("accepted");

        using Error = QWebEngineCertificateError;
        const QList<QSslCertificate> fromLocalCa = chainOf(m_pki.issue({}), m_pki);

        // Only a CertificateAuthorityInvalid error that is overridable, with a chain that verifies
        // against m_pki's CA for localhost, is accepted. Every other error type is refused even
        // when the chain verifies.
        QTest::addRow("unknown CA, chain from the local CA")
            << int(Error::CertificateAuthorityInvalid) << true << fromLocalCa << true;
        QTest::addRow("unknown CA, not overridable")
            << int(Error::CertificateAuthorityInvalid) << false << fromLocalCa << false;
        QTest::addRow("unknown CA, chain from another CA")
            << int(Error::CertificateAuthorityInvalid) << true
            << chainOf(m_unknownPki.issue({}), m_unknownPki) << false;
        QTest::addRow("unknown CA, self-signed") << int(Error::CertificateAuthorityInvalid) << true
                                                 << QList { TestPki::selfSigned({}).certificate } << false;
        QTest::addRow("unknown CA, expired leaf from the local CA")
            << int(Error::CertificateAuthorityInvalid) << true << chainOf(m_pki.issue(expiredSpec()), m_pki)
            << false;
        QTest::addRow("unknown CA, leaf for another host")
            << int(Error::CertificateAuthorityInvalid) << true << chainOf(m_pki.issue(otherHostSpec()), m_pki)
            << false;
        QTest::addRow("expired, chain verifies")
            << int(Error::CertificateDateInvalid) << true << fromLocalCa << false;
        QTest::addRow("name mismatch, chain verifies")
            << int(Error::CertificateCommonNameInvalid) << true << fromLocalCa << false;
        QTest::addRow("revoked, chain verifies")
            << int(Error::CertificateRevoked) << true << fromLocalCa << false;
        QTest::addRow("weak key, chain verifies")
            << int(Error::CertificateWeakKey) << true << fromLocalCa << false;
        QTest::addRow("invalid, chain verifies")
            << int(Error::CertificateInvalid) << true << fromLocalCa << false;
    }

    void overridesOnlyTheUnknownCaErrorOfAVerifiedChain()
    {
        QFETCH(int, type);
        QFETCH(bool, overridable);
        QFETCH(QList<QSslCertificate>, chain);
        QFETCH(bool, accepted);
        // The host is fixed to localhost, which the default leaf from m_pki is issued for.
        QCOMPARE(acceptsCertificateError(QWebEngineCertificateError::Type(type), overridable, chain,
                     u"localhost"_qs, { m_pki.ca().certificate }),
            accepted);
    }

    void startsTheEngineOnlyForAPage()
    {
        WebView view;
        // Constructing the view creates no engine view; one appears only once a page is loaded.
        QVERIFY(!view.engineView());
        QVERIFY(!view.findChild<QWebEngineView *>());
    }

    void loadsAPageFromTheTrustedCa()
    {
        CannedHttpsServer server(m_pki);
        server.setReply(pageTarget, CannedReply::answer(200, QByteArrayLiteral("About Kestrave")));
        WebView view;
        QVERIFY(loadPage(view, server));
        QCOMPARE(server.receivedTargets().first(), pageTarget);
        QCOMPARE(plainText(view.engineView()->page()), u"About Kestrave"_qs);
    }

    void refusesAPageFromAnUnknownCa()
    {
        CannedHttpsServer server(m_unknownPki);
        server.setReply(pageTarget, CannedReply::answer(200, QByteArrayLiteral("About Kestrave")));
        WebView view;
        // The server's certificate comes from the untrusted CA, so the load must report failure.
        QVERIFY(!loadPage(view, server));
        QVERIFY(server.receivedTargets().isEmpty()); // the request never left the TLS handshake
    }

    void stopsALoadThatTimesOut()
    {
        CannedHttpsServer server(m_pki);
        // Only pageTarget gets an answer; any other target, including the "&slow" one, hangs
        // without replying.
        server.setDefaultReply(CannedReply::hang());
        server.setReply(pageTarget, CannedReply::answer(200, QByteArrayLiteral("About Kestrave")));
        WebView view;
        // A first page starts the engine, so that the time-out measures only the request.
        QVERIFY(loadPage(view, server));
        QSignalSpy finished(&view, &WebView::loadFinished);
        const QString hangingTarget = pageTarget + u"&slow"_qs;
        // A two-second timeout on a request that never gets an answer.
        view.load({ QUrl(server.baseUrl() + hangingTarget), std::chrono::seconds(2) });
        QVERIFY(finished.wait(30'000));
        QCOMPARE(finished.first().first().toBool(), false);
        // The request did reach the server, so the failed load comes from the timeout and not from
        // the TLS handshake.
        QVERIFY(server.receivedTargets().contains(hangingTarget));
    }
};

KESTRAVE_TEST_MAIN(TestWebView)
#include "tst_webview.moc"
