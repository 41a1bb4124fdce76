/*
 * Builds a monitored host's days-left badge: monitoringStatus decides the status and colour, and
 * daysUntil gives the number shown.
 */
#include <core/DaysBadge.h>

#include <core/CountText.h>
#include <core/OrphanFunctions.h>

DaysBadge daysBadge(const QDateTime &expiresOn, const QDateTime &now)
{
    const ExpiryCategory status = monitoringStatus(expiresOn, now);
    const qint64 days = daysUntil(expiresOn, now);
    QString text;
    // Expired is tested first, so the "999+" cutoff and the number apply only to expiries not yet
    // passed.
    if (status == ExpiryCategory::Expired)
        text = expiredBadgeText;
    else if (days >= 1000)
        text = manyDaysBadgeText;
    else
        text = QString::number(days);
    const QString caption
        = takesSingular(days) && status != ExpiryCategory::Expired ? dayLeftCaption : daysLeftCaption;
    return { text, caption, status, expiryCategoryColor(status) };
}
