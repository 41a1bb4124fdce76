/*
 * Tests of the list of monitored hosts: which hosts appear and in what order, what each row shows,
 * and how the badge's number and colours follow the days left. Also tested: what removing a row
 * keeps, and how a refresh or a tap on a row rechecks a host through the local test server. Each
 * test gets fresh services from init, adds hosts to their store and then calls show() to build and
 * display the screen. Rows are read through the delegate's filledCell, as the list would draw
 * them. cleanup drops the shown screen before the services it was built from.
 */
#include <core/OrphanFunctions.h>
#include <platform/AlertController.h>
#include <platform/ListTouchInput.h>
#include <platform/View.h>
#include <tests/support/ListDrag.h>
#include <tests/support/TestMain.h>
#include <tests/ui/ScreenTestSupport.h>
#include <ui/CheckFlow.h>
#include <ui/CustomCellForMonitoringHosts.h>
#include <ui/LoadingOverlay.h>
#include <ui/MonitoredHostDelegate.h>
#include <ui/MonitoringHosts.h>
#include <ui/Segues.h>
#include <ui/Theme.h>

#include <QLabel>
#include <QListView>
#include <QSignalSpy>

// Registered so CannedReply can be a data column read with QFETCH.
Q_DECLARE_METATYPE(CannedReply)

namespace {

// Seconds in an hour and in a day, used for expiry offsets.
constexpr qint64 hour = 3600;
constexpr qint64 day = 86400;

} // namespace

class TestMonitoringHosts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScreenServices> m_services;
    QPointer<MonitoringHosts> m_screen;
    // cleanup resets this before m_services, because the screen was built from those services.
    std::unique_ptr<ShownScreen> m_shown;

    SavedHostManager &manager() { return m_services->manager(); }
    QDateTime now() const { return m_services->now; }

    // Every host added here is monitored and was checked five minutes before now; it is in the
    // history only when asked. The expiry is an offset from now, so a negative value means the
    // certificate has already expired.
    CheckedHost addHost(const QString &name, qint64 expiresInSeconds, bool inHistory = false)
    {
        return m_services->addHost(
            name, inHistory, true, now().addSecs(expiresInSeconds), now().addSecs(-5 * 60));
    }

    void show()
    {
        m_screen = makeMonitoringHosts(m_services->services());
        m_shown = std::make_unique<ShownScreen>(m_screen);
    }

    QListView &table() { return *m_screen->tableView(); }
    int rowCount() { return table().model()->rowCount(); }

    // The row as the list draws it.
    CustomCellForMonitoringHosts *cell(int row)
    {
        // Fills the delegate's cell for that row at the viewport's width.
        return &m_screen->delegate()->filledCell(table().model()->index(row, 0), table().viewport()->width());
    }

    void removeRow(int row)
    {
        // The toolkit's standard red of a destructive action.
        QCOMPARE(m_screen->touchInput()->trailingAction().color, QColor::fromRgbF(1.0f, 0.23f, 0.19f));
        // swipeAwayRow gives back the title of the action it triggered, which must be Remove.
        QCOMPARE(swipeAwayRow(*m_screen, row), u"Remove");
    }

private Q_SLOTS:
    void init() { m_services = std::make_unique<ScreenServices>(); }

    void cleanup()
    {
        m_shown.reset();
        m_services.reset();
    }

    void emptyListShowsTheNoticeUntilAHostIsMonitored()
    {
        // A host kept only in the history is not monitored, so the list starts empty; after a
        // monitored host is added, reappear makes the screen read the store again.
        m_services->addHost(u"history-only.test"_qs, true, false, now().addDays(30), now());
        show();
        QCOMPARE(rowCount(), 0);
        QVERIFY(m_screen->emptyNotification()->isVisible());

        addHost(u"a.test"_qs, 30 * day);
        m_shown->reappear();
        QCOMPARE(rowCount(), 1);
        QVERIFY(!m_screen->emptyNotification()->isVisible());
    }

    // Added in mixed order on purpose: the rows must come out sorted by expiry, with the host
    // expired two days ago first.
    void rowsAreSoonestExpiryFirstWithTheirTexts()
    {
        addHost(u"later.test"_qs, 40 * day);
        addHost(u"expired.test"_qs, -2 * day);
        addHost(u"soon.test"_qs, 3 * day);
        show();

        QCOMPARE(rowCount(), 3);
        QCOMPARE(cell(0)->host->text(), u"expired.test");
        QCOMPARE(cell(1)->host->text(), u"soon.test");
        QCOMPARE(cell(2)->host->text(), u"later.test");

        const CheckedHost stored = manager().fetchHostsNamed(u"later.test"_qs).value(0);
        QCOMPARE(cell(2)->issuerName->text(), u"Test CA later.test");
        // Two spaces after "Issued:" give it nine characters, the same as "Expires: ", so the two
        // dates line up.
        QCOMPARE(cell(2)->issuedOn->text(), u"Issued:  "_qs + dateToString(*stored.issuedOn()));
        QCOMPARE(cell(2)->expiresOn->text(), u"Expires: "_qs + dateToString(*stored.expiresOn()));
        // Five minutes, because addHost records every check five minutes before now.
        QCOMPARE(cell(2)->checkedTime->text(), u"5 minutes ago");
    }

    // The badge shows whole days left, rounded down: 12 hours gives 0, and 6 days 23 hours gives
    // 6, both in the soon colour. Exactly 7 days gives 7 in the safe colour, so the colour changes
    // at 7 days. One second past expiry shows EXPIRED in red with the caption hidden (alpha 0).
    // 999 days 5 hours shows 999, and 1000 days or more shows 999+.
    void badgeShowsDaysLeftInTheStatusColour_data()
    {
        QTest::addColumn<qint64>("expiresIn");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<qreal>("captionAlpha");
        const QColor expired = Theme::expiredColor();
        const QColor soon = Theme::expiringSoonColor();
        const QColor safe = Theme::safeColor();
        QTest::addRow("one second past") << -1LL << u"EXPIRED"_qs << expired << 0.0;
        QTest::addRow("12 hours ahead") << 12 * hour << u"0"_qs << soon << 1.0;
        QTest::addRow("6 days 23 hours") << 6 * day + 23 * hour << u"6"_qs << soon << 1.0;
        QTest::addRow("exactly 7 days") << 7 * day << u"7"_qs << safe << 1.0;
        QTest::addRow("999 days and hours") << 999 * day + 5 * hour << u"999"_qs << safe << 1.0;
        QTest::addRow("1000 days") << 1000 * day << u"999+"_qs << safe << 1.0;
        QTest::addRow("4000 days") << 4000 * day << u"999+"_qs << safe << 1.0;
    }

    void badgeShowsDaysLeftInTheStatusColour()
    {
        QFETCH(qint64, expiresIn);
        QFETCH(QString, badge);
        QFETCH(QColor, colour);
        QFETCH(qreal, captionAlpha);
        addHost(u"a.test"_qs, expiresIn);
        show();

        CustomCellForMonitoringHosts *row = cell(0);
        QCOMPARE(row->daysToExpiry->text(), badge);
        QCOMPARE(backgroundColor(row->daysToExpiry), colour);
        QCOMPARE(textColor(row->host), colour);
        QCOMPARE(textColor(row->daysToExpiryLabel), colour);
        QCOMPARE(alpha(row->daysToExpiryLabel), captionAlpha);
    }

    // The only row first shows an expired host; after it is removed and a safe host added, its
    // badge, colour and caption alpha must all come from the new host, with none of the expired
    // state left.
    void aReusedCellTakesTheColoursOfItsNewRow()
    {
        addHost(u"expired.test"_qs, -day);
        show();
        manager().removeMonitoredHost(0);
        addHost(u"safe.test"_qs, 30 * day);
        m_shown->reappear();
        QCOMPARE(cell(0)->daysToExpiry->text(), u"30");
        QCOMPARE(backgroundColor(cell(0)->daysToExpiry), Theme::safeColor());
        QCOMPARE(alpha(cell(0)->daysToExpiryLabel), 1.0);
    }

    // Showing the screen resets the application icon badge to 0.
    void showingTheScreenClearsTheBadge()
    {
        m_services->services().notificationCenter.setApplicationIconBadgeNumber(3);
        show();
        QCOMPARE(m_services->services().notificationCenter.applicationIconBadgeNumber(), 0);
    }

    void removeKeepsHostsThatAreInTheHistory_data()
    {
        QTest::addColumn<bool>("inHistory");
        QTest::addRow("in the history: stays there") << true;
        QTest::addRow("only monitored: record deleted") << false;
    }

    void removeKeepsHostsThatAreInTheHistory()
    {
        QFETCH(bool, inHistory);
        addHost(u"a.test"_qs, 30 * day, inHistory);
        show();

        // Removal may finish later, so QTRY_COMPARE waits for the rows to go. The host then stops
        // being monitored; it keeps its history record if it had one, and otherwise its record is
        // deleted.
        removeRow(0);
        QTRY_COMPARE(rowCount(), 0);
        QVERIFY(m_screen->emptyNotification()->isVisible());
        QCOMPARE(manager().monitoredHostCount(), 0);
        QCOMPARE(hostNames(manager().fetchCheckedHosts()),
            inHistory ? QStringList { u"a.test"_qs } : QStringList());
        QCOMPARE(manager().fetchHostsNamed(u"a.test"_qs).size(), inHistory ? 1 : 0);
    }

    void refreshStartsTheRecheckWithoutWaitingForIt_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::addRow("pull") << false;
        QTest::addRow("refresh button") << true;
    }

    // The rows read the store whenever they are drawn, so the answers show as they come.
    void refreshStartsTheRecheckWithoutWaitingForIt()
    {
        QFETCH(bool, byButton);
        addHost(u"a.test"_qs, 30 * day);
        const QString newExpiry = serviceDate(now().addDays(400));
        // The reply is for the automatic-recheck target only. It names Renewed CA as the issuer
        // and an expiry 400 days ahead, which the row must show once the answer is handled.
        m_services->server().setReply(m_services->checkTarget(u"a.test"_qs, CheckKind::AutomaticRecheck),
            CannedReply::answer(200,
                u"a.test|||Renewed CA|||%1|||%2|||400|||1|||1|||1"_qs.arg(serviceDate(now()), newExpiry)
                    .toUtf8()));
        show();
        QSignalSpy answered(&m_services->services().savedHostRecheck, &SavedHostRecheck::answerHandled);

        if (byButton)
            m_screen->refreshAll(nullptr);
        else
            dragOnViewport(
                table(), QPoint(200, 20), QPoint(200, 20 + 2 * ListTouchInput::refreshPullDistance));
        QCOMPARE(cell(0)->issuerName->text(), u"Test CA a.test"); // not waited for

        // Waits up to 10 seconds for the answer to be handled, after which the same row shows the
        // new issuer and 400 days.
        QVERIFY(answered.wait(10'000));
        QCOMPARE(cell(0)->issuerName->text(), u"Renewed CA");
        QCOMPARE(cell(0)->daysToExpiry->text(), u"400");
    }

    void tapRechecksTheHost_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("resultsOpened");
        // An answer with only the host field opens no result screen; one that also has an issuer
        // opens exactly one. In both cases the raw answer is stored as the current answer.
        QTest::addRow("one field") << QByteArray("a.test") << 0;
        QTest::addRow("two fields") << QByteArray("a.test|||Test CA") << 1;
    }

    void tapRechecksTheHost()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, resultsOpened);
        addHost(u"a.test"_qs, 30 * day);
        m_services->server().setReply(
            m_services->checkTarget(u"a.test"_qs), CannedReply::answer(200, answer));
        show();

        tapRow(table(), 0);
        // The overlay is up as soon as the tap starts the check, and it goes once the answer
        // arrives.
        QVERIFY(m_screen->loadingOverlay().isShown());
        QTRY_VERIFY(!m_screen->loadingOverlay().isShown());
        QCOMPARE(m_services->state().currentAnswer, QString::fromUtf8(answer));
        QTRY_COMPARE(m_shown->resultsOpened(), resultsOpened);
        // A recheck neither adds nor removes rows.
        QCOMPARE(rowCount(), 1);
    }

    void aRecheckWithoutAnAnswerSaysWhyInAnAlert_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<QString>("message");
        // A dropped connection gives the unreachable message; status 500 gives the unusable-answer
        // message even with a body that looks valid.
        QTest::addRow("dropped") << CannedReply::drop() << QString(serviceUnreachableMessage);
        QTest::addRow("status 500") << CannedReply::answer(500, "a.test|||Test CA")
                                    << QString(serviceUnusableAnswerMessage);
    }

    void aRecheckWithoutAnAnswerSaysWhyInAnAlert()
    {
        QFETCH(CannedReply, reply);
        QFETCH(QString, message);
        addHost(u"a.test"_qs, 30 * day);
        m_services->server().setDefaultReply(reply);
        show();
        // Presets the alert's answer, so it is answered without waiting for a person;
        // lastAnsweredWithoutAsking then reports its title and message.
        AlertController::setNextAnswer(okTitle);

        tapRow(table(), 0);
        QVERIFY(m_screen->loadingOverlay().isShown());
        QTRY_VERIFY(!m_screen->loadingOverlay().isShown());
        QTRY_COMPARE(
            AlertController::lastAnsweredWithoutAsking(), std::pair(QString(recheckFailedTitle), message));
        // A failed recheck opens no result screen.
        QCOMPARE(m_shown->resultsOpened(), 0);
    }
};

KESTRAVE_TEST_MAIN(TestMonitoringHosts)
#include "tst_monitoringhosts.moc"
