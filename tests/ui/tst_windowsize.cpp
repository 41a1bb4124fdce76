/*
 * Tests fittingWindowHeight(available, frame) on pairs of free screen height and frame height. The
 * rows show available minus frame, capped at 844 (1040 − 40 still gives 844). They also show a
 * floor of 670 when the free area is smaller (600 − 40 gives 670).
 */
#include <tests/support/TestMain.h>
#include <ui/WindowSize.h>

class TestWindowSize : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void heightFollowsTheFreeScreenArea_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("height");
        QTest::addRow("tall screen: the tallest window") << 1040 << 40 << 844;
        QTest::addRow("just tall enough") << 884 << 40 << 844;
        QTest::addRow("1366 x 768 laptop under a panel") << 738 << 38 << 700;
        QTest::addRow("short screen: what the home screen needs") << 600 << 40 << 670;
        QTest::addRow("no frame") << 700 << 0 << 700;
    }

    void heightFollowsTheFreeScreenArea()
    {
        QFETCH(int, available);
        QFETCH(int, frame);
        QFETCH(int, height);
        QCOMPARE(fittingWindowHeight(available, frame), height);
    }
};

KESTRAVE_TEST_MAIN(TestWindowSize)
#include "tst_windowsize.moc"
