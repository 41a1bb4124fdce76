/*
 * Tests daysBadge, which builds a badge from an expiry instant and a now: a days-left text, a
 * status from the expiry categories, that status's colour and a caption. The text counts whole
 * days downward, shows "999+" from 1000 days on and says "EXPIRED" once the instant has passed.
 */
#include <core/DaysBadge.h>
#include <tests/support/TestMain.h>

namespace {

const QDateTime now = QDateTime(QDate(2026, 3, 28), QTime(12, 0), Qt::UTC);
constexpr qint64 day = 86400;

} // namespace

class TestDaysBadge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textAndStatus_data()
    {
        QTest::addColumn<qint64>("secondsAhead");
        QTest::addColumn<QString>("text");
        QTest::addColumn<ExpiryCategory>("status");
        // Less than a whole day left reads "0".
        QTest::addRow("12 hours") << 12 * 3600LL << u"0"_qs << ExpiryCategory::ExpiringSoon;
        QTest::addRow("one day") << day + 60 << u"1"_qs << ExpiryCategory::ExpiringSoon;
        QTest::addRow("two days") << 2 * day << u"2"_qs << ExpiryCategory::ExpiringSoon;
        QTest::addRow("6 days 23 hours") << 7 * day - 3600 << u"6"_qs << ExpiryCategory::ExpiringSoon;
        QTest::addRow("exactly 7 days") << 7 * day << u"7"_qs << ExpiryCategory::Safe;
        QTest::addRow("999 days and some hours") << 999 * day + 7200 << u"999"_qs << ExpiryCategory::Safe;
        // From 1000 days on, the text is capped at "999+".
        QTest::addRow("1000 days") << 1000 * day << u"999+"_qs << ExpiryCategory::Safe;
        // At the exact instant of expiry the badge still reads "0" and is ExpiringSoon, not
        // expired.
        QTest::addRow("at the instant of expiry") << 0LL << u"0"_qs << ExpiryCategory::ExpiringSoon;
        QTest::addRow("one second ago") << -1LL << u"EXPIRED"_qs << ExpiryCategory::Expired;
        QTest::addRow("a year ago") << -365 * day << u"EXPIRED"_qs << ExpiryCategory::Expired;
    }

    void textAndStatus()
    {
        QFETCH(qint64, secondsAhead);
        QFETCH(QString, text);
        QFETCH(ExpiryCategory, status);
        const DaysBadge badge = daysBadge(now.addSecs(secondsAhead), now);
        QCOMPARE(badge.text, text);
        QCOMPARE(badge.status, status);
        QCOMPARE(badge.color, expiryCategoryColor(status));
        // The caption is singular only when the text is exactly "1".
        QCOMPARE(badge.caption, text == u"1" ? u"day left"_qs : u"days left"_qs);
    }
};

KESTRAVE_TEST_MAIN(TestDaysBadge)
#include "tst_daysbadge.moc"
