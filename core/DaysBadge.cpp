#include "DaysBadge.h"

#include "OrphanFunctions.h"

DaysBadge daysBadge(const QDateTime &expiresOn, const QDateTime &now)
{
    const ExpiryCategory status = monitoringStatus(expiresOn, now);
    const qint64 days = daysUntil(expiresOn, now);
    QString text;
    if (status == ExpiryCategory::Expired)
        text = expiredBadgeText;
    else if (days >= 1000)
        text = manyDaysBadgeText;
    else
        text = QString::number(days);
    return { text, status, expiryCategoryColor(status) };
}
