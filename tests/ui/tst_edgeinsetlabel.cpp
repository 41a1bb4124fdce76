/*
 * Tests EdgeInsetLabel against a plain QLabel with the same text. Its size hint grows by the
 * insets, and with no insets it lays out and draws the same as the plain label. Its text moves
 * right by the left inset. The insets are properties that can be set by name, and changing one
 * relays out the label.
 */
#include <tests/support/TestMain.h>
#include <ui/EdgeInsetLabel.h>

#include <QVBoxLayout>

namespace {

const QString text = u"issuer.example.org"_qs;

QImage pictureOf(QLabel &label)
{
    label.resize(label.sizeHint());
    return label.grab().toImage();
}

// The leftmost column that differs from the label's background.
int firstInkColumn(const QImage &image)
{
    // The top-right pixel is taken as the background, since the text starts at the left.
    const QRgb background = image.pixel(image.width() - 1, 0);
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) != background)
                return x;
        }
    }
    // -1 when the image holds no ink at all.
    return -1;
}

} // namespace

class TestEdgeInsetLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void insetsGrowTheSizeHint_data()
    {
        QTest::addColumn<EdgeInsets>("insets");
        QTest::addColumn<QSize>("growth");
        // Insets run top, left, bottom, right: width grows by left plus right, 8 + 8 = 16, and
        // height by top plus bottom, 4 + 4 = 8.
        QTest::addRow("4, 8, 4, 8") << EdgeInsets { 4, 8, 4, 8 } << QSize(16, 8);
        QTest::addRow("top only") << EdgeInsets { 6, 0, 0, 0 } << QSize(0, 6);
        // Width grows by 2 + 4 = 6 and height by 1 + 3 = 4.
        QTest::addRow("uneven") << EdgeInsets { 1, 2, 3, 4 } << QSize(6, 4);
        // Qt's contents margins stop at zero, and so do the insets' effect.
        QTest::addRow("negative counts as none") << EdgeInsets { -2, -3, 4, -3 } << QSize(0, 4);
    }

    void insetsGrowTheSizeHint()
    {
        QFETCH(EdgeInsets, insets);
        QFETCH(QSize, growth);
        QLabel plain(text);
        EdgeInsetLabel label;
        label.setText(text);
        label.setTextInsets(insets);
        QCOMPARE(label.textInsets(), insets);
        QCOMPARE(label.sizeHint(), plain.sizeHint() + growth);
    }

    void zeroInsetsLayOutAndDrawLikeAPlainLabel()
    {
        QLabel plain(text);
        EdgeInsetLabel label;
        label.setText(text);
        QCOMPARE(label.textInsets(), EdgeInsets {});
        QCOMPARE(label.sizeHint(), plain.sizeHint());
        QCOMPARE(label.minimumSizeHint(), plain.minimumSizeHint());
        QCOMPARE(pictureOf(label), pictureOf(plain));
    }

    void textIsDrawnInsideTheInsets()
    {
        QLabel plain(text);
        EdgeInsetLabel label;
        label.setText(text);
        label.setLeftTextInset(20);
        QCOMPARE(firstInkColumn(pictureOf(label)), firstInkColumn(pictureOf(plain)) + 20);
    }

    void insetsAreSetByNameAsAnInterfaceFileDoes()
    {
        EdgeInsetLabel label;
        for (const char *name : { "topTextInset", "leftTextInset", "bottomTextInset", "rightTextInset" })
            QVERIFY(label.setProperty(name, 5.0));
        QCOMPARE(label.textInsets(), (EdgeInsets { 5, 5, 5, 5 }));
        QCOMPARE(label.property("leftTextInset").toDouble(), 5.0);
    }

    void changingAnInsetAfterLayoutResizesTheLabel()
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        // A fixed-size layout sizes the label to its size hint, so a larger hint shows up as a
        // wider label after the next layout pass, which the polling waits for.
        column->setSizeConstraint(QLayout::SetFixedSize);
        auto *label = new EdgeInsetLabel(&window);
        label->setText(text);
        column->addWidget(label);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const int width = label->width();

        label->setLeftTextInset(12);
        QTRY_COMPARE(label->width(), width + 12);
        QCOMPARE(label->leftTextInset(), 12.0);
    }
};

KESTRAVE_TEST_MAIN(TestEdgeInsetLabel)
#include "tst_edgeinsetlabel.moc"
