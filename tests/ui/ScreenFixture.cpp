/*
 * Builds the app's real services and window for screen tests. The constructor deletes the store
 * files, then configures AppServices to trust only the fixture's CA and to use the canned HTTPS
 * server unless another URL is given. show() then builds the home screen inside a navigation
 * controller. The host helpers write through the saved-host manager, while settle,
 * clickThroughWindow and screenshot drive and record the shown window.
 */
#include <tests/ui/ScreenFixture.h>

#include <core/ServiceRequests.h>
#include <platform/Animation.h>
#include <store/HostDataModel.h>
#include <store/HostStore.h>
#include <ui/ScreenGlobals.h>
#include <ui/Segues.h>
#include <ui/Theme.h>
#include <ui/ViewController.h>
#include <ui/WindowSize.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {

void removeStoreFiles(const QString &path)
{
    for (const QString &suffix : { u""_qs, u"-wal"_qs, u"-shm"_qs })
        QFile::remove(path + suffix);
}

} // namespace

ScreenFixture::ScreenFixture(const QString &checkServiceBaseUrl)
    : m_server(std::make_unique<CannedHttpsServer>(m_pki))
{
    // Each fixture starts with no store file and none of its -wal or -shm files.
    removeStoreFiles(storeFilePath(HostData::containerName));
    checkNewRequested = false;
    Theme::apply(*qApp);
    AppServices::Options options;
    options.trustedCas = { m_pki.ca().certificate };
    // An empty argument falls back to the canned server's own base URL.
    options.checkServiceBaseUrl = checkServiceBaseUrl.isEmpty() ? m_server->baseUrl() : checkServiceBaseUrl;
    m_services = std::make_unique<AppServices>(options);
}

void ScreenFixture::show(int height)
{
    m_home = makeHomeScreen(*m_services);
    m_window = std::make_unique<NavigationController>(m_home);
    m_window->resize(windowWidth, height);
    m_window->show();
    m_window->activateWindow();
    // On failure QVERIFY returns from show() only, leaving the window shown but not active.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

ScreenFixture::~ScreenFixture()
{
    // The window and its screens are destroyed before the services are told the app is
    // terminating.
    m_window.reset();
    m_services->appDelegate.applicationWillTerminate();
}

QString ScreenFixture::checkTarget(const QString &host, CheckKind kind)
{
    // Builds the URL against a placeholder origin, then strips the scheme and authority, leaving
    // only the encoded path and query.
    return checkRequestUrl(host, kind, u"https://localhost"_qs)
        .toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded);
}

void ScreenFixture::addCheckedHost(const QString &host, qint64 secondsAgo)
{
    // The expiry string is fixed; only the check time varies, set secondsAgo back from now.
    hosts().saveCheck(host, u"2030-01-01 00:00:00Z"_qs, QDateTime::currentDateTimeUtc().addSecs(-secondsAgo),
        true, true, false);
}

void ScreenFixture::addMonitoredHost(const QString &host, qint64 seconds)
{
    hosts().saveCheck(host, u"2030-01-01 00:00:00Z"_qs, QDateTime::currentDateTimeUtc(), true, false, true);
    // The saved record is fetched back so its expiry can be set from the current time, then saved
    // again.
    CheckedHost record = hosts().fetchHostsNamed(host).value(0);
    record.setExpiresOn(QDateTime::currentDateTimeUtc().addSecs(seconds));
    hosts().saveChanges();
}

void ScreenFixture::settle()
{
    // Processes events and polls until no animation is running, failing after QTRY_COMPARE's
    // default timeout.
    QTRY_COMPARE(animationsInFlight(), 0);
}

void ScreenFixture::clickThroughWindow(QWidget *view)
{
    QWidget *window = view->window();
    // The view's centre is mapped into window coordinates and clicked on the window handle, so Qt
    // delivers the click to whichever widget lies on top there.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, view->mapTo(window, view->rect().center()));
}

void ScreenFixture::screenshot(const QString &name)
{
    settle();
    // The folder comes from a compile definition, so it is fixed when the tests are built.
    const QString folder = QStringLiteral(KESTRAVE_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QPixmap picture = m_window->grab();
    QVERIFY(picture.save(folder + u"/"_qs + name + u".png"_qs));
}
