/*
 * Drives tap and swipe recognisers with synthetic mouse input on a small real window and counts
 * which gestures fire. A tap should register on a plain view or its labels but not on a button,
 * and the innermost tap recogniser should win. A small wobble still counts as a tap. Swipes are
 * told apart by direction, length, slant and starting widget. Each test builds a fresh Screen and
 * waits for it to be exposed before sending events, because all input goes through its window
 * handle.
 */
#include <platform/SwipeGestureRecognizer.h>
#include <platform/TapGestureRecognizer.h>
#include <tests/support/TestMain.h>

#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using Direction = SwipeGestureRecognizer::Direction;
// Direction is used as a QTest data column and read with QFETCH, which needs it registered as a
// metatype.
Q_DECLARE_METATYPE(Direction)

namespace {

// A screen with a label and a button on it, recognisers on the screen itself.
struct Screen
{
    Screen()
    {
        // In view coordinates the label covers 10..109 on both axes and the button covers x
        // 150..249, y 10..49. The rest of the 300 by 300 view is empty space for the drags.
        view.resize(300, 300);
        label = new QLabel(QStringLiteral("12"), &view);
        label->setGeometry(10, 10, 100, 100);
        button = new QPushButton(QStringLiteral("Check"), &view);
        button->setGeometry(150, 10, 100, 40);
        view.show();
    }
    QWidget view;
    QLabel *label;
    QPushButton *button;
};

// Mouse input goes through the window, which hands it to the widget under the pointer.
void click(QWidget *widget, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    // mapTo turns a widget-local point into window coordinates; for example, label point (5,5)
    // becomes window point (15,15).
    QTest::mouseClick(widget->window()->windowHandle(), button, {}, widget->mapTo(widget->window(), at));
}

void drag(QWidget *window, QPoint from, QPoint to)
{
    QWindow *handle = window->windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    // Five moves end exactly at the target. From (100,200) to (130,200) they pass through x = 106,
    // 112, 118, 124 and 130.
    constexpr int steps = 5;
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(handle, from + (to - from) * i / steps);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
}

} // namespace

class TestGestureRecognizers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tapOnAViewAndThroughItsLabels()
    {
        Screen screen;
        QVERIFY(QTest::qWaitForWindowExposed(&screen.view));
        QSignalSpy tapped(new TapGestureRecognizer(&screen.view), &GestureRecognizer::recognized);
        // (200,200) lies below both children, so this click lands on the bare view.
        click(&screen.view, QPoint(200, 200));
        QCOMPARE(tapped.size(), 1);
        click(screen.label, QPoint(5, 5));
        QCOMPARE(tapped.size(), 2);
        // A control keeps its own taps.
        click(screen.button, QPoint(5, 5));
        QCOMPARE(tapped.size(), 2);
    }

    void theInnermostTapWins()
    {
        Screen screen;
        QVERIFY(QTest::qWaitForWindowExposed(&screen.view));
        QSignalSpy outer(new TapGestureRecognizer(&screen.view), &GestureRecognizer::recognized);
        QSignalSpy inner(new TapGestureRecognizer(screen.label), &GestureRecognizer::recognized);
        // A click on the label must reach only the label's own recogniser; the view's recogniser
        // sees nothing.
        click(screen.label, QPoint(5, 5));
        QCOMPARE(inner.size(), 1);
        QCOMPARE(outer.size(), 0);
    }

    void aMovedPressIsNoTap()
    {
        Screen screen;
        QVERIFY(QTest::qWaitForWindowExposed(&screen.view));
        QSignalSpy tapped(new TapGestureRecognizer(&screen.view), &GestureRecognizer::recognized);
        // A drag of 8 by 4 points must still count as a tap. The 30-point drag and the
        // right-button click below must not.
        drag(&screen.view, QPoint(100, 200), QPoint(108, 204)); // a wobble
        QCOMPARE(tapped.size(), 1);
        drag(&screen.view, QPoint(100, 200), QPoint(130, 200));
        QCOMPARE(tapped.size(), 1);
        click(&screen.view, QPoint(200, 200), Qt::RightButton);
        QCOMPARE(tapped.size(), 1);
    }

    void dragsAsSwipes_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<Direction>("recognised");

        // Each row strays a little across its axis. Right moves 100 across and 10 down, left 150
        // across and 10 up, and down 100 down and 10 left. The last row starts at (20,50), inside
        // the label.
        QTest::addRow("right") << QPoint(50, 200) << QPoint(150, 210) << Direction::Right;
        QTest::addRow("left") << QPoint(250, 200) << QPoint(100, 190) << Direction::Left;
        QTest::addRow("down") << QPoint(200, 150) << QPoint(190, 250) << Direction::Down;
        QTest::addRow("up") << QPoint(200, 280) << QPoint(200, 200) << Direction::Up;
        QTest::addRow("right, starting on a label") << QPoint(20, 50) << QPoint(200, 60) << Direction::Right;
    }

    void dragsAsSwipes()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(Direction, recognised);

        Screen screen;
        QVERIFY(QTest::qWaitForWindowExposed(&screen.view));
        QHash<Direction, int> swipes;
        // There is one recogniser per direction on the same view. The expected hash holds only the
        // recognised direction with a count of one, so another direction firing, or a double
        // report, fails the row.
        for (Direction direction : { Direction::Right, Direction::Left, Direction::Up, Direction::Down }) {
            auto *swipe = new SwipeGestureRecognizer(&screen.view, direction);
            connect(
                swipe, &GestureRecognizer::recognized, this, [&swipes, direction] { ++swipes[direction]; });
        }
        drag(&screen.view, from, to);
        QCOMPARE(swipes, (QHash<Direction, int> { { recognised, 1 } }));
    }

    void dragsThatAreNoSwipes_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");

        // Too short moves 35 points right. Too slanted moves 60 right and 40 down. The other way
        // moves left, which a Right recogniser must ignore. The last row starts at (160,20),
        // inside the button.
        QTest::addRow("too short") << QPoint(50, 200) << QPoint(85, 200);
        QTest::addRow("too slanted") << QPoint(50, 150) << QPoint(110, 190);
        QTest::addRow("the other way") << QPoint(200, 200) << QPoint(100, 200);
        QTest::addRow("starting on a button") << QPoint(160, 20) << QPoint(290, 20);
    }

    void dragsThatAreNoSwipes()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);

        Screen screen;
        QVERIFY(QTest::qWaitForWindowExposed(&screen.view));
        QSignalSpy right(
            new SwipeGestureRecognizer(&screen.view, Direction::Right), &GestureRecognizer::recognized);
        drag(&screen.view, from, to);
        QCOMPARE(right.size(), 0);
    }

    void aReleaseFarAwayCountsWithoutMoves()
    {
        Screen screen;
        QVERIFY(QTest::qWaitForWindowExposed(&screen.view));
        QSignalSpy left(
            new SwipeGestureRecognizer(&screen.view, Direction::Left), &GestureRecognizer::recognized);
        // Press and release come with no move events in between, so recognition has to rely on the
        // release point, 200 points left of the press.
        QTest::mousePress(screen.view.windowHandle(), Qt::LeftButton, {}, QPoint(250, 200));
        QTest::mouseRelease(screen.view.windowHandle(), Qt::LeftButton, {}, QPoint(50, 200));
        QCOMPARE(left.size(), 1);
    }
};

KESTRAVE_TEST_MAIN(TestGestureRecognizers)
#include "tst_gesturerecognizers.moc"
