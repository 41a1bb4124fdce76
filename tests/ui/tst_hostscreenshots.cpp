// Pictures of the history, the monitoring list and the information page in the app's look,
// for the README. Each also checks that its screen shows what the picture is meant to show.

#include <platform/NavigationController.h>
#include <platform/WebView.h>
#include <tests/support/TestMain.h>
#include <tests/ui/ScreenTestSupport.h>
#include <ui/CheckedHosts.h>
#include <ui/HostListRoles.h>
#include <ui/InfoPage.h>
#include <ui/MonitoringHosts.h>
#include <ui/Segues.h>
#include <ui/Theme.h>

#include <QDir>
#include <QListView>
#include <QSignalSpy>

namespace {

// Seconds in one day, so the offsets given to addSecs read as whole days; 3 * day is 259200
// seconds, and 4 * day + 3600 is four days and an hour.
constexpr qint64 day = 86400;

// The reply served to the information page's request in infoPage, so the picture shows this
// heading, text and style and not whatever else the server would answer.
const QByteArray helpPage = R"(<!doctype html><html><head><meta name="viewport" content="width=device-width">
<style>body{font-family:Inter,sans-serif;margin:24px;color:#1c1c1e}h1{font-size:26px}
p{line-height:1.5;color:#3a3a3c}</style></head><body><h1>Help and Support</h1>
<p>Type a host name on the home screen and tap Check to see the state of its certificate.</p>
<p>Start monitoring a host on its result to be reminded two days before its certificate
expires.</p></body></html>)";

} // namespace

class TestHostScreenshots : public QObject
{
    Q_OBJECT

private:
    // Made fresh by init and dropped by cleanup, so hosts added for one picture never appear in
    // another.
    std::unique_ptr<ScreenServices> m_services;

    // Every expiry and check time below is an offset from this value held by the services, so the
    // ages and day counts drawn in the pictures follow from the offsets alone.
    QDateTime now() const { return m_services->now; }

    // The directory is made on every save, so each picture can be written when its test runs alone
    // or in any order; QVERIFY fails the test if the grab cannot be written.
    void save(QWidget &window, const QString &name)
    {
        QDir().mkpath(QStringLiteral(KESTRAVE_SCREENSHOT_DIR));
        QVERIFY(window.grab().save(QStringLiteral(KESTRAVE_SCREENSHOT_DIR "/") + name));
    }

private Q_SLOTS:
    // Applied once for the whole run, so every picture is drawn in the app's look.
    void initTestCase() { Theme::apply(*qApp); }

    void init() { m_services = std::make_unique<ScreenServices>(); }

    void cleanup() { m_services.reset(); }

    void emptyHistory()
    {
        auto *screen = makeCheckedHosts(m_services->services());
        ShownScreen shown(screen);
        QCOMPARE(screen->tableView()->model()->rowCount(), 0);
        save(shown.navigation(), u"history-empty.png"_qs);
    }

    void filledHistory()
    {
        const QStringList hosts { u"mail.example.net"_qs, u"shop.example.org"_qs, u"www.example.com"_qs,
            u"intranet.example.test"_qs, u"status.example.io"_qs, u"api.example.dev"_qs };
        // Every host is in the history; those with i % 3 == 1 (indices 1 and 4) are also
        // monitored; all expire in 40 days and were checked 10, 20, up to 60 minutes ago, so each
        // row shows a different age.
        for (qsizetype i = 0; i < hosts.size(); ++i)
            m_services->addHost(
                hosts.at(i), true, i % 3 == 1, now().addDays(40), now().addSecs(-600 * (i + 1)));
        auto *screen = makeCheckedHosts(m_services->services());
        ShownScreen shown(screen);
        QCOMPARE(screen->tableView()->model()->rowCount(), hosts.size());
        save(shown.navigation(), u"history.png"_qs);
    }

    void monitoringListInAllColours()
    {
        // One host for each badge state: expired three days ago, about four days left, 58 days
        // left, and 1200 days left; the last is monitored only and kept out of the history.
        m_services->addHost(
            u"old-shop.example.org"_qs, true, true, now().addSecs(-3 * day), now().addSecs(-120));
        m_services->addHost(
            u"mail.example.net"_qs, true, true, now().addSecs(4 * day + 3600), now().addSecs(-3600));
        m_services->addHost(
            u"www.example.com"_qs, true, true, now().addSecs(58 * day), now().addSecs(-2 * day));
        m_services->addHost(
            u"api.example.dev"_qs, false, true, now().addSecs(1200 * day), now().addSecs(-9 * day));
        // Down for three hours: its row says so in red, its stored values greyed beneath.
        QVERIFY(!m_services->manager()
                     .latestChecks()
                     .keep({ { u"www.example.com"_qs, now().addSecs(-3 * 3600),
                         u"Connection refused by the host."_qs } })
                     .error);
        auto *screen = makeMonitoringHosts(m_services->services());
        ShownScreen shown(screen);
        QCOMPARE(screen->tableView()->model()->rowCount(), 4);
        const QModelIndex down = screen->tableView()->model()->index(2, 0);
        QCOMPARE(down.data(HostListRole::NoAnswerSince).toString(), u"No answer since 3 hours ago"_qs);
        QCOMPARE(down.data(HostListRole::NoAnswerReason).toString(), u"Connection refused by the host."_qs);
        save(shown.navigation(), u"monitoring.png"_qs);
    }

    void infoPage()
    {
        // The path and percent-encoded query the page asks for when its title is "Help and
        // Support"; the reply is set before the page is presented, so its first load already gets
        // it.
        const QString target = u"/kestrave/app/app_info.php?page=Help%20and%20Support"_qs;
        m_services->server().setReply(target, CannedReply::page(helpPage));
        // A phone-sized root screen, 390 by 844, over which the page is presented and whose window
        // is grabbed.
        ScreenController root;
        root.resize(390, 844);
        root.show();
        QVERIFY(presentLoadedInfoPage(root, *m_services, u"Help and Support"_qs));
        QTest::qWait(500); // the engine paints a frame after it reports the load
        save(*root.window(), u"info-page.png"_qs);
    }
};

KESTRAVE_TEST_MAIN(TestHostScreenshots)
#include "tst_hostscreenshots.moc"
