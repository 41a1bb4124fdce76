/*
 * Gives the app its colours, fonts and style sheet from one place. The text styles are one table
 * of name, pixel size and weight, read both by font(), for code that sets fonts itself, and by
 * styleSheet(), for widgets marked with a textStyle property, so the two always agree. The expiry
 * colours come from the shared expiry categories and verdicts, so badges, status texts and buttons
 * use the same values. apply() installs the palette, the default Body font and the sheet on the
 * application.
 */
#include <ui/Theme.h>

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>

namespace Theme {

namespace {

struct TextStyleEntry
{
    TextStyle style;
    const char *name;
    int pixelSize;
    QFont::Weight weight;
};

constexpr TextStyleEntry textStyles[] = {
    { TextStyle::LargeTitle, "largeTitle", 30, QFont::Bold },
    { TextStyle::Title, "title", 22, QFont::DemiBold },
    { TextStyle::Headline, "headline", 17, QFont::DemiBold },
    { TextStyle::Body, "body", 17, QFont::Normal },
    { TextStyle::Callout, "callout", 15, QFont::Normal },
    { TextStyle::Caption, "caption", 13, QFont::Normal },
    { TextStyle::Counter, "counter", 40, QFont::Bold },
    { TextStyle::Badge, "badge", 15, QFont::Bold },
};

const TextStyleEntry &entryOf(TextStyle style)
{
    for (const TextStyleEntry &entry : textStyles) {
        if (entry.style == style)
            return entry;
    }
    // A style missing from the table falls back to the fourth entry, Body, at 17 px.
    return textStyles[3];
}

// Inter when it is installed (scripts/setup installs it); the desktop's sans-serif otherwise.
QString fontFamily()
{
    // Looked up once and kept for the rest of the process, so a font installed later is not used
    // until the next start.
    static const QString family = QFontDatabase::hasFamily(QStringLiteral("Inter"))
        ? QStringLiteral("Inter")
        : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return family;
}

QString rgba(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 2);
}

} // namespace

QColor toColor(const Rgba &rgba)
{
    // The components are expected in the range 0 to 1, as fromRgbF takes them.
    return QColor::fromRgbF(float(rgba.red), float(rgba.green), float(rgba.blue), float(rgba.alpha));
}

QColor expiredColor()
{
    return toColor(expiryCategoryColor(ExpiryCategory::Expired));
}

QColor expiringSoonColor()
{
    return toColor(expiryCategoryColor(ExpiryCategory::ExpiringSoon));
}

QColor safeColor()
{
    return toColor(expiryCategoryColor(ExpiryCategory::Safe));
}

QColor failingTitleColor()
{
    // This relies on presentVerdict returning a presentation for CheckVerdict::Expired, since the
    // result is dereferenced here.
    return toColor(presentVerdict(CheckVerdict::Expired)->titleColor);
}

QColor stopMonitoringColor()
{
    return QColor::fromRgbF(0.68f, 0.2f, 0.2f);
}

QColor tintColor()
{
    // The tint follows the safe colour, so buttons, highlights and filled buttons share it.
    return safeColor();
}

QColor backgroundColor()
{
    return QColor(0xf4, 0xf6, 0xf8);
}

QColor surfaceColor()
{
    return Qt::white;
}

QColor primaryTextColor()
{
    return QColor(0x1c, 0x27, 0x33);
}

QColor secondaryTextColor()
{
    return QColor(0x6b, 0x77, 0x85);
}

QColor separatorColor()
{
    return QColor(0xe1, 0xe5, 0xea);
}

QColor fieldBorderColor()
{
    return QColor::fromRgbF(0.61f, 0.61f, 0.61f);
}

QColor overlayBackdropColor()
{
    return QColor::fromRgbF(0.27f, 0.27f, 0.27f, 0.8f);
}

QFont font(TextStyle style)
{
    const TextStyleEntry &entry = entryOf(style);
    QFont font(fontFamily());
    font.setPixelSize(entry.pixelSize);
    font.setWeight(entry.weight);
    return font;
}

QString styleSheet()
{
    QString sheet;
    for (const TextStyleEntry &entry : textStyles) {
        // One rule for each style, e.g. the caption entry gives *[textStyle="caption"] {
        // font-size: 13px; font-weight: 400; }.
        sheet += QStringLiteral("*[textStyle=\"%1\"] { font-size: %2px; font-weight: %3; }\n")
                     .arg(QLatin1StringView(entry.name))
                     .arg(entry.pixelSize)
                     .arg(int(entry.weight));
    }
    // The placeholders follow the order of the arguments: %1 tint, %2 secondary text, %3 primary
    // text, %4 and %5 the tint through darker(130) and darker(115) for pressed states, %6
    // separator, %7 safe, %8 expired, %9 expiring soon; a badge defaults to the safe colour unless
    // its badgeStatus is expired or soon.
    sheet += QStringLiteral(R"(
QLabel[secondary="true"] { color: %2; }
QPushButton { border: none; background: transparent; font-size: 17px; padding: 6px 10px; }
QPushButton:pressed { color: %4; }
QPushButton[buttonStyle="filled"] {
    background: %1; color: white; border-radius: 12px; font-weight: 600; padding: 12px 24px;
}
QPushButton[buttonStyle="filled"]:pressed { background: %5; }
QPushButton[buttonStyle="badge"] { color: white; font-size: 12px; font-weight: 700; padding: 0; background: %7; }
QPushButton[badgeStatus="expired"] { background: %8; }
QPushButton[badgeStatus="soon"] { background: %9; }
QPushButton[buttonStyle="menuEntry"] { text-align: left; font-size: 17px; padding: 12px 24px; color: %3; }
QPushButton[buttonStyle="menuEntry"]:pressed { background: %6; }
QLineEdit { border: none; background: white; padding: 0 14px; font-size: 19px; color: %3;
    selection-background-color: %1; }
NavigationBar { font-size: 17px; }
NavigationBar QToolButton { border: none; color: %1; font-size: 17px; padding: 4px; }
#navigationTitle { font-size: 17px; font-weight: 600; color: %3; }
)")
                 .arg(rgba(tintColor()), rgba(secondaryTextColor()), rgba(primaryTextColor()),
                     rgba(tintColor().darker(130)), rgba(tintColor().darker(115)), rgba(separatorColor()),
                     rgba(safeColor()), rgba(expiredColor()), rgba(expiringSoonColor()));
    return sheet;
}

void apply(QApplication &app)
{
    // Starting from the current palette keeps every role that is not set here.
    QPalette palette = app.palette();
    palette.setColor(QPalette::Window, backgroundColor());
    palette.setColor(QPalette::Base, surfaceColor());
    palette.setColor(QPalette::AlternateBase, backgroundColor());
    palette.setColor(QPalette::WindowText, primaryTextColor());
    palette.setColor(QPalette::Text, primaryTextColor());
    palette.setColor(QPalette::PlaceholderText, secondaryTextColor());
    palette.setColor(QPalette::ButtonText, tintColor());
    palette.setColor(QPalette::Button, surfaceColor());
    palette.setColor(QPalette::Highlight, tintColor());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Mid, separatorColor());
    palette.setColor(QPalette::Midlight, separatorColor());
    app.setPalette(palette);
    // Widgets without a textStyle get the Body font, 17 px at normal weight.
    app.setFont(font(TextStyle::Body));
    // The sheet is set last; its rules take precedence over the palette for the widgets they
    // match.
    app.setStyleSheet(styleSheet());
}

} // namespace Theme
