/*
 * Qt Test cases for the free view helpers: frame rounding and arithmetic, alpha, background and
 * text colours, adding and removing subviews, and the per-widget ViewLayer with its corner radius,
 * border and shadow. Scene builds a white 100×100 window with a black child at (20, 20, 40, 40),
 * and pixelAt grabs that window, so the painting checks read rendered pixels instead of trusting
 * the setters. Each test builds its own widgets locally, so no state carries from one test to the
 * next.
 */
#include <platform/View.h>
#include <platform/ViewLayer.h>
#include <tests/support/TestMain.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// Grabs the whole window as rendered, including every effect on the child, and reads one pixel of
// the resulting image.
QColor pixelAt(QWidget *window, QPoint point)
{
    return window->grab().toImage().pixelColor(point);
}

// A white window holding one black child at (20, 20, 40, 40).
struct Scene
{
    // The child is heap-allocated with the window as its parent, so destroying the window also
    // deletes the child.
    Scene()
    {
        window.resize(100, 100);
        setBackgroundColor(&window, Qt::white);
        child = new QWidget(&window);
        child->setGeometry(20, 20, 40, 40);
        setBackgroundColor(child, Qt::black);
    }
    QWidget window;
    QWidget *child;
};

} // namespace

class TestView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void framesRoundToWholePoints()
    {
        QWidget view;
        // Each edge rounds to the nearest whole point: 10.4→10, 20.6→21, 100.5→101, 30.2→30.
        setFrame(&view, QRectF(10.4, 20.6, 100.5, 30.2));
        QCOMPARE(frame(&view), QRectF(10, 21, 101, 30));
    }

    void frameArithmetic_data()
    {
        QTest::addColumn<QRectF>("result");
        QTest::addColumn<QRectF>("expected");
        const QRectF f(10, 20, 100, 40);
        // Setting an edge or centre moves the frame and keeps its size. For example, centre x 195
        // gives left 195 − 100/2 = 145, and centre (0, 0) gives (−50, −20).
        QTest::addRow("left") << withLeft(f, -100) << QRectF(-100, 20, 100, 40);
        QTest::addRow("top") << withTop(f, 5) << QRectF(10, 5, 100, 40);
        QTest::addRow("center x") << withCenterX(f, 195) << QRectF(145, 20, 100, 40);
        QTest::addRow("center") << withCenter(f, QPointF(0, 0)) << QRectF(-50, -20, 100, 40);
        QTest::addRow("width keeps left") << withWidth(f, 30) << QRectF(10, 20, 30, 40);
        QTest::addRow("height keeps top") << withHeight(f, 8) << QRectF(10, 20, 100, 8);
        // The bottom of a frame is its top plus its height, not one point less.
        QTest::addRow("bottom") << withTop(f, f.bottom() + 5) << QRectF(10, 65, 100, 40);
    }

    void frameArithmetic()
    {
        QFETCH(QRectF, result);
        QFETCH(QRectF, expected);
        QCOMPARE(result, expected);
    }

    void alphaDrawsTheViewTranslucent()
    {
        Scene scene;
        QCOMPARE(alpha(scene.child), 1.0);
        QVERIFY(!scene.child->graphicsEffect()); // no layer until one is needed
        setAlpha(scene.child, 0.5);
        QCOMPARE(alpha(scene.child), 0.5);
        // Half-opaque black over white gives a red of about 128; the ±1 allows for rounding in the
        // blend.
        QVERIFY(qAbs(pixelAt(&scene.window, { 40, 40 }).red() - 128) <= 1);
        setAlpha(scene.child, 0);
        // At alpha 0 only the window's white shows through. Alpha 1 must then give plain black
        // back.
        QCOMPARE(pixelAt(&scene.window, { 40, 40 }), QColor(Qt::white));
        setAlpha(scene.child, 1);
        QCOMPARE(pixelAt(&scene.window, { 40, 40 }), QColor(Qt::black));
    }

    void aTransparentViewLetsClicksThrough()
    {
        QWidget window;
        window.resize(100, 100);
        auto *button = new QPushButton(&window);
        button->setGeometry(0, 0, 100, 100);
        auto *cover = new QLabel(&window);
        cover->setGeometry(0, 0, 100, 100);
        QSignalSpy clicked(button, &QPushButton::clicked);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The cover label was created after the button, so it is stacked above it and receives the
        // click.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(clicked.size(), 0); // the cover takes it
        // An alpha of 0.005 makes the cover let clicks through to the button. At 0.02 it takes
        // them again, so the cut-off lies between these two values.
        setAlpha(cover, 0.005);
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(clicked.size(), 1);
        setAlpha(cover, 0.02);
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(clicked.size(), 1);
    }

    void coloursOfBackgroundAndText()
    {
        QLabel label;
        // A plain label starts with a transparent background, and setting transparent turns
        // auto-fill off again.
        QCOMPARE(backgroundColor(&label), QColor(Qt::transparent));
        setBackgroundColor(&label, QColor(214, 59, 71));
        QCOMPARE(backgroundColor(&label), QColor(214, 59, 71));
        setBackgroundColor(&label, Qt::transparent);
        QVERIFY(!label.autoFillBackground());

        QPushButton button;
        // The text role depends on the widget: ButtonText for a button, WindowText for a label.
        setTextColor(&button, Qt::red);
        QCOMPARE(button.palette().color(QPalette::ButtonText), QColor(Qt::red));
        QCOMPARE(textColor(&button), QColor(Qt::red));
        setTextColor(&label, Qt::blue);
        QCOMPARE(label.palette().color(QPalette::WindowText), QColor(Qt::blue));
    }

    void subviewsGoOnTopAndComeOff()
    {
        QWidget parent;
        auto *first = new QWidget(&parent);
        auto *second = new QWidget(&parent);
        // Second is created later, so it starts above first; addSubview must raise first past it.
        Q_UNUSED(second)
        addSubview(&parent, first);
        QCOMPARE(parent.children().last(), first); // raised above its sibling
        // Removing a view clears its parent and hides it. Adding it again reparents it and shows
        // it.
        removeFromSuperview(first);
        QVERIFY(!first->parent());
        QVERIFY(first->isHidden());
        addSubview(&parent, first);
        QCOMPARE(first->parentWidget(), &parent);
        QVERIFY(!first->isHidden());
    }

    void roundedCornersClipThePainting()
    {
        Scene scene;
        layer(scene.child)->setCornerRadius(12);
        // (21, 21) is one pixel inside the child's corner, outside a 12-point arc, so the window's
        // white shows there.
        QCOMPARE(pixelAt(&scene.window, { 21, 21 }), QColor(Qt::white)); // cut corner
        QCOMPARE(pixelAt(&scene.window, { 40, 21 }), QColor(Qt::black)); // straight edge stays
    }

    void borderIsDrawnInsideTheBounds()
    {
        Scene scene;
        setBackgroundColor(scene.child, Qt::white);
        layer(scene.child)->setBorderWidth(2);
        layer(scene.child)->setBorderColor(Qt::red);
        // A 2-point border is painted on the child's own top row (y 20) and not outside it (y 19).
        // The centre keeps the white background.
        QCOMPARE(pixelAt(&scene.window, { 40, 20 }), QColor(Qt::red));
        QCOMPARE(pixelAt(&scene.window, { 40, 19 }), QColor(Qt::white));
        QCOMPARE(pixelAt(&scene.window, { 40, 40 }), QColor(Qt::white));
    }

    void shadowFallsOutsideTheView()
    {
        Scene scene;
        ViewLayer *viewLayer = layer(scene.child);
        viewLayer->setShadowColor(Qt::black);
        viewLayer->setShadowOpacity(0.4);
        viewLayer->setShadowOffset({ 0, 0 });
        viewLayer->setShadowRadius(10);
        // The child's right edge is at x 59, so x 62 lies 3 points into the 10-point shadow and
        // must be darker than white. At x 90 the shadow has faded out.
        const QColor justOutside = pixelAt(&scene.window, { 62, 40 });
        QVERIFY2(justOutside.red() < 240, qPrintable(justOutside.name()));
        QCOMPARE(pixelAt(&scene.window, { 90, 40 }), QColor(Qt::white)); // fades out
        QCOMPARE(pixelAt(&scene.window, { 40, 40 }), QColor(Qt::black));
    }

    void aLayerThatChangesNothingStepsAside()
    {
        Scene scene;
        ViewLayer *viewLayer = layer(scene.child);
        // Fetching the layer does not enable it. Only a property that changes the painting does,
        // and resetting that property disables it again. Repeated layer() calls return the same
        // object.
        QVERIFY(!viewLayer->isEnabled());
        viewLayer->setCornerRadius(4);
        QVERIFY(viewLayer->isEnabled());
        viewLayer->setCornerRadius(0);
        QVERIFY(!viewLayer->isEnabled());
        QCOMPARE(layer(scene.child), viewLayer);
    }
};

KESTRAVE_TEST_MAIN(TestView)
#include "tst_view.moc"
