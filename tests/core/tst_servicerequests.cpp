/*
 * Tests the URLs built for the check service and for info pages. checkRequestUrl puts the typed
 * host text, percent-encoded but otherwise unchanged, into the host parameter of the checker path
 * under a base URL, and adds action=auto only for automatic rechecks; infoPageUrl does the same
 * for a page title. Tests pass an explicit base so results do not depend on the build's service,
 * except the one that checks that default.
 */
#include <core/ServiceRequests.h>
#include <tests/support/TestMain.h>

#include <QUrlQuery>

class TestServiceRequests : public QObject
{
    Q_OBJECT

private:
    const QString base = u"https://checks.test"_qs;
    // Expected start of every check URL for the test base.
    const QString prefix = u"https://checks.test/kestrave/app/checker.php?host="_qs;

private Q_SLOTS:
    void sendsHostTextsAsTyped_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("query");
        QTest::addRow("plain") << u"example.org"_qs << u"example.org"_qs;
        // Letter case, scheme, path and port in the host text are sent untouched; the service, not
        // this URL, interprets them.
        QTest::addRow("upper case") << u"Example.ORG"_qs << u"Example.ORG"_qs;
        QTest::addRow("scheme path port")
            << u"https://www.example.org:8443/a/b"_qs << u"https://www.example.org:8443/a/b"_qs;
        QTest::addRow("dash underscore tilde") << u"a-b_c~d.test"_qs << u"a-b_c~d.test"_qs;
        // An empty host still gives a valid URL with an empty parameter.
        QTest::addRow("empty") << QString() << QString();
    }

    void sendsHostTextsAsTyped()
    {
        QFETCH(QString, host);
        QFETCH(QString, query);
        const QUrl url = checkRequestUrl(host, CheckKind::UserCheck, base);
        QVERIFY(url.isValid());
        QCOMPARE(url.toString(QUrl::FullyEncoded), prefix + query);
    }

    void encodesWhatWouldChangeTheRequest_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("query");
        // "&" and "=" are encoded, so typed text cannot add a parameter of its own.
        QTest::addRow("added parameter") << u"a.test&action=auto"_qs << u"a.test%26action%3Dauto"_qs;
        QTest::addRow("fragment") << u"a.test#x"_qs << u"a.test%23x"_qs;
        QTest::addRow("blanks") << u"  a .test "_qs << u"%20%20a%20.test%20"_qs;
        // A percent sign is itself encoded, so text that looks already encoded reaches the service
        // literally.
        QTest::addRow("percent") << u"a%2Etest"_qs << u"a%252Etest"_qs;
        QTest::addRow("question mark") << u"a.test?x=1"_qs << u"a.test%3Fx%3D1"_qs;
        // Carriage return and line feed are encoded, while the colon stays as it is.
        QTest::addRow("line break") << u"a.test\r\nX: y"_qs << u"a.test%0D%0AX:%20y"_qs;
        // Non-ASCII text is sent as percent-encoded UTF-8.
        QTest::addRow("non-ASCII") << u"b\u00fccher.test"_qs << u"b%C3%BCcher.test"_qs;
        QTest::addRow("IPv6 literal") << u"[::1]:8443"_qs << u"%5B::1%5D:8443"_qs;
    }

    void encodesWhatWouldChangeTheRequest()
    {
        QFETCH(QString, host);
        QFETCH(QString, query);
        const QUrl url = checkRequestUrl(host, CheckKind::UserCheck, base);
        QVERIFY(url.isValid());
        QCOMPARE(url.toString(QUrl::FullyEncoded), prefix + query);
        QCOMPARE(url.fragment(), QString());
        // The service reads back exactly the typed text.
        QCOMPARE(QUrlQuery(url).queryItemValue(u"host"_qs, QUrl::FullyDecoded), host);
    }

    void automaticRecheckAddsTheAction()
    {
        const QUrl url = checkRequestUrl(u"example.org"_qs, CheckKind::AutomaticRecheck, base);
        // The action parameter follows the host parameter.
        QCOMPARE(url.toString(QUrl::FullyEncoded), prefix + u"example.org&action=auto"_qs);
    }

    void defaultsToTheBuildTimeService()
    {
        // Without a base argument, the URL starts with checkServiceBaseUrl().
        QCOMPARE(checkRequestUrl(u"a.test"_qs, CheckKind::UserCheck).toString(QUrl::FullyEncoded),
            checkServiceBaseUrl() + u"/kestrave/app/checker.php?host=a.test"_qs);
    }

    void infoPageUrls_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("query");
        QTest::addRow("About") << u"About"_qs << u"About"_qs;
        // Spaces in a title are encoded as %20.
        QTest::addRow("Help and Support") << u"Help and Support"_qs << u"Help%20and%20Support"_qs;
        QTest::addRow("Terms and Privacy") << u"Terms and Privacy"_qs << u"Terms%20and%20Privacy"_qs;
        QTest::addRow("empty") << QString() << QString();
    }

    void infoPageUrls()
    {
        QFETCH(QString, title);
        QFETCH(QString, query);
        QCOMPARE(infoPageUrl(title, base).toString(QUrl::FullyEncoded),
            base + u"/kestrave/app/app_info.php?page="_qs + query);
    }
};

KESTRAVE_TEST_MAIN(TestServiceRequests)
#include "tst_servicerequests.moc"
