/*
 * Tests stringToDate, which reads service dates written as "yyyy-MM-dd HH:mm:ss" followed by Z or
 * a ±HH:MM offset into a UTC instant and rejects every other form with a warning. It also tests
 * daysUntil, which counts whole days downward, and dateToString, which writes an instant in local
 * time. initTestCase fixes the time zone so local-time results are the same on every machine.
 */
#include <core/OrphanFunctions.h>
#include <tests/support/TestMain.h>

#include <QTimeZone>

namespace {

// Builds a UTC instant from its parts.
QDateTime utc(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

} // namespace

class TestOrphanFunctions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before the first test function, so TZ is set before any date is converted.
    void initTestCase()
    {
        // A zone with daylight saving time, whatever the machine is set to.
        qputenv("TZ", "Europe/Berlin");
    }

    void convertsServiceDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("instant");
        QTest::addRow("Z") << u"2025-03-01 12:00:00Z"_qs << utc(2025, 3, 1, 12, 0, 0);
        // The offset is subtracted: 14:00 at +02:00 is 12:00 UTC.
        QTest::addRow("plus offset") << u"2025-03-01 14:00:00+02:00"_qs << utc(2025, 3, 1, 12, 0, 0);
        QTest::addRow("minus offset") << u"2025-03-01 07:30:00-04:30"_qs << utc(2025, 3, 1, 12, 0, 0);
        // 01:00 at +05:00 becomes 20:00 UTC on the previous day, crossing into the previous year.
        QTest::addRow("offset across midnight")
            << u"2025-01-01 01:00:00+05:00"_qs << utc(2024, 12, 31, 20, 0, 0);
        QTest::addRow("leap day") << u"2024-02-29 23:59:59Z"_qs << utc(2024, 2, 29, 23, 59, 59);
        QTest::addRow("far future") << u"9999-12-31 23:59:59Z"_qs << utc(9999, 12, 31, 23, 59, 59);
    }

    void convertsServiceDates()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, instant);
        const auto converted = stringToDate(text);
        QVERIFY(converted);
        QCOMPARE(*converted, instant);
    }

    void rejectsEveryOtherForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addRow("empty") << QString();
        QTest::addRow("NOT AVAILABLE") << u"NOT AVAILABLE"_qs;
        // A zone designator is required.
        QTest::addRow("no zone") << u"2025-03-01 12:00:00"_qs;
        QTest::addRow("T separator") << u"2025-03-01T12:00:00Z"_qs;
        QTest::addRow("two-digit year") << u"25-03-01 12:00:00Z"_qs;
        QTest::addRow("basic offset") << u"2025-03-01 12:00:00+0200"_qs;
        QTest::addRow("hour-only offset") << u"2025-03-01 12:00:00+02"_qs;
        QTest::addRow("lower-case z") << u"2025-03-01 12:00:00z"_qs;
        QTest::addRow("two blanks") << u"2025-03-01  12:00:00Z"_qs;
        // Surrounding blanks are not trimmed.
        QTest::addRow("trailing blank") << u"2025-03-01 12:00:00Z "_qs;
        QTest::addRow("leading blank") << u" 2025-03-01 12:00:00Z"_qs;
        QTest::addRow("trailing line break") << u"2025-03-01 12:00:00Z\n"_qs;
        QTest::addRow("fraction") << u"2025-03-01 12:00:00.5Z"_qs;
        QTest::addRow("month 13") << u"2025-13-01 12:00:00Z"_qs;
        QTest::addRow("February 30") << u"2025-02-30 12:00:00Z"_qs;
        QTest::addRow("hour 24") << u"2025-03-01 24:00:00Z"_qs;
        QTest::addRow("minute 60") << u"2025-03-01 12:60:00Z"_qs;
        // Leap seconds are refused.
        QTest::addRow("second 60") << u"2025-03-01 12:00:60Z"_qs;
        QTest::addRow("offset minutes 60") << u"2025-03-01 12:00:00+01:60"_qs;
        QTest::addRow("single-digit month") << u"2025-3-01 12:00:00Z"_qs;
        // Only ASCII digits are read.
        QTest::addRow("Arabic-Indic digits") << u"\u0662\u0660\u0662\u0665-03-01 12:00:00Z"_qs;
        QTest::addRow("year zero") << u"0000-01-01 00:00:00Z"_qs;
    }

    void rejectsEveryOtherForm()
    {
        QFETCH(QString, text);
        // QtTest fails the row unless this exact warning is emitted, so every rejection must log
        // it.
        QTest::ignoreMessage(QtWarningMsg, "ERROR: Date conversion failed due to mismatched format.");
        QVERIFY(!stringToDate(text));
    }

    void ignoresTheUsersLocale()
    {
        const QLocale previous;
        // The Egyptian Arabic locale writes Arabic-Indic digits, so parsing must not depend on the
        // default locale; the previous default is restored before comparing.
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
        const auto converted = stringToDate(u"2025-03-01 12:00:00Z"_qs);
        QLocale::setDefault(previous);
        // value_or turns a failed parse into an invalid instant that fails the comparison instead
        // of an empty optional being dereferenced.
        QCOMPARE(converted.value_or(QDateTime()), utc(2025, 3, 1, 12, 0, 0));
    }

    void countsWholeDaysDownward_data()
    {
        QTest::addColumn<qint64>("secondsAhead");
        QTest::addColumn<qint64>("days");
        QTest::addRow("exactly 7 days") << qint64(7 * 86400) << qint64(7);
        // Days are rounded down: 6 days and 23 hours give 6.
        QTest::addRow("6 days 23 hours") << qint64(7 * 86400 - 3600) << qint64(6);
        QTest::addRow("36 hours") << qint64(36 * 3600) << qint64(1);
        QTest::addRow("1 second") << qint64(1) << qint64(0);
        QTest::addRow("now") << qint64(0) << qint64(0);
        // Rounding down also holds below zero: one second ago is -1, and so is exactly one day
        // ago.
        QTest::addRow("1 second ago") << qint64(-1) << qint64(-1);
        QTest::addRow("exactly 1 day ago") << qint64(-86400) << qint64(-1);
        QTest::addRow("1000 days") << qint64(1000) * 86400 << qint64(1000);
    }

    void countsWholeDaysDownward()
    {
        QFETCH(qint64, secondsAhead);
        QFETCH(qint64, days);
        const QDateTime now = utc(2026, 3, 28, 12, 0, 0);
        QCOMPARE(daysUntil(now.addSecs(secondsAhead), now), days);
    }

    void daysUntilCountsFractionsOfASecond()
    {
        const QDateTime now = utc(2026, 3, 28, 12, 0, 0);
        // Milliseconds count: one millisecond before now is already day -1, and one millisecond
        // short of a day is still day 0.
        QCOMPARE(daysUntil(now.addMSecs(-1), now), qint64(-1));
        QCOMPARE(daysUntil(now.addMSecs(86400'000 - 1), now), qint64(0));
    }

    void displaysInTheUsersTimeZone()
    {
        // Berlin is at UTC+2 in July, so 22:30:05 UTC is 00:30:05 on the next day.
        QCOMPARE(dateToString(utc(2025, 7, 1, 22, 30, 5)), u"2025-07-02 00:30:05");
    }
};

KESTRAVE_TEST_MAIN(TestOrphanFunctions)
#include "tst_orphanfunctions.moc"
