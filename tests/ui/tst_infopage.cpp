#include "InfoPage.h"
#include "Reachability.h"
#include "ScreenTestSupport.h"
#include "TestMain.h"
#include "WebView.h"

#include <QLabel>
#include <QProcess>
#include <QSignalSpy>

namespace {

const QString pagePrefix = QStringLiteral("/kestrave/app/app_info.php?page=");
const char *emptyNamespaceVariable = "KESTRAVE_TEST_IN_EMPTY_NETWORK_NAMESPACE";

} // namespace

class TestInfoPage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScreenServices> m_services;

    // The page as the home screen opens it: title set, then presented over a root screen.
    InfoPage *present(ScreenController &root, const QString &pageTitle)
    {
        auto *page = new InfoPage(m_services->services());
        page->setPageTitle(pageTitle);
        root.presentViewController(page, false);
        return page;
    }

    void checkOffline()
    {
        QVERIFY(!Reachability::isConnectedToNetwork());
        ScreenController root;
        root.resize(390, 844);
        root.show();
        QPointer<InfoPage> page = present(root, u"About"_qs);
        QVERIFY(!page->webView()->isVisible());
        QVERIFY(page->backgroundLabel()->isVisible());
        QVERIFY(page->requestedUrl().isEmpty());
        QVERIFY(!page->webView()->engineView());

        page->backButton(nullptr);
        QTRY_VERIFY(!page);
        QVERIFY(!root.presentedViewController());
        QVERIFY(m_services->server().receivedTargets().isEmpty());
    }

    static void skipWithoutNetwork()
    {
        if (!Reachability::isConnectedToNetwork())
            QSKIP("this machine has no default route; the offline case covers it");
    }

private Q_SLOTS:
    void init() { m_services = std::make_unique<ScreenServices>(); }

    void cleanup() { m_services.reset(); }

    void requestsThePageNamedByItsTitle_data()
    {
        QTest::addColumn<QString>("pageTitle");
        QTest::addColumn<QString>("query");
        QTest::addRow("About") << u"About"_qs << u"About"_qs;
        QTest::addRow("Help and Support") << u"Help and Support"_qs << u"Help%20and%20Support"_qs;
        QTest::addRow("Terms and Privacy") << u"Terms and Privacy"_qs << u"Terms%20and%20Privacy"_qs;
        QTest::addRow("empty") << QString() << QString();
    }

    void requestsThePageNamedByItsTitle()
    {
        QFETCH(QString, pageTitle);
        QFETCH(QString, query);
        skipWithoutNetwork();
        ScreenController root;
        root.resize(390, 844);
        root.show();
        InfoPage *page = present(root, pageTitle);

        QCOMPARE(page->title(), pageTitle);
        QCOMPARE(page->requestedUrl().toString(QUrl::FullyEncoded),
            m_services->server().baseUrl() + pagePrefix + query);
        QVERIFY(page->webView()->isVisible());
        QVERIFY(!page->backgroundLabel()->isVisible());
    }

    void theWebViewLoadsThePage()
    {
        skipWithoutNetwork();
        const QString target = pagePrefix + u"Help%20and%20Support"_qs;
        m_services->server().setReply(
            target, CannedReply::page("<html><body><h1>Help and Support</h1></body></html>"));
        ScreenController root;
        root.resize(390, 844);
        root.show();
        QVERIFY(presentLoadedInfoPage(root, *m_services, u"Help and Support"_qs));
        QCOMPARE(m_services->server().receivedTargets(), QStringList { target });
    }

    // In a network namespace of its own, with loopback only, the process has no default route.
    void offlineWithoutADefaultRoute()
    {
        if (qEnvironmentVariableIsSet(emptyNamespaceVariable)) {
            checkOffline();
            return;
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(emptyNamespaceVariable), u"1"_qs);
        child.setProcessEnvironment(environment);
        child.start(u"unshare"_qs,
            { u"--net"_qs, u"sh"_qs, u"-c"_qs,
                u"ip link set lo up && exec \"$0\" offlineWithoutADefaultRoute"_qs,
                QCoreApplication::applicationFilePath() });
        if (!child.waitForStarted() || !child.waitForFinished(60'000))
            QSKIP("no network namespace could be made here");
        const QString output
            = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
        if (child.exitCode() != 0 && output.contains(u"unshare:"_qs))
            QSKIP(qPrintable(u"no network namespace could be made here: "_qs + output));
        QVERIFY2(child.exitCode() == 0, qPrintable(output));
    }
};

KESTRAVE_TEST_MAIN(TestInfoPage)
#include "tst_infopage.moc"
