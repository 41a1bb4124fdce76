/*
 * Tests TableView filled from a ListDataSource: cell reuse while scrolling, tap and keyboard
 * selection, swipe-to-reveal row actions, the context menu and Delete key, drag scrolling and
 * separators. Each test gets a fresh 390 by 500 table in init and fills it through show; at the
 * 50-point row height checked below, that is ten rows on screen. Helpers read state back from the
 * widgets: the table's own cell lookup, the viewport's ListCell children and the visible action
 * button. This lets tests compare where cells sit with what the model says.
 */
#include "RefreshControl.h"
#include "TableFixture.h"
#include "TestMain.h"

#include <QAbstractItemModelTester>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>

class TestTableView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TableView> m_table;
    std::unique_ptr<ListDataSource> m_source;

    void show(const QStringList &rows)
    {
        m_source->rows = rows;
        installTextCells(*m_table, *m_source);
        m_table->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_table.get()));
    }

    // Centre of the row's visual rect in viewport coordinates, which is where clicks and drags are
    // aimed.
    QPoint rowCentre(int row) const { return m_table->visualRect(m_table->model()->index(row, 0)).center(); }

    QPushButton *revealedButton() const
    {
        // Action buttons are viewport children that may stay around hidden, so only a visible one
        // counts.
        const auto buttons = m_table->viewport()->findChildren<QPushButton *>();
        for (QPushButton *button : buttons) {
            if (button->isVisible())
                return button;
        }
        return nullptr;
    }

    // The rows whose cells are on screen, as their texts.
    QStringList cellsOnScreen() const
    {
        QStringList texts;
        // cellForRow gives null for rows without a cell, so the list holds only rows that have
        // one, in row order.
        for (int row = 0; row < m_table->numberOfRows(); ++row) {
            if (ListCell *cell = m_table->cellForRow(row))
                texts << TextCell::textOf(cell);
        }
        return texts;
    }

    // Counts every ListCell under the viewport, shown or not, which bounds how many were created.
    int cellWidgets() const { return int(m_table->viewport()->findChildren<ListCell *>().size()); }

    QStringList visibleCellTexts() const
    {
        QStringList texts;
        for (const ListCell *cell : m_table->viewport()->findChildren<ListCell *>()) {
            if (cell->isVisible())
                texts << TextCell::textOf(cell);
        }
        // Sorted, because child order need not match row order.
        texts.sort();
        return texts;
    }

private Q_SLOTS:
    void init()
    {
        m_table = std::make_unique<TableView>();
        m_table->resize(390, 500); // 10 rows of 50 points
        m_source = std::make_unique<ListDataSource>();
    }

    void cleanup()
    {
        m_table.reset();
        m_source.reset();
    }

    void onlyRowsOnScreenHaveCells()
    {
        // Ten thousand rows but at most 12 cell widgets: cells exist for about a screenful only.
        show(numberedRows(10'000));
        QCOMPARE(m_table->rowHeight(), 50);
        QCOMPARE(cellsOnScreen().size(), 10);
        QCOMPARE(cellsOnScreen().first(), u"row 0 | 0"_qs);
        QVERIFY(cellWidgets() <= 12);

        // Zeroing the counter makes the check after the jump count only the rows fetched by that
        // jump.
        m_source->rowQueries = 0;
        m_table->verticalScrollBar()->setValue(m_table->verticalScrollBar()->maximum());
        QCOMPARE(cellsOnScreen().last(), u"row 9999 | 9999"_qs);
        QVERIFY(cellWidgets() <= 12);
        QVERIFY2(m_source->rowQueries <= 10, "only rows coming on screen are asked for");
    }

    void tapSelectsTheRow()
    {
        show({ u"a"_qs, u"b"_qs, u"c"_qs });
        QTest::mouseClick(m_table->viewport(), Qt::LeftButton, {}, rowCentre(1));
        QCOMPARE(m_source->selectedRows, QList<int> { 1 });
        QCOMPARE(m_table->currentIndex().row(), 1);
        QVERIFY(m_table->cellForRow(1)->isSelected());
        QVERIFY(!m_table->cellForRow(0)->isSelected());

        // Down makes row 2 current and Return selects it, appending 2.
        QTest::keyClick(m_table.get(), Qt::Key_Down);
        QTest::keyClick(m_table.get(), Qt::Key_Return);
        QCOMPARE(m_source->selectedRows, QList<int>({ 1, 2 }));
    }

    void swipeRevealsTheActionAndItsTapPerformsIt()
    {
        show({ u"a"_qs, u"b"_qs, u"c"_qs });
        // Reports through QtTest if the model breaks its rules during the delete that follows.
        QAbstractItemModelTester tester(
            m_table->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Starting 150 points right of the centre and dragging 100 left stays inside the row, so
        // it is a swipe and not a tap.
        const QPoint start = rowCentre(1) + QPoint(150, 0);
        dragOnViewport(*m_table, start, start - QPoint(100, 0));

        QPushButton *button = revealedButton();
        QVERIFY(button);
        QCOMPARE(button->text(), u"Delete"_qs);
        // The cell slides left by exactly the button's width.
        QTRY_COMPARE(m_table->cellForRow(1)->x(), -button->width());
        QVERIFY(m_source->selectedRows.isEmpty());

        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(m_source->deletedRows, QList<int> { 1 });
        // Texts read "text | row"; after the delete, c is renumbered to row 1.
        QCOMPARE(modelContents(*m_table->model()), QStringList({ u"a | 0"_qs, u"c | 1"_qs }));
        // The deleted row's cell slides away; the row below moves up with the cell it had
        // (cells are filled when their row comes on screen, not when rows move).
        QTRY_COMPARE(visibleCellTexts(), QStringList({ u"a | 0"_qs, u"c | 2"_qs }));
        QTRY_COMPARE(m_table->cellForRow(1)->y(), 50);
        QCOMPARE(cellsOnScreen(), QStringList({ u"a | 0"_qs, u"c | 2"_qs }));
        QVERIFY(!revealedButton());
    }

    void actionButtonTakesItsColour_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QColor>("shown");
        QTest::addRow("given") << QColor(Qt::red) << QColor(Qt::red);
        // An invalid QColor means no colour was given, so the destructive style's colour is
        // expected.
        QTest::addRow("the destructive style's") << QColor() << QColor::fromRgbF(1.0f, 0.23f, 0.19f);
    }

    void actionButtonTakesItsColour()
    {
        QFETCH(QColor, colour);
        QFETCH(QColor, shown);
        m_source->actionColor = colour;
        show({ u"a"_qs });
        dragOnViewport(*m_table, QPoint(370, rowCentre(0).y()), QPoint(270, rowCentre(0).y()));
        QPushButton *button = revealedButton();
        QVERIFY(button);
        // The width settles at the size hint, widened to the minimum size if that is larger.
        QTRY_COMPARE(button->width(), button->sizeHint().expandedTo(button->minimumSize()).width());
        // Samples a pixel near the button's top-left corner.
        QCOMPARE(button->grab().toImage().pixelColor(3, 3).rgba(), shown.rgba());
    }

    void swipeEndsByTheDistanceDragged_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("performed");
        // At x = 370 near the right edge: 20 points stays short, 60 is past half the button, and
        // 300 crosses most of the 390-wide row.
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
        const QPoint start(370, rowCentre(0).y());
        dragOnViewport(*m_table, start, start - QPoint(distance, 0));
        QCOMPARE(!m_source->deletedRows.isEmpty(), performed);
        // A performed action deleted row 0, so there is no open or closed cell left to check.
        if (performed)
            return;
        if (opened) {
            QVERIFY(revealedButton());
            const QPushButton *button = revealedButton();
            QTRY_COMPARE(
                -m_table->cellForRow(0)->x(), button->sizeHint().expandedTo(button->minimumSize()).width());
        } else {
            QTRY_COMPARE(m_table->cellForRow(0)->x(), 0);
            QTRY_VERIFY(!revealedButton());
        }
    }

    void touchOutsideAnOpenRowOnlyClosesIt()
    {
        show({ u"a"_qs, u"b"_qs });
        dragOnViewport(*m_table, QPoint(370, rowCentre(0).y()), QPoint(270, rowCentre(0).y()));
        QVERIFY(revealedButton());
        // The click lands on row 1 but only closes row 0; it must not select.
        QTest::mouseClick(m_table->viewport(), Qt::LeftButton, {}, rowCentre(1));
        QVERIFY(m_source->selectedRows.isEmpty());
        QTRY_COMPARE(m_table->cellForRow(0)->x(), 0);
        QTRY_VERIFY(!revealedButton());
    }

    void rowWithoutActionsDoesNotMove()
    {
        // With no actions offered, even a 270-point swipe must neither move the cell nor delete.
        m_source->offersActions = false;
        show({ u"a"_qs });
        dragOnViewport(*m_table, QPoint(370, rowCentre(0).y()), QPoint(100, rowCentre(0).y()));
        QCOMPARE(m_table->cellForRow(0)->x(), 0);
        QVERIFY(!revealedButton());
        QVERIFY(m_source->deletedRows.isEmpty());
    }

    void contextMenuOffersTheActions()
    {
        show({ u"a"_qs, u"b"_qs });
        // Both positions are given: local for the viewport, global for where the menu opens.
        QContextMenuEvent event(
            QContextMenuEvent::Mouse, rowCentre(1), m_table->viewport()->mapToGlobal(rowCentre(1)));
        QApplication::sendEvent(m_table->viewport(), &event);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), u"Delete"_qs);
        // The action is triggered directly, and the menu is still closed so no popup stays open
        // afterwards.
        menu->actions().first()->trigger();
        menu->close();
        QCOMPARE(m_source->deletedRows, QList<int> { 1 });
        QCOMPARE(m_source->rows, QStringList { u"a"_qs });
    }

    void deleteKeyPerformsTheFirstActionOnTheSelectedRow()
    {
        show({ u"a"_qs, u"b"_qs, u"c"_qs });
        m_table->setFocus();
        QTest::keyClick(m_table.get(), Qt::Key_Delete); // focus made a row current, none is selected
        QVERIFY(m_source->deletedRows.isEmpty());
        // Made current through setCurrentIndex, row 2 is then the one Delete acts on.
        m_table->setCurrentIndex(m_table->model()->index(2, 0));
        QTest::keyClick(m_table.get(), Qt::Key_Delete);
        QCOMPARE(m_source->deletedRows, QList<int> { 2 });
        QCOMPARE(m_table->numberOfRows(), 2);
    }

    void draggingTheListScrollsIt()
    {
        show(numberedRows(100));
        // A 300-point drag up scrolls by exactly 300, so row 6 (300 / 50) is the first on screen,
        // and the drag selects nothing.
        dragOnViewport(*m_table, QPoint(200, 400), QPoint(200, 100));
        QCOMPARE(m_table->verticalScrollBar()->value(), 300);
        QCOMPARE(cellsOnScreen().first(), u"row 6 | 6"_qs);
        QVERIFY(m_source->selectedRows.isEmpty());
    }

    void separatorsBelowTheLastRowOnlyWithoutFooter()
    {
        show({ u"a"_qs });
        const auto lineBelowRows = [this] {
            const QImage image = m_table->viewport()->grab().toImage();
            // y = 149 is the bottom pixel of the third 50-point slot, well below the only row; any
            // colour other than the base colour there counts as a separator line.
            return image.pixelColor(200, 3 * 50 - 1) != m_table->palette().color(QPalette::Base);
        };
        QVERIFY(lineBelowRows());
        // Any footer view, even an empty widget, is expected to remove those extra separators.
        m_table->setTableFooterView(new QWidget);
        QVERIFY(!lineBelowRows());
    }
};

KESTRAVE_TEST_MAIN(TestTableView)
#include "tst_tableview.moc"
