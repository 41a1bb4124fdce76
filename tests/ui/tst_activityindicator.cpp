/*
 * Tests ActivityIndicator, the overlay box that pairs a spinner with a title: where the box is
 * placed, what it holds and who owns it. The indicator only builds the box, so each test that
 * shows it adds it to a screen itself. The last two tests check that the box goes with whichever
 * of the indicator or its parent screen is destroyed first, and that the indicator then hands back
 * no stale pointers.
 */
#include <platform/ActivityIndicatorView.h>
#include <platform/View.h>
#include <platform/ViewLayer.h>
#include <tests/support/TestMain.h>
#include <ui/ActivityIndicator.h>

#include <QLabel>

class TestActivityIndicator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boxIsCentredOnTheGivenPoint_data()
    {
        QTest::addColumn<QPointF>("center");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QRectF>("box");
        // The box's top-left is the centre less half the size: 160 − 200/2 = 60 and 284 − 50/2 =
        // 259.
        QTest::addRow("overlay box") << QPointF(160, 284) << QSizeF(200, 50) << QRectF(60, 259, 200, 50);
        QTest::addRow("window of the app's size")
            << QPointF(195, 422) << QSizeF(200, 50) << QRectF(95, 397, 200, 50);
        // There is no clamping: a centre at (10, 10) with a 40 by 40 box puts the corner at (−10,
        // −10), outside its parent.
        QTest::addRow("near the origin") << QPointF(10, 10) << QSizeF(40, 40) << QRectF(-10, -10, 40, 40);
    }

    void boxIsCentredOnTheGivenPoint()
    {
        QFETCH(QPointF, center);
        QFETCH(QSizeF, size);
        QFETCH(QRectF, box);
        ActivityIndicator indicator(u"Checking SSL..."_qs, center, size.width(), size.height());
        QCOMPARE(frame(indicator.view()), box);
    }

    void boxHoldsASpinnerThenItsTitle()
    {
        ActivityIndicator indicator(u"Checking SSL..."_qs, QPointF(160, 284), 200, 50);
        QCOMPARE(indicator.title(), u"Checking SSL..."_qs);
        QWidget *box = indicator.view();
        QCOMPARE(backgroundColor(box), QColor::fromRgbF(0, 0, 0, 0.5f));
        QCOMPARE(layer(box)->cornerRadius(), 10.0);

        // Only direct children count, so the parts inside the spinner and label are not included;
        // they come in the order added, spinner first.
        const QList<QWidget *> subviews = box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        QCOMPARE(subviews.size(), 2);
        ActivityIndicatorView *spinner = indicator.activityIndicator();
        QCOMPARE(subviews.first(), spinner);
        QCOMPARE(frame(spinner), QRectF(0, 0, 50, 50));
        QCOMPARE(spinner->color(), QColor(Qt::white));
        QVERIFY(!spinner->hidesWhenStopped());
        QVERIFY(!spinner->isAnimating());

        auto *label = qobject_cast<QLabel *>(subviews.last());
        QVERIFY(label);
        QCOMPARE(label->text(), u"Checking SSL..."_qs);
        // The label begins at x 60, ten points past the 50-wide spinner, and spans the box's full
        // height.
        QCOMPARE(frame(label), QRectF(60, 0, 200, 50));
        QCOMPARE(textColor(label), QColor(Qt::white));
    }

    void theCallerAddsStartsStopsAndRemoves()
    {
        QWidget screen;
        screen.resize(320, 568);
        ActivityIndicator indicator(u"Checking SSL..."_qs, QRectF(screen.rect()).center(), 200, 50);
        QVERIFY(!indicator.view()->parent()); // not added by itself

        // Placing is the caller's job: the box goes on the screen and the spinner starts before
        // the window is shown.
        addSubview(&screen, indicator.view());
        indicator.activityIndicator()->startAnimating();
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QVERIFY(indicator.view()->isVisible());
        QVERIFY(indicator.activityIndicator()->isAnimating());

        indicator.activityIndicator()->stopAnimating();
        QVERIFY(indicator.activityIndicator()->isVisible()); // stays, not hidden when stopped
        removeFromSuperview(indicator.view());
        // Removing the box leaves the screen with no children at all, so the spinner and label
        // went with it.
        QVERIFY(screen.findChildren<QWidget *>().isEmpty());
        QVERIFY(indicator.view()); // the indicator keeps its box
    }

    void releasingTheIndicatorReleasesItsBox()
    {
        QWidget screen;
        QPointer<QWidget> box;
        {
            ActivityIndicator indicator(u"Checking SSL..."_qs, QPointF(0, 0), 200, 50);
            box = indicator.view();
            addSubview(&screen, box);
        }
        // The indicator's destructor deletes its box even while the box has a parent, and the
        // QPointer sees it go.
        QVERIFY(!box);
        QVERIFY(screen.findChildren<QWidget *>().isEmpty());
    }

    void aBoxDeletedWithItsScreenIsNoProblem()
    {
        auto *screen = new QWidget;
        ActivityIndicator indicator(u"Checking SSL..."_qs, QPointF(0, 0), 200, 50);
        addSubview(screen, indicator.view());
        delete screen;
        // Deleting the parent deletes the box, and the indicator then gives null for both rather
        // than pointers to freed widgets.
        QVERIFY(!indicator.view());
        QVERIFY(!indicator.activityIndicator());
    }
};

KESTRAVE_TEST_MAIN(TestActivityIndicator)
#include "tst_activityindicator.moc"
