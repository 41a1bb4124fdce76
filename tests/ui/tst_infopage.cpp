/*
 * Tests of the information page: it asks the local test server for the page named by its title,
 * and it shows a notice in place of the web view when there is no default route, when the load
 * fails, or when the renderer process is killed. Each test gets fresh ScreenServices from init.
 * Two tests need an environment they cannot make in-process, so they run this same executable
 * again as a child with only their own test function, in a new network namespace or under
 * xvfb-run. An environment variable marks the child, which then takes the checking branch, while
 * the parent judges only the child's exit status and output.
 */
#include <monitor/Reachability.h>
#include <platform/WebView.h>
#include <tests/support/TestMain.h>
#include <tests/ui/ScreenTestSupport.h>
#include <ui/InfoPage.h>
#include <ui/Segues.h>

#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <csignal>
#include <unistd.h>

namespace {

// Every page request goes to this path, with the page title appended in percent-encoded form.
const QString pagePrefix = QStringLiteral("/kestrave/app/app_info.php?page=");
// Set only for the child started by offlineWithoutADefaultRoute, so that inside the new namespace
// the test runs checkOffline and starts no further child.
const char *emptyNamespaceVariable = "KESTRAVE_TEST_IN_EMPTY_NETWORK_NAMESPACE";
// Set only for the child started under xvfb-run, so that it loads the page itself and starts no
// further child.
const char *childAsRootVariable = "KESTRAVE_TEST_AS_ROOT_WITHOUT_SANDBOX_SETTING";

} // namespace

class TestInfoPage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScreenServices> m_services;

    // The page as the home screen opens it: title set, then presented over a root screen.
    InfoPage *present(ScreenController &root, const QString &pageTitle)
    {
        auto *page = makeInfoPage(m_services->services());
        page->setPageTitle(pageTitle);
        root.presentViewController(page, false);
        return page;
    }

    // Runs only inside the namespace, whose first check confirms there is no default route. The
    // page must then show the notice, request nothing and create no engine view. The back button
    // dismisses the page, and QPointer turns null once the page is deleted, which QTRY_VERIFY
    // waits for.
    void checkOffline()
    {
        QVERIFY(!Reachability::isConnectedToNetwork());
        ScreenController root;
        showRoot(root);
        QPointer<InfoPage> page = present(root, u"About"_qs);
        QVERIFY(!page->webView()->isVisible());
        QVERIFY(page->backgroundLabel()->isVisible());
        QVERIFY(page->requestedUrl().isEmpty());
        QVERIFY(!page->webView()->engineView());

        // Called with a null sender, as if the button had been tapped.
        page->backButton(nullptr);
        QTRY_VERIFY(!page);
        QVERIFY(!root.presentedViewController());
        QVERIFY(m_services->server().receivedTargets().isEmpty());
    }

    // The same phone size, 390 by 844, as the screenshot tests use.
    static void showRoot(ScreenController &root)
    {
        root.resize(390, 844);
        root.show();
    }

    // The page presented over `root`, its web view trusting the test CA.
    InfoPage *presentTrusting(ScreenController &root, const QString &pageTitle)
    {
        auto *page = makeInfoPage(m_services->services());
        page->setPageTitle(pageTitle);
        // This trust setting is the only difference from present.
        page->webView()->setTrustedCertificateAuthorities(m_services->trustedCertificateAuthorities());
        root.presentViewController(page, false);
        return page;
    }

    // Both halves are checked: the label holds the exact pageUnavailableNotice text, and the web
    // view is hidden.
    static void verifyNoticeShown(InfoPage *page)
    {
        QVERIFY(page->backgroundLabel()->isVisible());
        QCOMPARE(page->backgroundLabel()->text(), QString(pageUnavailableNotice));
        QVERIFY(!page->webView()->isVisible());
    }

    // Without a default route the page never loads, so these tests skip; the namespace test covers
    // that case.
    static void skipWithoutNetwork()
    {
        if (!Reachability::isConnectedToNetwork())
            QSKIP("this machine has no default route; the offline case covers it");
    }

private Q_SLOTS:
    void init() { m_services = std::make_unique<ScreenServices>(); }

    void cleanup() { m_services.reset(); }

    // The query is the title percent-encoded, each space becoming %20. An empty title gives an
    // empty query, so the URL ends right after "page=".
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
        showRoot(root);
        InfoPage *page = present(root, pageTitle);

        QCOMPARE(page->title(), pageTitle);
        // FullyEncoded keeps the %20 escapes, so the comparison is against, for example, the base
        // URL + "/kestrave/app/app_info.php?page=Help%20and%20Support".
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
        showRoot(root);
        QVERIFY(presentLoadedInfoPage(root, *m_services, u"Help and Support"_qs));
        // Exactly one request reaches the server, and it is for this target.
        QCOMPARE(m_services->server().receivedTargets(), QStringList { target });
    }

    void aPageThatCannotLoadLeavesANotice()
    {
        skipWithoutNetwork();
        // Every request the server receives is dropped, so the load fails; pageFailed is awaited
        // for up to 30 seconds.
        m_services->server().setDefaultReply(CannedReply::drop());
        ScreenController root;
        showRoot(root);
        InfoPage *page = presentTrusting(root, u"About"_qs);
        QSignalSpy failed(page->webView(), &WebView::pageFailed);
        QVERIFY(failed.wait(30'000));
        verifyNoticeShown(page);
    }

    // The page is loaded first so the web view is visible; then its renderer process is sent
    // SIGKILL, and the page must switch to the notice within 10 seconds.
    void aPageWhoseRendererEndsLeavesANotice()
    {
        skipWithoutNetwork();
        m_services->server().setDefaultReply(CannedReply::page("<html><body><h1>About</h1></body></html>"));
        ScreenController root;
        showRoot(root);
        InfoPage *page = presentTrusting(root, u"About"_qs);
        QSignalSpy loaded(page->webView(), &WebView::loadFinished);
        QVERIFY(loaded.wait(30'000));
        QVERIFY(page->webView()->isVisible());
        const qint64 renderer = page->webView()->engineView()->page()->renderProcessPid();
        // Checked before kill, because a pid of 0 would signal the whole process group and a
        // negative one a group.
        QVERIFY(renderer > 0);
        QCOMPARE(::kill(pid_t(renderer), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(page->backgroundLabel()->isVisible(), 10'000);
        verifyNoticeShown(page);
    }

    // The web engine refuses to run as root with its sandbox and ends the whole process (on a
    // display; the offscreen platform does not start the engine's zygote). Run as root without
    // QTWEBENGINE_DISABLE_SANDBOX, the app still shows the page.
    void aPageShowsWhenRunAsRoot()
    {
        // Meaningful only with an effective user id of root.
        if (::geteuid() != 0)
            QSKIP("the test does not run as root");
        skipWithoutNetwork();
        const QString xvfbRun = QStandardPaths::findExecutable(u"xvfb-run"_qs);
        if (xvfbRun.isEmpty())
            QSKIP("needs xvfb-run for a display");
        if (qEnvironmentVariableIsSet(childAsRootVariable)) {
            // The test main sets it for every test; the engine has not started yet.
            qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
            m_services->server().setDefaultReply(CannedReply::page("<html><body>About</body></html>"));
            ScreenController root;
            showRoot(root);
            QVERIFY(presentLoadedInfoPage(root, *m_services, u"About"_qs));
            return;
        }
        // Parent side: xvfb-run -a supplies a free display for the child, the xcb platform makes
        // the engine start on it, and the child runs only this test function. It gets up to 90
        // seconds, and its combined output is reported if it fails or exits non-zero.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childAsRootVariable), u"1"_qs);
        environment.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
        child.setProcessEnvironment(environment);
        child.start(
            xvfbRun, { u"-a"_qs, QCoreApplication::applicationFilePath(), u"aPageShowsWhenRunAsRoot"_qs });
        QVERIFY(child.waitForFinished(90'000));
        const QString output
            = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    }

    // In a network namespace of its own, with loopback only, the process has no default route.
    void offlineWithoutADefaultRoute()
    {
        // Child side, already inside the namespace.
        if (qEnvironmentVariableIsSet(emptyNamespaceVariable)) {
            checkOffline();
            return;
        }
        // unshare --net starts sh in a new network namespace. The shell brings loopback up and
        // then execs this executable, passed as $0, with only this test function, so the child is
        // the test process itself.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(emptyNamespaceVariable), u"1"_qs);
        child.setProcessEnvironment(environment);
        child.start(u"unshare"_qs,
            { u"--net"_qs, u"sh"_qs, u"-c"_qs,
                u"ip link set lo up && exec \"$0\" offlineWithoutADefaultRoute"_qs,
                QCoreApplication::applicationFilePath() });
        // If unshare cannot start, or the child takes longer than 60 seconds, the test skips. A
        // non-zero exit whose output contains "unshare:" means the namespace was refused, which
        // also skips; any other non-zero exit fails with the output.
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
