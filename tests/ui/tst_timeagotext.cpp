/*
 * Tests timeAgoText with table-driven Qt test rows. initTestCase pins the process time zone to
 * Europe/Berlin and confirms its winter and summer offsets, so every time built with local() has a
 * known UTC offset, including across the two clock changes of 2024. namesTheLargestWholeUnit_data
 * lists pairs of instant and now with the expected text, and namesTheLargestWholeUnit compares
 * each row. Two more tests cover an invalid instant and the default for now.
 */
#include <tests/support/TestMain.h>
#include <ui/timeAgoText.h>

#include <ctime>

namespace {

// A wall-clock time in the test's fixed zone.
QDateTime local(int year, int month, int day, int hour = 12, int minute = 0, int second = 0)
{
    // A QDateTime made from a date and time alone is in local time, which initTestCase fixes to
    // Europe/Berlin.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

} // namespace

class TestTimeAgoText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Clock changes on 2024-03-31 (02:00 -> 03:00) and 2024-10-27 (03:00 -> 02:00).
        qputenv("TZ", "Europe/Berlin");
        // tzset makes the C runtime reread TZ after qputenv. The two comparisons then prove the
        // zone took effect, UTC+1 in January and UTC+2 in July, before any row relies on it.
        tzset();
        QCOMPARE(local(2024, 1, 15).offsetFromUtc(), 3600);
        QCOMPARE(local(2024, 7, 15).offsetFromUtc(), 7200);
    }

    void namesTheLargestWholeUnit_data()
    {
        QTest::addColumn<QDateTime>("instant");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");

        // Most rows share this summer noon, so rows that cross no clock change measure plain
        // elapsed seconds.
        const QDateTime now = local(2024, 6, 15, 12, 0, 0);
        const auto ago = [&](qint64 seconds) { return now.addSecs(-seconds); };
        QTest::addRow("now itself") << now << now << u"Just now"_qs;
        QTest::addRow("1 s") << ago(1) << now << u"Just now"_qs;
        // Under 3 seconds reads "Just now". 2.999 s is still under, while exactly 3 s switches to
        // seconds.
        QTest::addRow("2.999 s") << now.addMSecs(-2999) << now << u"Just now"_qs;
        QTest::addRow("3 s") << ago(3) << now << u"3 seconds ago"_qs;
        QTest::addRow("59 s") << ago(59) << now << u"59 seconds ago"_qs;
        QTest::addRow("60 s") << ago(60) << now << u"1 minute ago"_qs;
        // Units are truncated, not rounded: 119 s is one whole minute, and 1 h 59 min is one hour.
        QTest::addRow("119 s") << ago(119) << now << u"1 minute ago"_qs;
        QTest::addRow("120 s") << ago(120) << now << u"2 minutes ago"_qs;
        QTest::addRow("1 h 59 min") << ago(3600 + 59 * 60) << now << u"1 hour ago"_qs;
        QTest::addRow("23 h") << ago(23 * 3600) << now << u"23 hours ago"_qs;
        QTest::addRow("24 h") << ago(24 * 3600) << now << u"1 day ago"_qs;
        QTest::addRow("6 days") << now.addDays(-6) << now << u"6 days ago"_qs;
        QTest::addRow("7 days") << now.addDays(-7) << now << u"1 week ago"_qs;
        // One hour short of 14 days is still one whole week.
        QTest::addRow("13 days 23 h") << now.addDays(-14).addSecs(3600) << now << u"1 week ago"_qs;
        QTest::addRow("14 days") << now.addDays(-14) << now << u"2 weeks ago"_qs;
        QTest::addRow("1 month 3 days") << local(2024, 5, 12) << now << u"1 month ago"_qs;
        QTest::addRow("11 months") << local(2023, 7, 15) << now << u"11 months ago"_qs;
        QTest::addRow("23 months") << local(2022, 7, 15) << now << u"1 year ago"_qs;
        QTest::addRow("25 years") << local(1999, 6, 15) << now << u"25 years ago"_qs;
        // An instant after now gives the same text as the same distance in the past.
        QTest::addRow("5 min ahead") << now.addSecs(5 * 60) << now << u"5 minutes ago"_qs;
        // Two years and one second ahead is at least two whole years.
        QTest::addRow("2 years ahead") << local(2026, 6, 15, 12, 0, 1) << now << u"2 years ago"_qs;
        // Only the elapsed time counts, not the zone each side is given in.
        QTest::addRow("now given in UTC") << ago(7200) << now.toUTC() << u"2 hours ago"_qs;

        // Month ends: a month from the 31st ends on the last day of a shorter month.
        QTest::addRow("Jan 31 to Feb 29") << local(2024, 1, 31) << local(2024, 2, 29) << u"1 month ago"_qs;
        // In the leap year 2024 a month from January 31 ends on February 29. February 28 is a day
        // short of that, so its 28 days read as 4 weeks.
        QTest::addRow("Jan 31 to Feb 28, leap year")
            << local(2024, 1, 31) << local(2024, 2, 28) << u"4 weeks ago"_qs;
        QTest::addRow("Mar 31 to Apr 30") << local(2024, 3, 31) << local(2024, 4, 30) << u"1 month ago"_qs;
        QTest::addRow("Mar 31 to Apr 29") << local(2024, 3, 31) << local(2024, 4, 29) << u"4 weeks ago"_qs;
        QTest::addRow("Dec 31 to Feb 29") << local(2023, 12, 31) << local(2024, 2, 29) << u"2 months ago"_qs;
        // A year from February 29 ends on February 28 of the following non-leap year.
        QTest::addRow("Feb 29 to Feb 28") << local(2024, 2, 29) << local(2025, 2, 28) << u"1 year ago"_qs;
        // A minute short of the month falls back to weeks: 31 days less a minute is 4 whole weeks.
        QTest::addRow("a minute short of a month")
            << local(2024, 5, 15) << local(2024, 6, 15, 11, 59) << u"4 weeks ago"_qs;

        // Clock changes: a day keeps the wall-clock time; what remains is elapsed time.
        QTest::addRow("23 h over spring forward")
            << local(2024, 3, 30) << local(2024, 3, 31) << u"1 day ago"_qs;
        // Noon to noon over spring forward is a calendar day of only 23 hours. A minute less is
        // not a whole day, so the 22 h 59 min elapsed gives 22 hours.
        QTest::addRow("22 h 59 min over spring forward")
            << local(2024, 3, 30) << local(2024, 3, 31, 11, 59) << u"22 hours ago"_qs;
        QTest::addRow("25 h over fall back") << local(2024, 10, 26) << local(2024, 10, 27) << u"1 day ago"_qs;
        // Noon to 11:00 over fall back is 24 hours elapsed but short of the wall-clock day, so it
        // reads in hours.
        QTest::addRow("24 h over fall back")
            << local(2024, 10, 26) << local(2024, 10, 27, 11, 0) << u"24 hours ago"_qs;
        QTest::addRow("a week over spring forward")
            << local(2024, 3, 27) << local(2024, 4, 3) << u"1 week ago"_qs;
        // From that 02:00 to 04:20 CET is 2 h 20 min of elapsed time, which gives 2 hours.
        QTest::addRow("from inside the repeated hour")
            << QDateTime::fromSecsSinceEpoch(1729990800) // 02:00 CET, the second 02:00 that night
            << local(2024, 10, 27, 4, 20) << u"2 hours ago"_qs;
    }

    void namesTheLargestWholeUnit()
    {
        QFETCH(QDateTime, instant);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        QCOMPARE(timeAgoText(instant, now), expected);
    }

    // An invalid instant yields no text, whatever now is.
    void invalidInstantGivesNoText() { QCOMPARE(timeAgoText(QDateTime(), local(2024, 6, 15)), QString()); }

    void defaultNowIsTheCurrentTime()
    {
        // Without a now argument the current time is used. The 5 extra seconds keep a slow run
        // well inside 3 hours.
        QCOMPARE(timeAgoText(QDateTime::currentDateTimeUtc().addSecs(-3 * 3600 - 5)), u"3 hours ago"_qs);
    }
};

KESTRAVE_TEST_MAIN(TestTimeAgoText)
#include "tst_timeagotext.moc"
