/*
 * Checks the app's look: each image the screens ask for is found, shares its icon data on repeated
 * lookups and is drawn sharp at three times density. An unknown name gives a null icon and a
 * warning, and the status colours and text sizes are fixed values. The theme's style sheet styles
 * widgets tagged with dynamic properties. Two functions check only that their files are written: a
 * sheet of the shared widgets and a sheet of every image, saved to the screenshot directory for a
 * person to look at. Tests that apply the theme clear the application style sheet at their end, so
 * later tests start unstyled.
 */
#include <platform/ActivityIndicatorView.h>
#include <platform/ImageView.h>
#include <platform/NavigationController.h>
#include <platform/NavigationItem.h>
#include <platform/ScreenController.h>
#include <platform/View.h>
#include <platform/ViewLayer.h>
#include <tests/support/TestMain.h>
#include <ui/ActivityIndicator.h>
#include <ui/CustomCellForCheckedHosts.h>
#include <ui/CustomCellForMonitoringHosts.h>
#include <ui/Images.h>
#include <ui/Theme.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The names the screens pass to imageNamed; some are file names and some plain names. Each one
// becomes a data row and one cell of the image sheet.
const QStringList imageNames { u"ico_eye_open.png"_qs, u"ico_eye_close.png"_qs, u"ico_eye_close_off.png"_qs,
    u"Invalid Icon"_qs, u"Valid Icon"_qs, u"Check New Icon"_qs, u"Menu Icon"_qs, u"Share Icon"_qs,
    u"Back Icon"_qs, u"Refresh Icon"_qs, u"Logo"_qs };

// Counts pixels with any alpha above zero, that is, anything drawn; a fully transparent image
// gives 0.
int inkedPixels(const QImage &image)
{
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 0;
    }
    return inked;
}

} // namespace

class TestLook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyImageTheScreensAskForIsThere_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : imageNames)
            QTest::addRow("%s", qPrintable(name)) << name;
    }

    void everyImageTheScreensAskForIsThere()
    {
        QFETCH(QString, name);
        const QIcon icon = imageNamed(name);
        QVERIFY(!icon.isNull());
        // A second lookup must give an icon with the same cache key, so both share the same icon
        // data.
        QCOMPARE(icon.cacheKey(), imageNamed(name).cacheKey());
        // Drawn for a dense screen, not scaled up from a small bitmap.
        const QPixmap sharp = icon.pixmap(QSize(48, 48), 3.0);
        // 48 logical pixels at a device pixel ratio of 3 gives 144 by 144 device pixels.
        QCOMPARE(sharp.size(), QSize(144, 144));
        // More than 144 * 144 / 50 = 414 pixels, about 2 percent, must be inked, so a blank or
        // nearly empty image fails.
        QVERIFY(inkedPixels(sharp.toImage()) > 144 * 144 / 50);
    }

    void anUnknownImageIsNull()
    {
        // ignoreMessage also makes the test fail if no matching warning is emitted.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"no image named .*ico_missing"_qs));
        QVERIFY(imageNamed(u"ico_missing.png"_qs).isNull());
    }

    void statusColoursAreTheCertificateColours()
    {
        QCOMPARE(Theme::expiredColor().name(), u"#d63b47"_qs);
        QCOMPARE(Theme::expiringSoonColor().name(), u"#fca600"_qs);
        QCOMPARE(Theme::safeColor().name(), u"#009966"_qs);
        QCOMPARE(Theme::failingTitleColor().name(), u"#bf3333"_qs);
        // The overlay backdrop is 80 percent opaque.
        QCOMPARE(Theme::overlayBackdropColor().alphaF(), 0.8f);
    }

    void textStylesFollowOneScale()
    {
        using Theme::TextStyle;
        // Each style must be strictly larger in pixel size than the one after it. Headline is left
        // out of this order because it matches Body in size and differs only by a heavier weight.
        const QList<TextStyle> largestFirst { TextStyle::Counter, TextStyle::LargeTitle, TextStyle::Title,
            TextStyle::Body, TextStyle::Callout, TextStyle::Caption };
        for (qsizetype i = 1; i < largestFirst.size(); ++i)
            QVERIFY(Theme::font(largestFirst.at(i - 1)).pixelSize()
                > Theme::font(largestFirst.at(i)).pixelSize());
        QCOMPARE(Theme::font(TextStyle::Headline).pixelSize(), Theme::font(TextStyle::Body).pixelSize());
        QVERIFY(Theme::font(TextStyle::Headline).weight() > Theme::font(TextStyle::Body).weight());
    }

    void applyingTheThemeStylesTaggedWidgets()
    {
        Theme::apply(*qApp);
        QLabel caption(u"Checked"_qs);
        caption.setProperty("textStyle", u"caption"_qs);
        caption.setProperty("secondary", true);
        // The application style sheet is applied to a widget when it is polished, so
        // ensurePolished is called before its font and palette are read.
        caption.ensurePolished();
        QCOMPARE(caption.font().pixelSize(), 13);
        QCOMPARE(caption.palette().color(QPalette::WindowText), Theme::secondaryTextColor());
        // Cleared so later tests are not styled by this one.
        qApp->setStyleSheet(QString());
    }

    // Not a check: the shared widgets in the theme, for a person to look at.
    void writeWidgetSheet()
    {
        Theme::apply(*qApp);
        auto *screen = new ScreenController;
        screen->setTitle(u"Kestrave"_qs);
        screen->navigationItem()->setLeftBarButtonItems(
            { new QAction(imageNamed(u"Menu Icon"_qs), u"Menu"_qs, screen) });
        screen->navigationItem()->setRightBarButtonItems(
            { new QAction(imageNamed(u"Share Icon"_qs), u"Share"_qs, screen) });
        NavigationController navigation(screen);
        navigation.resize(390, 844);

        auto *field = new QLineEdit(screen);
        field->setPlaceholderText(u"example.org"_qs);
        // Placed with fixed frames in a 390-wide screen: the field at y 80, the button at y 156,
        // the badge at y 226, and the list from y 270 to 730.
        setFrame(field, QRectF(20, 80, 350, 56));
        layer(field)->setCornerRadius(5);
        layer(field)->setBorderWidth(1);
        layer(field)->setBorderColor(Theme::fieldBorderColor());
        layer(field)->setShadowOpacity(0.2);
        layer(field)->setShadowRadius(7);
        layer(field)->setShadowOffset({ 0, 0 });
        auto *check = new QPushButton(u"Check"_qs, screen);
        check->setProperty("buttonStyle", u"filled"_qs);
        setFrame(check, QRectF(125, 156, 140, 48));
        auto *badge = new QPushButton(u"2"_qs, screen);
        badge->setProperty("buttonStyle", u"badge"_qs);
        badge->setProperty("badgeStatus", u"soon"_qs);
        setFrame(badge, QRectF(40, 226, 24, 24));
        layer(badge)->setCornerRadius(12);

        auto *list = new QWidget(screen);
        setBackgroundColor(list, Theme::surfaceColor());
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        auto *checked = new CustomCellForCheckedHosts;
        checked->host->setText(u"shop.example.org"_qs);
        checked->monitoringStatus->setImage(imageNamed(u"ico_eye_open.png"_qs));
        rows->addWidget(checked);
        // Three monitoring rows, one for each status colour, with sample badge texts EXPIRED, 3
        // and 999+.
        const QList<QColor> badges { Theme::expiredColor(), Theme::expiringSoonColor(), Theme::safeColor() };
        const QStringList days { u"EXPIRED"_qs, u"3"_qs, u"999+"_qs };
        for (qsizetype i = 0; i < badges.size(); ++i) {
            auto *cell = new CustomCellForMonitoringHosts;
            setBackgroundColor(cell->daysToExpiry, badges.at(i));
            setTextColor(cell->daysToExpiry, Qt::white);
            cell->daysToExpiry->setText(days.at(i));
            rows->addWidget(cell);
        }
        setFrame(list, QRectF(0, 270, 390, 460));

        ActivityIndicator indicator(u"Checking SSL..."_qs, QPointF(195, 780), 200, 50);
        addSubview(screen, indicator.view());
        indicator.activityIndicator()->startAnimating();

        navigation.show();
        // Waits until the window is exposed, so the grab shows it shown and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&navigation));
        QDir().mkpath(QStringLiteral(KESTRAVE_SCREENSHOT_DIR));
        QVERIFY(navigation.grab().save(QStringLiteral(KESTRAVE_SCREENSHOT_DIR "/widgets.png")));
        qApp->setStyleSheet(QString());
    }

    // Not a check: a sheet of every image for a person to look at.
    void writeImageSheet()
    {
        // Each image gets a 96-pixel cell and is drawn at 64 by 64 with a 16-pixel margin on each
        // side; 16 + 64 + 16 = 96, and the sheet is 96 times the image count wide.
        constexpr int cell = 96;
        QImage sheet(cell * int(imageNames.size()), cell, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Theme::backgroundColor());
        QPainter painter(&sheet);
        for (qsizetype i = 0; i < imageNames.size(); ++i)
            imageNamed(imageNames.at(i)).paint(&painter, QRect(int(i) * cell + 16, 16, 64, 64));
        painter.end();
        QDir().mkpath(QStringLiteral(KESTRAVE_SCREENSHOT_DIR));
        QVERIFY(sheet.save(QStringLiteral(KESTRAVE_SCREENSHOT_DIR "/images.png")));
    }
};

KESTRAVE_TEST_MAIN(TestLook)
#include "tst_look.moc"
