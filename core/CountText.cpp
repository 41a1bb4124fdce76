/*
 * Picks singular or plural nouns for counts given as numbers or as text. Only 1 and -1 take the
 * singular.
 */
#include <core/CountText.h>

bool takesSingular(qint64 count)
{
    return count == 1 || count == -1;
}

bool takesSingular(QStringView countText)
{
    // Exact text match, so "01" or "+1" reads as plural.
    return countText == u"1" || countText == u"-1";
}

QString countText(qint64 count, QStringView singular, QStringView plural)
{
    return QString::number(count) + u' ' + (takesSingular(count) ? singular : plural).toString();
}
