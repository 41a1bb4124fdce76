/*
 * Finds characters that change bidirectional layout or break lines, and writes each as an escaped
 * code so it is shown rather than applied.
 */
#include <core/VisibleText.h>

#include <algorithm>

bool isLayoutControl(QChar character)
{
    const char16_t code = character.unicode();
    return code == 0x061c || code == 0x200e || code == 0x200f || (code >= 0x202a && code <= 0x202e)
        || (code >= 0x2066 && code <= 0x2069) || code == 0x2028 || code == 0x2029;
}

QString withLayoutControlsShown(const QString &text)
{
    // The common case returns the text as given.
    if (std::none_of(text.cbegin(), text.cend(), isLayoutControl))
        return text;
    QString shown;
    shown.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (isLayoutControl(c))
            shown += u"\\u"_qs + QString::number(c.unicode(), 16).rightJustified(4, u'0');
        else
            shown += c;
    }
    return shown;
}
