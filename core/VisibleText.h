#pragma once

#include <QChar>
#include <QString>

// Characters that change how the text around them is laid out instead of showing as
// themselves: the bidirectional marks, embeddings, overrides and isolates (U+200E, U+200F,
// U+061C, U+202A to U+202E, U+2066 to U+2069) and the line and paragraph separators (U+2028,
// U+2029). In a certificate's names they can make one text read as another ("moc.elpmaxe"
// shown as "example.com") or fake a line break.
bool isLayoutControl(QChar character);

// The text with each layout control written as its code ("\u202e"), so that it is seen
// and not applied. Every other character stays.
QString withLayoutControlsShown(const QString &text);
