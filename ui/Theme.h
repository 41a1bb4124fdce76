#pragma once

#include <core/CheckVerdict.h>

#include <QColor>
#include <QFont>

class QApplication;

// The look of the app: one calm palette around the certificate status colours, one type scale
// and one spacing scale. apply() sets them for the whole application.
//
// Interface files pick a text style with the dynamic property textStyle on a label, button or
// text field ("largeTitle", "title", "headline", "body", "callout", "caption", "counter",
// "badge"),
// a fixed grey text with secondary=true, and a button's look with buttonStyle ("filled",
// "plain" is the default, "badge", "menuEntry"). Colours that code changes at run time
// (titles of failing checks, badges of the lists) are set through the palette, which these
// styles leave alone.
namespace Theme {

QColor toColor(const Rgba &rgba);

// Status colours.
QColor expiredColor();
QColor expiringSoonColor();
QColor safeColor();
QColor failingTitleColor();
QColor stopMonitoringColor();

// Surfaces and text.
QColor tintColor();
QColor backgroundColor();
QColor surfaceColor();
QColor primaryTextColor();
QColor secondaryTextColor();
QColor separatorColor();
QColor fieldBorderColor();
QColor overlayBackdropColor();

enum class TextStyle { LargeTitle, Title, Headline, Body, Callout, Caption, Counter, Badge };
QFont font(TextStyle style);

// Spacing, in points.
inline constexpr int spacingTight = 4;
inline constexpr int spacingSmall = 8;
inline constexpr int spacingMedium = 12;
inline constexpr int spacingLarge = 16;
inline constexpr int spacingExtraLarge = 24;
inline constexpr int cornerRadius = 10;

QString styleSheet();
void apply(QApplication &app);

} // namespace Theme
