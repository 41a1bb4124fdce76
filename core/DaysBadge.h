#pragma once

#include <core/CheckVerdict.h>

#include <QDateTime>
#include <QString>

inline constexpr QLatin1StringView expiredBadgeText { "EXPIRED" };
inline constexpr QLatin1StringView manyDaysBadgeText { "999+" };
inline constexpr QLatin1StringView daysLeftCaption { "days left" };
inline constexpr QLatin1StringView dayLeftCaption { "day left" };

// The days-left badge of a monitored host: the whole days until expiry ("999+" from a
// thousand on), or "EXPIRED" once the expiry has passed, in the monitoring list's status
// colour, with the caption that goes beside it ("day left" for one day).
struct DaysBadge
{
    QString text;
    QString caption;
    ExpiryCategory status = ExpiryCategory::Safe;
    Rgba color;

    friend bool operator==(const DaysBadge &, const DaysBadge &) = default;
};

DaysBadge daysBadge(const QDateTime &expiresOn, const QDateTime &now);
