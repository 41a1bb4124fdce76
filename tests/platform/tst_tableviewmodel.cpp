/*
 * Tests the item model that a TableView exposes over a ListDataSource of text rows, with a
 * QAbstractItemModelTester watching it so that any inconsistent signal or count fails the running
 * test. Each test gets a fresh table, source and tester from init. It fills rows through showRows
 * and reads them back through modelContents, as strings such as "alpha | 0". The tests cover
 * reading rows, asking the source on every query, indexes to rows the source dropped, deletion
 * that does or does not match the source, and a table with no source.
 */
#include "TableFixture.h"
#include "TableRoles.h"
#include "TestMain.h"

#include <QAbstractItemModelTester>

class TestTableViewModel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TableView> m_table;
    std::unique_ptr<ListDataSource> m_source;
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    // Dereferences the table's model, so it is only usable between init and cleanup.
    QAbstractItemModel &model() { return *m_table->model(); }

    // The rows are set before installTextCells hands the source to the table, so the table's first
    // query already sees them.
    void showRows(const QStringList &rows)
    {
        m_source->rows = rows;
        installTextCells(*m_table, *m_source);
    }

private Q_SLOTS:
    void init()
    {
        m_table = std::make_unique<TableView>();
        m_table->resize(320, 400);
        m_source = std::make_unique<ListDataSource>();
        // The tester is made last and reset first, so it never outlives the model it watches.
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_table->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void cleanup()
    {
        m_tester.reset();
        // The table goes before the source it was given.
        m_table.reset();
        m_source.reset();
    }

    void rowsReadAsTheirCellsShowThem()
    {
        showRows({ u"alpha"_qs, u"beta"_qs, u"gamma"_qs });
        QCOMPARE(modelContents(model()), QStringList({ u"alpha | 0"_qs, u"beta | 1"_qs, u"gamma | 2"_qs }));
        QCOMPARE(model().index(1, 0).data(TableRole::TrailingActionTitles).toStringList(),
            QStringList { u"Delete"_qs });
    }

    void asksTheDataSourceEachTime()
    {
        showRows({ u"alpha"_qs });
        // The count of queries is taken before the rows change; a table that cached its row count
        // would leave it unchanged.
        const int countQueries = m_source->countQueries;
        m_source->rows = QStringList { u"one"_qs, u"two"_qs };
        QCOMPARE(model().rowCount(), 2);
        QVERIFY(m_source->countQueries > countQueries);
        // rowCount already gave 2 without this; the reload makes the cells show the new texts.
        m_table->reloadData();
        QCOMPARE(modelContents(model()), QStringList({ u"one | 0"_qs, u"two | 1"_qs }));
    }

    void rowsTheDataSourceNoLongerHasReadEmpty()
    {
        showRows({ u"alpha"_qs, u"beta"_qs });
        const QModelIndex second = model().index(1, 0);
        m_source->rows.removeLast(); // dropped without telling the table
        // The stale index reads as an empty QVariant, while numberOfRows still reports 2, the
        // count from the last load.
        QCOMPARE(second.data(), QVariant());
        QCOMPARE(m_table->numberOfRows(), 2);
    }

    void removalKeepsTheModelConsistent_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("expected");
        // Each row deletes one of a, b, c, d and lists the three that remain, numbered again from
        // 0: deleting row 2 leaves a | 0, b | 1, d | 2.
        QTest::addRow("first") << 0 << QStringList { u"b | 0"_qs, u"c | 1"_qs, u"d | 2"_qs };
        QTest::addRow("middle") << 2 << QStringList { u"a | 0"_qs, u"b | 1"_qs, u"d | 2"_qs };
        QTest::addRow("last") << 3 << QStringList { u"a | 0"_qs, u"b | 1"_qs, u"c | 2"_qs };
    }

    void removalKeepsTheModelConsistent()
    {
        QFETCH(int, row);
        QFETCH(QStringList, expected);
        showRows({ u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs });
        // Making the doomed row current makes the deletion also move the current index while the
        // tester watches.
        m_table->setCurrentIndex(model().index(row, 0));
        // The source shrinks before deleteRow, matching the one row deleted; the next test shows
        // what happens otherwise.
        m_source->rows.removeAt(row);
        m_table->deleteRow(row, TableView::RowAnimation::None);
        QCOMPARE(modelContents(model()), expected);
        QCOMPARE(m_table->numberOfRows(), 3);
    }

    void deletionTheDataSourceDidNotMakeReloads()
    {
        showRows({ u"a"_qs, u"b"_qs });
        // Here the source still has both rows, so deleteRow warns and both rows stay as they were.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"deleted but its data source went from"_qs));
        m_table->deleteRow(0);
        QCOMPARE(m_table->numberOfRows(), 2);
        QCOMPARE(modelContents(model()), QStringList({ u"a | 0"_qs, u"b | 1"_qs }));

        // A row past the end is only warned about; the count stays 2.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"no row 5 to delete"_qs));
        m_table->deleteRow(5);
        QCOMPARE(m_table->numberOfRows(), 2);
    }

    void withoutDataSourceTheTableIsEmpty()
    {
        // No source was ever installed, so a reload leaves zero rows.
        m_table->reloadData();
        QCOMPARE(model().rowCount(), 0);
        QCOMPARE(m_table->numberOfRows(), 0);
    }
};

KESTRAVE_TEST_MAIN(TestTableViewModel)
#include "tst_tableviewmodel.moc"
