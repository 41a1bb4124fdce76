/*
 * Tests turning a split answer into a verdict, presenting that verdict on screen, writing the
 * expiry line, and sorting expiry instants into categories with their colours. classifyAnswer
 * checks the valid, trusted and host-match flags in that order and reports the first failing one;
 * presentVerdict and presentAnswer map verdicts to a title, message, colour and icon.
 * expiryCategory and monitoringStatus compare an expiry instant with a now that every test passes
 * in, so results never depend on the real clock.
 */
#include <core/CheckVerdict.h>
#include <tests/support/TestMain.h>

#include <QTimeZone>

namespace {

// Builds an eight-field answer with fixed host, issuer, dates and days left; only the three flags,
// the sixth to eighth fields, vary.
QStringList answerWithFlags(const QString &valid, const QString &trusted, const QString &hostMatch)
{
    return { u"a.test"_qs, u"CA"_qs, u"2025-01-01 00:00:00Z"_qs, u"2026-01-01 00:00:00Z"_qs, u"10"_qs, valid,
        trusted, hostMatch };
}

// Fixed instant used as now by the expiry tests.
const QDateTime now = QDateTime(QDate(2026, 3, 28), QTime(12, 0), Qt::UTC);

} // namespace

class TestCheckVerdict : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstFailingFlagWins_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<CheckVerdict>("verdict");
        // The valid flag is checked first, so Expired wins even when every flag fails.
        QTest::addRow("0 0 0") << answerWithFlags(u"0"_qs, u"0"_qs, u"0"_qs) << CheckVerdict::Expired;
        QTest::addRow("0 1 1") << answerWithFlags(u"0"_qs, u"1"_qs, u"1"_qs) << CheckVerdict::Expired;
        QTest::addRow("1 0 0") << answerWithFlags(u"1"_qs, u"0"_qs, u"0"_qs) << CheckVerdict::Untrusted;
        QTest::addRow("1 1 0") << answerWithFlags(u"1"_qs, u"1"_qs, u"0"_qs) << CheckVerdict::HostMismatch;
        QTest::addRow("1 1 1") << answerWithFlags(u"1"_qs, u"1"_qs, u"1"_qs) << CheckVerdict::Valid;
        // Empty flags are not failing, so the answer counts as valid.
        QTest::addRow("empty flags") << answerWithFlags({}, {}, {}) << CheckVerdict::Valid;
        QTest::addRow("00, 0 and blank, 0 and line break")
            << answerWithFlags(u"00"_qs, u"0 "_qs, u"0\n"_qs) << CheckVerdict::Valid;
        // Fields after the eighth are ignored, even when they hold "0".
        QTest::addRow("twelve fields")
            << answerWithFlags(u"1"_qs, u"0"_qs, u"1"_qs) + QStringList { u"0"_qs, u"0"_qs, u"x"_qs, u"y"_qs }
            << CheckVerdict::Untrusted;
        // A single empty field gives the NoCertificate verdict rather than no verdict.
        QTest::addRow("empty answer") << QStringList { QString() } << CheckVerdict::NoCertificate;
    }

    void firstFailingFlagWins()
    {
        QFETCH(QStringList, fields);
        QFETCH(CheckVerdict, verdict);
        QCOMPARE(classifyAnswer(fields), std::optional(verdict));
    }

    void partialAndIncompleteAnswersHaveNoVerdict()
    {
        QVERIFY(!classifyAnswer({ u"a"_qs, u"b"_qs }));
        // Seven fields make an incomplete answer, which has no verdict even when all three flags
        // are "0".
        QVERIFY(!classifyAnswer(answerWithFlags(u"0"_qs, u"0"_qs, u"0"_qs).mid(0, 7)));
    }

    void presentsFailingVerdicts()
    {
        const auto expired = presentVerdict(CheckVerdict::Expired);
        QVERIFY(expired);
        QCOMPARE(expired->title, u"Expired Certificate");
        QCOMPARE(expired->message, u"The certificate has expired.");
        // Only the expired presentation carries an expiry caption.
        QCOMPARE(expired->expiryCaption.value_or(QString()), u"EXPIRED ON");

        const auto untrusted = presentVerdict(CheckVerdict::Untrusted);
        QCOMPARE(untrusted->title, u"Untrusted Certificate");
        QCOMPARE(untrusted->message, u"This certificate looks self-signed.");
        QVERIFY(!untrusted->expiryCaption);

        const auto mismatch = presentVerdict(CheckVerdict::HostMismatch);
        QCOMPARE(mismatch->title, u"Insecure Certificate");
        QCOMPARE(mismatch->message, u"Installed certificate is not for this host.");

        for (const auto &presentation : { *expired, *untrusted, *mismatch }) {
            QCOMPARE(presentation.titleColor, (Rgba { 0.75, 0.2, 0.2, 1.0 }));
            QCOMPARE(presentation.iconName, u"Invalid Icon");
        }
        // Valid and NoCertificate verdicts have no failure presentation.
        QVERIFY(!presentVerdict(CheckVerdict::Valid));
        QVERIFY(!presentVerdict(CheckVerdict::NoCertificate));
    }

    void untrustedAnswersShowTheServicesReason_data()
    {
        QTest::addColumn<QString>("trusted");
        QTest::addColumn<QStringList>("reasonField"); // empty: the answer has no field 15
        QTest::addColumn<QString>("message");
        const QString generic = u"This certificate looks self-signed."_qs;
        // A reason is shown with its first letter in upper case and a full stop added.
        QTest::addRow("a reason") << u"0"_qs << QStringList { u"the key is too weak (RSA 1024)"_qs }
                                  << u"The key is too weak (RSA 1024)."_qs;
        // The reason "self-signed" keeps the generic message.
        QTest::addRow("self-signed keeps the text")
            << u"0"_qs << QStringList { u"self-signed"_qs } << generic;
        QTest::addRow("empty reason") << u"0"_qs << QStringList { QString() } << generic;
        QTest::addRow("an older service's answer") << u"0"_qs << QStringList() << generic;
        // A reason that already ends in a full stop gets no second one.
        QTest::addRow("a reason that ends its sentence")
            << u"0"_qs << QStringList { u"revoked."_qs } << u"Revoked."_qs;
        // In this test, "x" stands for building an expired answer; the expired message wins over
        // any reason.
        QTest::addRow("expired wins over the reason")
            << u"x"_qs << QStringList { u"self-signed"_qs } << u"The certificate has expired."_qs;
    }

    void untrustedAnswersShowTheServicesReason()
    {
        QFETCH(QString, trusted);
        QFETCH(QStringList, reasonField);
        QFETCH(QString, message);
        const bool expired = trusted == u"x"_qs;
        QStringList fields
            = answerWithFlags(expired ? u"0"_qs : u"1"_qs, expired ? u"0"_qs : trusted, u"1"_qs);
        // Seven empty fields pad the answer from eight fields to fourteen, so the reason lands in
        // field 15.
        if (!reasonField.isEmpty())
            fields << QStringList(7, QString()) << reasonField;
        QCOMPARE(presentAnswer(fields)->message, message);
        // trustReason gives field 15's text, or an empty string when the answer has no such field,
        // which matches value(0) on an empty list.
        QCOMPARE(trustReason(fields), reasonField.value(0));
    }

    void expiryLineKeepsTheServiceTexts_data()
    {
        QTest::addColumn<QString>("expiresOn");
        QTest::addColumn<QString>("daysLeft");
        QTest::addColumn<QString>("line");
        const QString date = u"2026-01-01 00:00:00Z"_qs;
        // The line is the expiry text, " (", the days-left text and " days)"; the singular "day"
        // appears only for "1" and "-1".
        QTest::addRow("many") << date << u"1600"_qs << date + u" (1600 days)"_qs;
        QTest::addRow("one") << date << u"1"_qs << date + u" (1 day)"_qs;
        QTest::addRow("none") << date << u"0"_qs << date + u" (0 days)"_qs;
        QTest::addRow("minus one") << date << u"-1"_qs << date + u" (-1 day)"_qs;
        QTest::addRow("past") << date << u"-3"_qs << date + u" (-3 days)"_qs;
        // "1 " is not "1", so it takes the plural, and the blank it carries doubles the space.
        QTest::addRow("one with a blank") << date << u"1 "_qs << date + u" (1  days)"_qs;
        // Empty texts still produce the surrounding frame.
        QTest::addRow("empty") << QString() << QString() << u" ( days)"_qs;
    }

    void expiryLineKeepsTheServiceTexts()
    {
        QFETCH(QString, expiresOn);
        QFETCH(QString, daysLeft);
        QFETCH(QString, line);
        QCOMPARE(expiryLine(expiresOn, daysLeft), line);
    }

    void expiryCategoryBoundaries_data()
    {
        QTest::addColumn<qint64>("secondsFromNow");
        QTest::addColumn<ExpiryCategory>("stored");
        QTest::addColumn<ExpiryCategory>("listStatus");
        const qint64 day = 86400;
        // One second past the expiry counts as Expired for both functions.
        QTest::addRow("one second ago") << qint64(-1) << ExpiryCategory::Expired << ExpiryCategory::Expired;
        // The two functions part only at zero seconds: expiryCategory gives Safe while
        // monitoringStatus gives ExpiringSoon.
        QTest::addRow("exactly now") << qint64(0) << ExpiryCategory::Safe << ExpiryCategory::ExpiringSoon;
        QTest::addRow("one second ahead")
            << qint64(1) << ExpiryCategory::ExpiringSoon << ExpiryCategory::ExpiringSoon;
        QTest::addRow("12 hours") << day / 2 << ExpiryCategory::ExpiringSoon << ExpiryCategory::ExpiringSoon;
        QTest::addRow("6 days 23 hours")
            << 7 * day - 3600 << ExpiryCategory::ExpiringSoon << ExpiryCategory::ExpiringSoon;
        // At exactly 604800 seconds both give Safe; ExpiringSoon covers only times less than seven
        // days ahead.
        QTest::addRow("exactly 7 days") << 7 * day << ExpiryCategory::Safe << ExpiryCategory::Safe;
        QTest::addRow("7 days 1 second") << 7 * day + 1 << ExpiryCategory::Safe << ExpiryCategory::Safe;
    }

    void expiryCategoryBoundaries()
    {
        QFETCH(qint64, secondsFromNow);
        QFETCH(ExpiryCategory, stored);
        QFETCH(ExpiryCategory, listStatus);
        QCOMPARE(expiryCategory(now.addSecs(secondsFromNow), now), stored);
        QCOMPARE(monitoringStatus(now.addSecs(secondsFromNow), now), listStatus);
    }

    void sevenDaysArePlainSecondsAcrossAClockChange()
    {
        // Europe/Berlin moves its clocks on 2026-03-29; the limit stays 604800 s away.
        const QDateTime berlinNow(QDate(2026, 3, 27), QTime(12, 0), QTimeZone("Europe/Berlin"));
        // One second inside the limit is still ExpiringSoon, even though the clock change shortens
        // that week's local time by an hour.
        QCOMPARE(expiryCategory(berlinNow.addSecs(604799), berlinNow), ExpiryCategory::ExpiringSoon);
        QCOMPARE(expiryCategory(berlinNow.addSecs(604800), berlinNow), ExpiryCategory::Safe);
    }

    void statusColours()
    {
        // Colours are red, green, blue and alpha as fractions from 0 to 1.
        QCOMPARE(expiryCategoryColor(ExpiryCategory::Expired), (Rgba { 0.84, 0.23, 0.28, 1.0 }));
        QCOMPARE(expiryCategoryColor(ExpiryCategory::ExpiringSoon), (Rgba { 0.99, 0.65, 0.0, 1.0 }));
        QCOMPARE(expiryCategoryColor(ExpiryCategory::Safe), (Rgba { 0.0, 0.6, 0.4, 1.0 }));
    }
};

KESTRAVE_TEST_MAIN(TestCheckVerdict)
#include "tst_checkverdict.moc"
