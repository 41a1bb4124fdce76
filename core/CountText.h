#pragma once

#include <QString>
#include <QStringView>

// Whether a count reads with the singular noun: one (and minus one, as in "-1 day").
bool takesSingular(qint64 count);
// The same for a count written as text, as the check service writes its days left.
bool takesSingular(QStringView countText);

// "1 reminder", "3 reminders", "0 reminders".
QString countText(qint64 count, QStringView singular, QStringView plural);
