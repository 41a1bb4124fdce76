/*
 * Exercises the pull-to-refresh control attached to a table view by dragging the viewport,
 * pressing F5, or calling the control directly. Each test gets a fresh 30-row table in init, with
 * a new control handed to it. A refresh is seen through the control's valueChanged signal and
 * isRefreshing. The viewport's y offset shows whether the spinner is in view: the tests expect it
 * at indicatorHeight while a refresh is shown and back at 0 otherwise.
 */
#include "RefreshControl.h"
#include "TableFixture.h"
#include "TestMain.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>

class TestRefreshControl : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TableView> m_table;
    std::unique_ptr<ListDataSource> m_source;
    // Never deleted by the test: it is only handed to the table in init, and cleanup resets just
    // the table and the source.
    RefreshControl *m_control = nullptr;

    // Drags straight down from 20 points below the viewport's top, so a distance of 3 *
    // indicatorHeight ends at y = 20 + 3 * indicatorHeight; x = 200 stays inside the 390-wide
    // table.
    void pullDown(int distance) { dragOnViewport(*m_table, QPoint(200, 20), QPoint(200, 20 + distance)); }

private Q_SLOTS:
    void init()
    {
        m_table = std::make_unique<TableView>();
        m_table->resize(390, 500);
        m_source = std::make_unique<ListDataSource>();
        m_source->rows = numberedRows(30);
        installTextCells(*m_table, *m_source);
        m_control = new RefreshControl;
        m_table->setRefreshControl(m_control);
        m_table->show();
        // The tests compare viewport geometry, so they wait until the window is really exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_table.get()));
    }

    void cleanup()
    {
        // The table goes first, while the source it was filled from still exists.
        m_table.reset();
        m_source.reset();
    }

    void pullPastTheControlRefreshes()
    {
        QSignalSpy refreshes(m_control, &RefreshControl::valueChanged);
        // Three indicator heights is past the trigger; shortPullOnlySpringsBack shows that one
        // height is not.
        pullDown(3 * RefreshControl::indicatorHeight);
        QCOMPARE(refreshes.size(), 1);
        QVERIFY(m_control->isRefreshing());
        // The drag must not also count as a tap on a row.
        QVERIFY(m_source->selectedRows.isEmpty());
        // The spinner stays in view until the owner ends the refresh.
        QTRY_COMPARE(m_table->viewport()->y(), RefreshControl::indicatorHeight);
        // Ending lets the viewport slide back to 0, with the list left at its top.
        m_control->endRefreshing();
        QTRY_COMPARE(m_table->viewport()->y(), 0);
        QCOMPARE(m_table->verticalScrollBar()->value(), 0);
    }

    void refreshEndedAtOnceLeavesNothingShown()
    {
        // Ending inside the valueChanged handler means the refresh is over before pullDown
        // returns, so nothing should stay on screen.
        connect(m_control, &RefreshControl::valueChanged, m_control, [this] {
            m_table->reloadData();
            m_control->endRefreshing();
        });
        pullDown(3 * RefreshControl::indicatorHeight);
        QVERIFY(!m_control->isRefreshing());
        QTRY_COMPARE(m_table->viewport()->y(), 0);
        QVERIFY(!m_control->isVisible());
    }

    void shortPullOnlySpringsBack()
    {
        QSignalSpy refreshes(m_control, &RefreshControl::valueChanged);
        // A pull of exactly one indicator height stays short of the trigger: no signal, and the
        // viewport still returns to 0.
        pullDown(RefreshControl::indicatorHeight);
        QCOMPARE(refreshes.size(), 0);
        QTRY_COMPARE(m_table->viewport()->y(), 0);
    }

    void pullingAScrolledListScrollsItFirst()
    {
        m_table->verticalScrollBar()->setValue(200);
        QSignalSpy refreshes(m_control, &RefreshControl::valueChanged);
        pullDown(250); // back to the top, then 50 further: short of the control's trigger
        QCOMPARE(m_table->verticalScrollBar()->value(), 0);
        QCOMPARE(refreshes.size(), 0);
    }

    void f5Refreshes()
    {
        QSignalSpy refreshes(m_control, &RefreshControl::valueChanged);
        m_table->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_table.get()));
        // The key is sent to the table, which must be the active window for it to arrive.
        QTest::keyClick(m_table.get(), Qt::Key_F5);
        QCOMPARE(refreshes.size(), 1);
        QVERIFY(m_control->isRefreshing());
        QTest::keyClick(m_table.get(), Qt::Key_F5); // already refreshing
        QCOMPARE(refreshes.size(), 1);
    }

    void f5ReachesOnlyTheListOnScreen()
    {
        // Only the stack's current page, the first widget added, is on screen; the key goes to the
        // stack itself, not to either table.
        QStackedWidget stack;
        auto *shown = new TableView;
        auto *hidden = new TableView;
        shown->setRefreshControl(new RefreshControl);
        hidden->setRefreshControl(new RefreshControl);
        stack.addWidget(shown);
        stack.addWidget(hidden);
        stack.show();
        stack.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&stack));
        QSignalSpy shownRefreshes(shown->refreshControl(), &RefreshControl::valueChanged);
        QSignalSpy hiddenRefreshes(hidden->refreshControl(), &RefreshControl::valueChanged);
        QTest::keyClick(&stack, Qt::Key_F5);
        QCOMPARE(shownRefreshes.size(), 1);
        QCOMPARE(hiddenRefreshes.size(), 0);
    }

    void beginRefreshingAsksForNothing()
    {
        QSignalSpy refreshes(m_control, &RefreshControl::valueChanged);
        // Starting from code shows the spinner but emits no valueChanged, because nothing was
        // asked of the owner.
        m_control->beginRefreshing();
        QVERIFY(m_control->isRefreshing());
        QTRY_COMPARE(m_table->viewport()->y(), RefreshControl::indicatorHeight);
        QCOMPARE(refreshes.size(), 0);
    }
};

KESTRAVE_TEST_MAIN(TestRefreshControl)
#include "tst_refreshcontrol.moc"
