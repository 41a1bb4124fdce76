/*
 * Tests the history screen of checked hosts over real services and the canned check service: its
 * rows and their order, deleting one row or all of them, pull to refresh, and rechecking a tapped
 * host. Each test gets a fresh ScreenServices from init. It fills the store before or after show()
 * builds the screen, drives the screen as a user would through taps, swipes and drags, and then
 * reads both the table and the store. Cleanup drops the shown screen before the services it was
 * built over.
 */
#include <platform/ActivityIndicatorView.h>
#include <platform/AlertController.h>
#include <platform/ListTouchInput.h>
#include <tests/support/ListDrag.h>
#include <tests/support/TestMain.h>
#include <tests/ui/ScreenTestSupport.h>
#include <ui/ActivityIndicator.h>
#include <ui/CheckFlow.h>
#include <ui/CheckedHostDelegate.h>
#include <ui/CheckedHosts.h>
#include <ui/CustomCellForCheckedHosts.h>
#include <ui/Images.h>
#include <ui/LoadingOverlay.h>
#include <ui/Segues.h>

#include <QLabel>
#include <QListView>
#include <QMessageBox>

// Lets CannedReply values travel through the data-driven test columns.
Q_DECLARE_METATYPE(CannedReply)

class TestCheckedHosts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScreenServices> m_services;
    QPointer<CheckedHosts> m_screen;
    std::unique_ptr<ShownScreen> m_shown;

    SavedHostManager &manager() { return m_services->manager(); }
    QDateTime now() const { return m_services->now; }

    // Every record made here is checked and expires 60 days after the fixed clock;
    // checkedSecondsAgo only sets how long ago it was checked, which fixes the row order.
    CheckedHost addHost(const QString &name, bool monitoring, qint64 checkedSecondsAgo)
    {
        return m_services->addHost(
            name, true, monitoring, now().addDays(60), now().addSecs(-checkedSecondsAgo));
    }

    void show()
    {
        m_screen = makeCheckedHosts(m_services->services());
        m_shown = std::make_unique<ShownScreen>(m_screen);
    }

    QListView &table() { return *m_screen->tableView(); }
    int rowCount() { return table().model()->rowCount(); }

    // The row as the list draws it.
    CustomCellForCheckedHosts *cell(int row)
    {
        // Reads the cell the delegate fills for that index at the viewport's width, the same form
        // the list paints.
        return &m_screen->delegate()->filledCell(table().model()->index(row, 0), table().viewport()->width());
    }

    void removeRow(int row)
    {
        // The trailing swipe action must be opaque red and titled "Delete" before the swipe counts
        // as a delete.
        QCOMPARE(m_screen->touchInput()->trailingAction().color, QColor::fromRgbF(1, 0, 0, 1));
        QCOMPARE(swipeAwayRow(*m_screen, row), u"Delete");
    }

private Q_SLOTS:
    void init() { m_services = std::make_unique<ScreenServices>(); }

    void cleanup()
    {
        // The screen was built over these services, so it is destroyed before them.
        m_shown.reset();
        m_services.reset();
    }

    void emptyHistoryShowsTheNoticeUntilAHostIsChecked()
    {
        show();
        QCOMPARE(rowCount(), 0);
        QVERIFY(m_screen->emptyNotification()->isVisible());

        // The record is added after the screen has loaded, so the row appears only once reappear()
        // makes the screen reload.
        addHost(u"a.test"_qs, false, 10);
        m_shown->reappear();
        QCOMPARE(rowHosts(table()), QStringList { u"a.test"_qs });
        QVERIFY(!m_screen->emptyNotification()->isVisible());
    }

    void rowsAreNewestFirstWithTheMonitoringEye()
    {
        addHost(u"old.test"_qs, false, 300);
        addHost(u"watched.test"_qs, true, 20);
        addHost(u"new.test"_qs, false, 10);
        // This host is monitored but never checked, so it stays out of the history; the other
        // three are ordered by last check, 10, 20 and 300 seconds ago.
        m_services->addHost(u"monitored-only.test"_qs, false, true, now().addDays(3), now());
        show();

        QCOMPARE(rowHosts(table()), (QStringList { u"new.test"_qs, u"watched.test"_qs, u"old.test"_qs }));
        const qint64 open = imageNamed(u"ico_eye_open.png"_qs).cacheKey();
        const qint64 closed = imageNamed(u"ico_eye_close_off.png"_qs).cacheKey();
        // Icons are compared by pixmap cache key, so the cell must hold the very image imageNamed
        // gives, not just one that looks the same.
        QCOMPARE(cell(0)->monitoringStatus->image().cacheKey(), closed);
        QCOMPARE(cell(1)->monitoringStatus->image().cacheKey(), open);
        QCOMPARE(cell(2)->monitoringStatus->image().cacheKey(), closed);
    }

    void deleteKeepsOnlyMonitoredRecords_data()
    {
        QTest::addColumn<bool>("monitored");
        QTest::addRow("monitored: leaves the history, stays monitored") << true;
        QTest::addRow("not monitored: record deleted") << false;
    }

    void deleteKeepsOnlyMonitoredRecords()
    {
        QFETCH(bool, monitored);
        addHost(u"a.test"_qs, monitored, 10);
        show();

        removeRow(0);
        // The row leaves the model asynchronously, so the count is polled.
        QTRY_COMPARE(rowCount(), 0);
        QVERIFY(m_screen->emptyNotification()->isVisible());
        QCOMPARE(manager().checkedHostCount(), 0);
        // A monitored record survives the delete and stays in the monitoring list; otherwise the
        // record is gone from the store.
        QCOMPARE(manager().fetchHostsNamed(u"a.test"_qs).size(), monitored ? 1 : 0);
        QCOMPARE(manager().isHostMonitored(u"a.test"_qs), monitored);
    }

    void deleteActsOnTheRowAsTheStoreOrdersItNow()
    {
        addHost(u"b.test"_qs, false, 20);
        addHost(u"a.test"_qs, false, 10);
        show();
        // Checked again in the background: now first in the store, though the table still
        // shows the old order until it reloads.
        manager().markHostsChecked(manager().fetchHostsNamed(u"b.test"_qs));
        // Row 0 is read from the store at the time of the swipe, so b.test is deleted even though
        // the table showed a.test there.
        removeRow(0);
        QTRY_COMPARE(rowCount(), 1);
        QCOMPARE(rowHosts(table()), QStringList { u"a.test"_qs });
    }

    void removeAllAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("historyAfter");
        QTest::addRow("No") << u"No"_qs << QStringList { u"b.test"_qs, u"a.test"_qs };
        QTest::addRow("Yes") << u"Yes"_qs << QStringList {};
    }

    void removeAllAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, historyAfter);
        addHost(u"a.test"_qs, true, 20);
        addHost(u"b.test"_qs, false, 10);
        show();

        // The next alert is answered with the given title without waiting for a user.
        AlertController::setNextAnswer(answer);
        m_screen->deleteAll(nullptr);
        QTRY_COMPARE(rowHosts(table()), historyAfter);
        QCOMPARE(hostNames(manager().fetchCheckedHosts()), historyAfter);
        QTRY_COMPARE(m_screen->emptyNotification()->isVisible(), historyAfter.isEmpty());
        // The monitored host stays in the monitoring list either way.
        QCOMPARE(hostNames(manager().fetchMonitoredHosts()), QStringList { u"a.test"_qs });
        // b.test is not monitored, so "Yes" deletes its record outright, while "No" keeps it.
        QCOMPARE(manager().fetchHostsNamed(u"b.test"_qs).size(), answer == u"No" ? 1 : 0);
    }

    void pullingReloadsAndEndsAtOnceWithoutARequest()
    {
        show();
        addHost(u"a.test"_qs, false, 10);
        // Dragging twice the pull distance passes the refresh threshold; the reload shows a.test,
        // added after show(), with no request sent and no screen opened.
        dragOnViewport(table(), QPoint(200, 20), QPoint(200, 20 + 2 * ListTouchInput::refreshPullDistance));
        QCOMPARE(rowHosts(table()), QStringList { u"a.test"_qs });
        QVERIFY(m_services->server().receivedTargets().isEmpty());
        QCOMPARE(m_shown->resultsOpened(), 0);
    }

    void tapRechecksTheStoredHost_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<QString>("answerAfter");
        QTest::addColumn<int>("resultsOpened");
        // A one-field answer is stored but keeps the list on top; a two-field answer also opens
        // the result screen.
        QTest::addRow("one field: stays on the list")
            << CannedReply::answer(200, "odd-host.test") << u"odd-host.test"_qs << 0;
        QTest::addRow("two fields: result screen")
            << CannedReply::answer(200, "odd-host.test|||Test CA") << u"odd-host.test|||Test CA"_qs << 1;
    }

    void tapRechecksTheStoredHost()
    {
        QFETCH(CannedReply, reply);
        QFETCH(QString, answerAfter);
        QFETCH(int, resultsOpened);
        const QString host = u"odd-host.test"_qs;
        addHost(host, false, 10);
        m_services->server().setReply(m_services->checkTarget(host), reply);
        show();

        tapRow(table(), 0);
        // The overlay appears at once on the tap, before the reply arrives, and hides when the
        // check ends.
        QVERIFY(m_screen->loadingOverlay().isShown());
        QCOMPARE(m_screen->loadingOverlay().activityIndicatorView()->title(), u"Checking SSL...");
        QTRY_VERIFY(!m_screen->loadingOverlay().isShown());
        QCOMPARE(m_services->server().receivedTargets(), QStringList { m_services->checkTarget(host) });
        QCOMPARE(m_services->state().currentAnswer, answerAfter);
        QTRY_COMPARE(m_shown->resultsOpened(), resultsOpened);
        // The list stays on top only when no result screen was pushed.
        QCOMPARE(m_shown->navigation().topViewController() == m_screen, resultsOpened == 0);
    }

    void aRecheckWithoutAnAnswerSaysWhyInAnAlert_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<QString>("message");
        // A dropped connection and a 500 status each get their own message under the same title.
        QTest::addRow("dropped") << CannedReply::drop() << QString(serviceUnreachableMessage);
        QTest::addRow("status 500") << CannedReply::answer(500, "a.test|||Test CA")
                                    << QString(serviceUnusableAnswerMessage);
    }

    void aRecheckWithoutAnAnswerSaysWhyInAnAlert()
    {
        QFETCH(CannedReply, reply);
        QFETCH(QString, message);
        addHost(u"a.test"_qs, false, 10);
        m_services->server().setDefaultReply(reply);
        // Set so the test can show that a failed recheck leaves the earlier answer untouched.
        m_services->state().currentAnswer = u"earlier"_qs;
        show();
        AlertController::setNextAnswer(okTitle);

        tapRow(table(), 0);
        QVERIFY(m_screen->loadingOverlay().isShown());
        QTRY_VERIFY(!m_screen->loadingOverlay().isShown());
        QTRY_COMPARE(
            AlertController::lastAnsweredWithoutAsking(), std::pair(QString(recheckFailedTitle), message));
        QCOMPARE(m_services->state().currentAnswer, u"earlier");
        QCOMPARE(m_shown->resultsOpened(), 0);
    }

    void tappingTheBackdropCancelsWithoutAnAlert()
    {
        addHost(u"a.test"_qs, false, 10);
        // The server never replies, so the check can end only by being cancelled.
        m_services->server().setDefaultReply(CannedReply::hang());
        show();

        tapRow(table(), 0);
        // Waits until the request has reached the server before cancelling.
        QTRY_COMPARE(m_services->server().receivedTargets().size(), 1);
        QTest::mouseClick(m_screen->loadingOverlay().backgroundLabel(), Qt::LeftButton);
        QVERIFY(!m_screen->loadingOverlay().isShown());
        // The cancelled task still reaches Completed, the point at which an alert could be raised.
        QTRY_COMPARE(m_services->state().currentTask->state(), DataTask::State::Completed);
        // Gives any late alert a moment to appear before checking that none did.
        QTest::qWait(50);
        QVERIFY(!m_shown->navigation().findChild<QMessageBox *>());
        QCOMPARE(m_shown->resultsOpened(), 0);
    }
};

KESTRAVE_TEST_MAIN(TestCheckedHosts)
#include "tst_checkedhosts.moc"
