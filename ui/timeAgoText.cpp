#include <ui/timeAgoText.h>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

inline constexpr QLatin1StringView justNowText { "Just now" };

struct UnitTexts
{
    QLatin1StringView one; // the whole text for exactly one unit
    QLatin1StringView many; // follows the number for two or more
};

// Largest unit first; seconds have no singular text, one and two seconds read "Just now".
enum Unit { Years, Months, Weeks, Days, Hours, Minutes, Seconds, UnitCount };

constexpr std::array<UnitTexts, UnitCount> unitTexts { {
    { "1 year ago"_L1, " years ago"_L1 },
    { "1 month ago"_L1, " months ago"_L1 },
    { "1 week ago"_L1, " weeks ago"_L1 },
    { "1 day ago"_L1, " days ago"_L1 },
    { "1 hour ago"_L1, " hours ago"_L1 },
    { "1 minute ago"_L1, " minutes ago"_L1 },
    { {}, " seconds ago"_L1 },
} };

constexpr qint64 minimumSecondsNamed = 3;

using Breakdown = std::array<qint64, UnitCount>;

// The greatest n >= 0 with step(n) <= end, searching down from an estimate that is never
// too small by more than the steps' irregularity (month lengths, clock changes).
template<typename Step> qint64 wholeSteps(qint64 estimate, const QDateTime &end, Step step)
{
    qint64 n = std::max<qint64>(estimate + 1, 0);
    while (n > 0 && step(n) > end)
        --n;
    return n;
}

Breakdown breakDown(const QDateTime &start, const QDateTime &end)
{
    Breakdown units {};
    const QDate startDate = start.date();
    const QDate endDate = end.date();

    // Months are counted from the start itself, not month by month, so that a start on the
    // 31st steps to the last day of shorter months without losing days for the later ones.
    const qint64 monthEstimate
        = (endDate.year() - startDate.year()) * 12LL + (endDate.month() - startDate.month());
    const qint64 months = wholeSteps(monthEstimate, end, [&](qint64 n) { return start.addMonths(int(n)); });
    units[Years] = months / 12;
    units[Months] = months % 12;
    QDateTime cursor = start.addMonths(int(months));

    const qint64 weeks
        = wholeSteps(cursor.date().daysTo(endDate) / 7, end, [&](qint64 n) { return cursor.addDays(n * 7); });
    units[Weeks] = weeks;
    cursor = cursor.addDays(weeks * 7);

    const qint64 days
        = wholeSteps(cursor.date().daysTo(endDate), end, [&](qint64 n) { return cursor.addDays(n); });
    units[Days] = days;
    cursor = cursor.addDays(days);

    // What is left is elapsed time, shorter than a calendar day give or take a clock change.
    qint64 seconds = cursor.msecsTo(end) / 1000;
    units[Hours] = seconds / 3600;
    seconds %= 3600;
    units[Minutes] = seconds / 60;
    units[Seconds] = seconds % 60;
    return units;
}

} // namespace

QString timeAgoText(const QDateTime &instant, const QDateTime &now)
{
    if (!instant.isValid() || !now.isValid())
        return {};
    const QDateTime a = instant.toLocalTime();
    const QDateTime b = now.toLocalTime();
    const Breakdown units = a <= b ? breakDown(a, b) : breakDown(b, a);

    for (int unit = Years; unit < UnitCount; ++unit) {
        const qint64 n = units[unit];
        const UnitTexts &texts = unitTexts[unit];
        if (n >= (unit == Seconds ? minimumSecondsNamed : 2))
            return QString::number(n) + texts.many;
        if (n == 1 && !texts.one.isEmpty())
            return texts.one;
    }
    return justNowText;
}
