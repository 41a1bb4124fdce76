/*
 * Checks animate(): the values read back through frame() and alpha() take their targets at once,
 * while the widget's geometry and layer opacity move from old to new over the duration, after the
 * delay. The completion runs later from the event loop, also for zero duration. A new animation of
 * a property starts from where the drawing is, and setting a value directly stops only that
 * property's animation. Deleting a view midway still lets completion run.
 */
#include <platform/Animation.h>
#include <platform/View.h>
#include <platform/ViewLayer.h>
#include <tests/support/TestMain.h>

#include <QElapsedTimer>

class TestAnimation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endsAtTheTargetValues()
    {
        QWidget parent;
        auto *view = new QWidget(&parent);
        // Starts wholly left of the parent; the animation slides it in to x 0.
        setFrame(view, QRectF(-100, 0, 100, 50));
        bool completed = false;
        animate(
            0.2, 0, AnimationCurve::EaseIn,
            [&](ViewChanges &c) {
                c.setFrame(view, withLeft(frame(view), 0));
                c.setAlpha(view, 0.7);
            },
            [&] { completed = true; });

        // What a screen reads is the end already, while the drawing starts where it was.
        QCOMPARE(frame(view), QRectF(0, 0, 100, 50));
        QCOMPARE(alpha(view), 0.7);
        // The widget's real geometry still shows the starting position until frames are drawn.
        QCOMPARE(view->geometry(), QRect(-100, 0, 100, 50));
        QVERIFY(!completed);

        QTRY_VERIFY(completed);
        QCOMPARE(view->geometry(), QRect(0, 0, 100, 50));
        QCOMPARE(layer(view)->opacity(), 0.7);
        QCOMPARE(alpha(view), 0.7);
    }

    void drawsTheValuesInBetween()
    {
        QWidget view;
        setFrame(&view, QRectF(0, 0, 10, 10));
        animate(0.4, 0, AnimationCurve::Linear,
            [&](ViewChanges &c) { c.setFrame(&view, QRectF(400, 0, 10, 10)); });
        // An in-between x shows the frame is drawn step by step instead of being set at the end.
        QTRY_VERIFY(view.x() > 0 && view.x() < 400);
        QTRY_COMPARE(view.x(), 400);
    }

    void waitsForTheDelay()
    {
        QWidget view;
        bool completed = false;
        QElapsedTimer clock;
        clock.start();
        animate(
            0.05, 0.2, AnimationCurve::Linear, [&](ViewChanges &c) { c.setAlpha(&view, 0); },
            [&] { completed = true; });
        QTest::qWait(100);
        // During the 0.2 s delay the opacity has not moved: either no effect exists yet or it
        // still reads 1.
        QVERIFY(!view.graphicsEffect() || layer(&view)->opacity() == 1.0);
        QTRY_VERIFY(completed);
        // Completion waits at least the 200 ms delay before the 50 ms animation even runs.
        QVERIFY(clock.elapsed() >= 200);
        QCOMPARE(layer(&view)->opacity(), 0.0);
    }

    void noDurationAppliesAtOnceAndCompletesLater()
    {
        QWidget view;
        bool completed = false;
        animate(
            0, 0, AnimationCurve::EaseIn, [&](ViewChanges &c) { c.setAlpha(&view, 0.9); },
            [&] { completed = true; });
        // Zero duration applies the opacity immediately, yet completion still waits for the event
        // loop.
        QCOMPARE(layer(&view)->opacity(), 0.9);
        QVERIFY(!completed);
        QTRY_VERIFY(completed);
    }

    void aLaterChangeTakesOverFromWhereTheDrawingIs()
    {
        QWidget view;
        setFrame(&view, QRectF(0, 0, 10, 10));
        int completions = 0;
        animate(
            0.3, 0, AnimationCurve::Linear,
            [&](ViewChanges &c) { c.setFrame(&view, QRectF(300, 0, 10, 10)); }, [&] { ++completions; });
        QTRY_VERIFY(view.x() > 30);
        // Where the first animation had drawn the view when the second one takes over.
        const int reached = view.x();
        animate(
            0.3, 0, AnimationCurve::Linear,
            [&](ViewChanges &c) { c.setFrame(&view, QRectF(-300, 0, 10, 10)); }, [&] { ++completions; });
        // The model frame takes the new target at once.
        QCOMPARE(frame(&view).x(), -300);
        QTRY_VERIFY(view.x() < reached); // turned back, no jump to the first target
        // Both completions run, the first one even though its animation was taken over.
        QTRY_COMPARE(completions, 2);
        QCOMPARE(view.x(), -300);
    }

    void settingAValueStopsItsAnimation()
    {
        QWidget view;
        animate(0.2, 0, AnimationCurve::Linear, [&](ViewChanges &c) {
            c.setFrame(&view, QRectF(200, 0, 10, 10));
            c.setAlpha(&view, 0.2);
        });
        // Sets alpha directly, which stops only the alpha animation.
        setAlpha(&view, 1);
        QCOMPARE(alpha(&view), 1.0);
        // Waits until no animation is left running.
        QTRY_COMPARE(animationsInFlight(), 0);
        QCOMPARE(layer(&view)->opacity(), 1.0);
        QCOMPARE(view.x(), 200); // the frame was left to its animation
    }

    void aViewDeletedMidwayIsLeftAlone()
    {
        auto *view = new QWidget;
        bool completed = false;
        animate(
            0.1, 0, AnimationCurve::Linear, [&](ViewChanges &c) { c.setAlpha(view, 0.5); },
            [&] { completed = true; });
        // Deleted while its opacity animates; the animation leaves it alone, and completion still
        // comes.
        delete view;
        QTRY_VERIFY(completed);
    }
};

KESTRAVE_TEST_MAIN(TestAnimation)
#include "tst_animation.moc"
