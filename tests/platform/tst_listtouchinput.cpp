/*
 * Tests ListTouchInput attached to a QListView of 50-point rows. Taps and Return should report
 * rows. A leftward swipe reveals one trailing action button, and the drag distance decides whether
 * it springs back, stays open or performs. The same action is reachable from the context menu and
 * the Delete key. Dragging scrolls the list, and pulling past the top or pressing F5 asks for a
 * refresh. Every test calls show() to build a fresh view, and cleanup() destroys it and clears the
 * recorded rows, so no state carries between tests.
 */
#include <platform/ListTouchInput.h>
#include <tests/support/ListDrag.h>
#include <tests/support/TestMain.h>

#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStringListModel>
#include <QStyledItemDelegate>

namespace {

constexpr int rowHeight = 50;

// Rows of 50 points.
class TallRows : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // A fixed height lets tests find rows by geometry: the 500-point-tall view holds 10 rows, and
    // row 1 spans y 50..99.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return { option.rect.width(), rowHeight };
    }
};

QStringList numberedRows(int count)
{
    QStringList rows;
    for (int i = 0; i < count; ++i)
        rows << QStringLiteral("row %1").arg(i);
    return rows;
}

} // namespace

class TestListTouchInput : public QObject
{
    Q_OBJECT

private:
    // The view is the parent of the delegate and model created in show(), and resetting it in
    // cleanup() destroys them with it.
    std::unique_ptr<QListView> m_view;
    QStringListModel *m_model = nullptr;
    ListTouchInput *m_touch = nullptr;
    // Rows reported by rowTapped and rows passed to the trailing action, in the order they
    // arrived.
    QList<int> m_tapped;
    QList<int> m_deleted;

    void show(const QStringList &rows, bool withAction = true)
    {
        m_view = std::make_unique<QListView>();
        m_view->resize(390, 500); // 10 rows
        m_view->setUniformItemSizes(true);
        m_view->setItemDelegate(new TallRows(m_view.get()));
        m_model = new QStringListModel(rows, m_view.get());
        m_view->setModel(m_model);
        m_touch = new ListTouchInput(*m_view);
        connect(m_touch, &ListTouchInput::rowTapped, this, [this](int row) { m_tapped << row; });
        if (withAction) {
            // The action records its row and then removes it, so tests can check both the callback
            // and the model change.
            m_touch->setTrailingAction({ u"Delete"_qs, Qt::red, [this](int row) {
                                            m_deleted << row;
                                            m_model->removeRows(row, 1);
                                        } });
        }
        m_view->show();
        // A failure here returns from show() only, but QTest still marks the calling test as
        // failed.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    // Row centre in viewport coordinates; for row 1, (50 + 99) / 2 gives y 74.
    QPoint rowCentre(int row) const { return m_view->visualRect(m_model->index(row, 0)).center(); }
    // x 370 is near the right edge of the 390-point view, where a leftward swipe starts.
    QPoint rowEnd(int row) const { return QPoint(370, rowCentre(row).y()); }

    // Pulls from near the top of the viewport straight down by the given distance.
    void pullDown(int distance) { dragOnViewport(*m_view, QPoint(200, 20), QPoint(200, 20 + distance)); }

private Q_SLOTS:
    void cleanup()
    {
        m_view.reset();
        m_tapped.clear();
        m_deleted.clear();
    }

    void tapAndReturnReportTheRow()
    {
        show({ u"a"_qs, u"b"_qs, u"c"_qs });
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, rowCentre(1));
        QCOMPARE(m_tapped, QList<int> { 1 });
        QCOMPARE(m_view->currentIndex().row(), 1);
        QVERIFY(m_view->selectionModel()->isRowSelected(1, {}));

        QTest::keyClick(m_view.get(), Qt::Key_Down);
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QCOMPARE(m_tapped, QList<int>({ 1, 2 }));
    }

    void swipeRevealsTheActionAndItsTapPerformsIt()
    {
        show({ u"a"_qs, u"b"_qs, u"c"_qs });
        const QPoint start = rowCentre(1) + QPoint(150, 0);
        // A 100-point leftward drag, which should be enough to open the row without performing the
        // action.
        dragOnViewport(*m_view, start, start - QPoint(100, 0));

        QPushButton *button = m_touch->actionButton();
        QVERIFY(button);
        QCOMPARE(button->text(), u"Delete"_qs);
        // The opening is animated, hence the polling. When it settles, the row is offset by
        // exactly the button width and the button sits flush with the viewport's right edge.
        QTRY_COMPARE(m_touch->swipeOffset(1), button->width());
        QCOMPARE(m_touch->swipeOffset(0), 0);
        QCOMPARE(button->geometry().right(), m_view->viewport()->width() - 1);
        QVERIFY(m_tapped.isEmpty());

        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(m_deleted, QList<int> { 1 });
        QCOMPARE(m_model->stringList(), QStringList({ u"a"_qs, u"c"_qs }));
        // Performing the action closes the swipe at once, but the button goes away later, so its
        // absence is polled.
        QCOMPARE(m_touch->swipedRow(), -1);
        QTRY_VERIFY(!m_touch->actionButton());
    }

    void actionButtonTakesItsColour()
    {
        show({ u"a"_qs });
        dragOnViewport(*m_view, rowEnd(0), rowEnd(0) - QPoint(100, 0));
        QPushButton *button = m_touch->actionButton();
        QVERIFY(button);
        // The button is at least 74 points wide, or wider if its text needs it.
        QTRY_COMPARE(button->width(), std::max(74, button->sizeHint().width()));
        // A pixel just inside the edge shows the button is painted in the action's colour.
        QCOMPARE(button->grab().toImage().pixelColor(3, 3), QColor(Qt::red));
    }

    void swipeEndsByTheDistanceDragged_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("performed");
        // With a 74-point button, half is 37: a 20-point drag falls short, 60 passes it, and 300
        // crosses most of the 390-point row.
        QTest::addRow("short drag springs back") << 20 << false << false;
        QTest::addRow("past half the button opens") << 60 << true << false;
        QTest::addRow("across most of the row performs") << 300 << false << true;
    }

    void swipeEndsByTheDistanceDragged()
    {
        QFETCH(int, distance);
        QFETCH(bool, opened);
        QFETCH(bool, performed);
        show({ u"a"_qs, u"b"_qs });
        dragOnViewport(*m_view, rowEnd(0), rowEnd(0) - QPoint(distance, 0));
        QCOMPARE(!m_deleted.isEmpty(), performed);
        // A performed action has removed the row, so there is no offset left to check.
        if (performed)
            return;
        if (opened) {
            QVERIFY(m_touch->actionButton());
            QTRY_COMPARE(m_touch->swipeOffset(0), std::max(74, m_touch->actionButton()->sizeHint().width()));
        } else {
            QTRY_COMPARE(m_touch->swipeOffset(0), 0);
            QTRY_VERIFY(!m_touch->actionButton());
        }
    }

    void touchOutsideAnOpenRowOnlyClosesIt()
    {
        show({ u"a"_qs, u"b"_qs });
        dragOnViewport(*m_view, rowEnd(0), rowEnd(0) - QPoint(100, 0));
        QVERIFY(m_touch->actionButton());
        // While a row is open, a tap on another row only closes it and is not reported as a tap.
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, rowCentre(1));
        QVERIFY(m_tapped.isEmpty());
        QTRY_COMPARE(m_touch->swipeOffset(0), 0);
        QTRY_VERIFY(!m_touch->actionButton());
    }

    void rowWithoutActionDoesNotMove()
    {
        show({ u"a"_qs }, false);
        // Without a trailing action, a leftward drag must leave the row where it is.
        dragOnViewport(*m_view, rowEnd(0), QPoint(100, rowCentre(0).y()));
        QCOMPARE(m_touch->swipeOffset(0), 0);
        QVERIFY(!m_touch->actionButton());
    }

    void contextMenuOffersTheAction()
    {
        show({ u"a"_qs, u"b"_qs });
        QContextMenuEvent event(
            QContextMenuEvent::Mouse, rowCentre(1), m_view->viewport()->mapToGlobal(rowCentre(1)));
        QApplication::sendEvent(m_view->viewport(), &event);
        // sendEvent returns before the menu is checked, so the menu is expected to show without
        // blocking.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), u"Delete"_qs);
        // The action acts on the row under the context click, row 1.
        menu->actions().first()->trigger();
        menu->close();
        QCOMPARE(m_deleted, QList<int> { 1 });
        QCOMPARE(m_model->stringList(), QStringList { u"a"_qs });
    }

    void deleteKeyPerformsTheActionOnTheSelectedRow()
    {
        show({ u"a"_qs, u"b"_qs, u"c"_qs });
        m_view->setFocus();
        m_view->setCurrentIndex(m_model->index(0, 0));
        // Delete acts only on a selected row; a row that is current but unselected is left alone.
        m_view->selectionModel()->clearSelection(); // current, but not selected
        QTest::keyClick(m_view.get(), Qt::Key_Delete);
        QVERIFY(m_deleted.isEmpty());
        m_view->setCurrentIndex(m_model->index(2, 0));
        QTest::keyClick(m_view.get(), Qt::Key_Delete);
        QCOMPARE(m_deleted, QList<int> { 2 });
        QCOMPARE(m_model->rowCount(), 2);
    }

    void typingDoesNotSearchTheRows()
    {
        show({ u"a"_qs, u"b"_qs, u"c"_qs });
        m_view->setFocus();
        m_view->setCurrentIndex(m_model->index(0, 0));
        // Keyboard search would jump to row 2, "c"; the current row must stay at 0.
        QTest::keyClick(m_view.get(), Qt::Key_C);
        QCOMPARE(m_view->currentIndex().row(), 0);
    }

    void draggingTheListScrollsIt()
    {
        show(numberedRows(100));
        dragOnViewport(*m_view, QPoint(200, 400), QPoint(200, 100));
        // A 300-point upward drag should scroll the list to a value of at least 250.
        QTRY_VERIFY(m_view->verticalScrollBar()->value() >= 250);
        QVERIFY(m_tapped.isEmpty());
        QVERIFY(m_deleted.isEmpty());
    }

    void pullPastTheTopRefreshes()
    {
        show(numberedRows(3));
        QSignalSpy refreshes(m_touch, &ListTouchInput::refreshRequested);
        // Four times the refresh distance is well past it, while the short-pull test uses half of
        // it.
        pullDown(4 * ListTouchInput::refreshPullDistance);
        QCOMPARE(refreshes.size(), 1);
        QVERIFY(m_tapped.isEmpty());
        // The list springs back.
        QTRY_COMPARE(m_view->viewport()->y(), m_view->contentsRect().top());
        QCOMPARE(m_view->verticalScrollBar()->value(), 0);
    }

    void shortPullOnlySpringsBack()
    {
        show(numberedRows(3));
        QSignalSpy refreshes(m_touch, &ListTouchInput::refreshRequested);
        pullDown(ListTouchInput::refreshPullDistance / 2);
        QCOMPARE(refreshes.size(), 0);
        QTRY_COMPARE(m_view->viewport()->y(), m_view->contentsRect().top());
    }

    void pullingAScrolledListScrollsItFirst()
    {
        show(numberedRows(30));
        // The list is scrolled down, so a 250-point pull is spent scrolling back toward the top
        // and must not trigger a refresh.
        m_view->verticalScrollBar()->setValue(300);
        QSignalSpy refreshes(m_touch, &ListTouchInput::refreshRequested);
        pullDown(250);
        QCOMPARE(refreshes.size(), 0);
        QTRY_VERIFY(m_view->verticalScrollBar()->value() < 300);
    }

    void f5Refreshes()
    {
        show(numberedRows(3));
        QSignalSpy refreshes(m_touch, &ListTouchInput::refreshRequested);
        m_view->activateWindow();
        // Key clicks need the window to be active, so the test waits for it.
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        QTest::keyClick(m_view.get(), Qt::Key_F5);
        QCOMPARE(refreshes.size(), 1);
    }

    void f5ReachesOnlyTheListOnScreen()
    {
        QStackedWidget stack;
        auto *shown = new QListView;
        auto *hidden = new QListView;
        auto *shownTouch = new ListTouchInput(*shown);
        auto *hiddenTouch = new ListTouchInput(*hidden);
        // The stack becomes the parent of both lists and shows only the first, so F5 must reach
        // the visible list alone.
        stack.addWidget(shown);
        stack.addWidget(hidden);
        stack.show();
        stack.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&stack));
        QSignalSpy shownRefreshes(shownTouch, &ListTouchInput::refreshRequested);
        QSignalSpy hiddenRefreshes(hiddenTouch, &ListTouchInput::refreshRequested);
        QTest::keyClick(&stack, Qt::Key_F5);
        QCOMPARE(shownRefreshes.size(), 1);
        QCOMPARE(hiddenRefreshes.size(), 0);
    }
};

KESTRAVE_TEST_MAIN(TestListTouchInput)
#include "tst_listtouchinput.moc"
