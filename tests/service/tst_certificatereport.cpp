/*
 * Tests the reporting side without a network. reportCertificate turns an X509 handle, a trust
 * answer and a given now into the text fields of a CheckResult. answerText joins those fields,
 * with optional details, into the "|||" answer that parseAnswer, splitAnswer and detailsFromFields
 * read back. Passing now in lets the day count be tested to the second around the expiry instant.
 * The last tests feed texts holding separators and line breaks and check that no field or entry
 * shifts.
 */
#include <core/CheckAnswer.h>
#include <core/OrphanFunctions.h>
#include <service/CertificateReport.h>
#include <tests/support/TestMain.h>
#include <tests/support/TestPki.h>

#include <QTimeZone>

namespace {

// QSslCertificate's native handle, an X509 pointer under the OpenSSL backend. It belongs to the
// certificate, which must outlive any HandshakeFacts built on it.
X509 *x509Of(const QSslCertificate &certificate)
{
    return static_cast<X509 *>(certificate.handle());
}

QDateTime utc(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

} // namespace

class TestCertificateReport : public QObject
{
    Q_OBJECT

private:
    TestPki m_pki;

private Q_SLOTS:
    void writesDatesInUtc_data()
    {
        QTest::addColumn<QDateTime>("instant");
        QTest::addColumn<QString>("text");
        QTest::addRow("UTC") << utc(2030, 3, 15, 12, 0, 0) << u"2030-03-15 12:00:00Z"_qs;
        // 23:30:05 at UTC-5 is 04:30:05 UTC, so the date moves to the next day too.
        QTest::addRow("offset") << QDateTime(QDate(2030, 3, 15), QTime(23, 30, 5), QTimeZone(-5 * 3600))
                                << u"2030-03-16 04:30:05Z"_qs;
        // The largest four-digit year still fits the fixed format.
        QTest::addRow("year 9999") << utc(9999, 12, 31, 23, 59, 59) << u"9999-12-31 23:59:59Z"_qs;
    }

    void writesDatesInUtc()
    {
        QFETCH(QDateTime, instant);
        QFETCH(QString, text);
        QCOMPARE(answerDateText(instant), text);
        // The app reads back the same instant.
        QCOMPARE(stringToDate(text), instant);
    }

    void reportsDaysAndExpiryAroundTheEnd_data()
    {
        // now is the expiry minus secondsBeforeEnd. Days left is whole days rounded down, and a
        // certificate counts as valid up to and including its end. For -(2 × 86400 + 5) seconds
        // the quotient is about -2.00006, which rounds down to -3; one second after the end
        // already gives -1.
        QTest::addColumn<qint64>("secondsBeforeEnd");
        QTest::addColumn<QString>("daysLeft");
        QTest::addColumn<QString>("validFlag");
        QTest::addRow("29 days and a bit") << qint64(29 * 86400 + 5) << u"29"_qs << u"1"_qs;
        QTest::addRow("a second short of a day") << qint64(86399) << u"0"_qs << u"1"_qs;
        QTest::addRow("at the end") << qint64(0) << u"0"_qs << u"1"_qs;
        QTest::addRow("one second after") << qint64(-1) << u"-1"_qs << u"0"_qs;
        QTest::addRow("two days and a bit after") << qint64(-(2 * 86400 + 5)) << u"-3"_qs << u"0"_qs;
    }

    void reportsDaysAndExpiryAroundTheEnd()
    {
        QFETCH(qint64, secondsBeforeEnd);
        QFETCH(QString, daysLeft);
        QFETCH(QString, validFlag);
        const QSslCertificate certificate = m_pki.issue({}).certificate;
        // The second member comes back as trustedFlag: true gives "1" in reportsEveryField, and
        // false gives "0" in certificateTextsCannotForgeFields.
        const HandshakeFacts facts { x509Of(certificate), true };
        // Counting back from the expiry date makes each row exact to the second.
        const QDateTime now = certificate.expiryDate().addSecs(-secondsBeforeEnd);

        const CheckResult result = reportCertificate({ u"localhost"_qs, 443 }, facts, now);
        QCOMPARE(result.daysLeftText, daysLeft);
        QCOMPARE(result.validFlag, validFlag);
    }

    void reportsEveryField()
    {
        CertificateSpec shape;
        shape.dnsNames = { u"www.example.test"_qs };
        const QSslCertificate certificate = m_pki.issue(shape).certificate;
        const HandshakeFacts facts { x509Of(certificate), true };
        // Exactly 10 days before expiry, so days left is 10.
        const QDateTime now = certificate.expiryDate().addDays(-10);

        const CheckResult result = reportCertificate({ u"www.example.test"_qs, 8443 }, facts, now);
        // The host name field joins name and port.
        QCOMPARE(result.hostName, u"www.example.test:8443"_qs);
        QCOMPARE(result.issuerText, u"Kestrave Test CA"_qs);
        QCOMPARE(stringToDate(result.issuedOnText), certificate.effectiveDate());
        QCOMPARE(stringToDate(result.expiresOnText), certificate.expiryDate());
        QCOMPARE(result.daysLeftText, u"10"_qs);
        QCOMPARE(result.validFlag, u"1"_qs);
        QCOMPARE(result.trustedFlag, u"1"_qs);
        // The target name is the certificate's DNS name, so it matches.
        QCOMPARE(result.hostMatchFlag, u"1"_qs);
    }

    void namesTheIssuerByOrganisationElseCommonName_data()
    {
        QTest::addColumn<QString>("organization");
        QTest::addColumn<QString>("issuer");
        QTest::addRow("organisation") << u"Example Trust"_qs << u"Example Trust"_qs;
        // Without an organisation the issuer is named by its common name. A self-signed
        // certificate is its own issuer, with the common name localhost.
        QTest::addRow("common name") << QString() << u"localhost"_qs;
    }

    void namesTheIssuerByOrganisationElseCommonName()
    {
        QFETCH(QString, organization);
        QFETCH(QString, issuer);
        CertificateSpec shape;
        shape.organization = organization;
        const QSslCertificate certificate = TestPki::selfSigned(shape).certificate;
        const HandshakeFacts facts { x509Of(certificate), false };
        QCOMPARE(
            reportCertificate({ u"localhost"_qs, 443 }, facts, QDateTime::currentDateTimeUtc()).issuerText,
            issuer);
    }

    void certificateTextsCannotForgeFields()
    {
        // A host chooses its own issuer name when it signs its own certificate.
        CertificateSpec shape;
        // Shaped like a whole answer line, so a plain join would produce extra fields that claim
        // trust.
        shape.organization = u"Evil|||Trusted CA|||2020-01-01 00:00:00Z|||x|||999|||1|||1|||1\r\n"_qs;
        const QSslCertificate certificate = TestPki::selfSigned(shape).certificate;
        const HandshakeFacts facts { x509Of(certificate), false };
        const QString answer
            = answerText(reportCertificate({ u"localhost"_qs, 443 }, facts, QDateTime::currentDateTimeUtc()));

        const auto parsed = parseAnswer(answer);
        QVERIFY(parsed);
        QCOMPARE(answerFieldCount(answer), 8);
        QCOMPARE(parsed->trustedFlag, u"0"_qs);
        // Each "|||" becomes three U+00A6 characters and each of \r and \n becomes a space, so the
        // trailing \r\n ends as two spaces.
        QCOMPARE(parsed->issuerText,
            u"Evil\u00a6\u00a6\u00a6Trusted CA\u00a6\u00a6\u00a62020-01-01 "
            u"00:00:00Z\u00a6\u00a6\u00a6x\u00a6\u00a6\u00a6999"
            "\u00a6\u00a6\u00a61\u00a6\u00a6\u00a61\u00a6\u00a6\u00a61  "_qs);
    }

    void detailTextsCannotForgeFieldsOrEntries()
    {
        // Aggregate order is the answer's field order: host, issuer, issued, expires and days
        // left, then the valid, trusted and host-match flags.
        const CheckResult result { u"h"_qs, u"i"_qs, u"s"_qs, u"e"_qs, u"5"_qs, u"1"_qs, u"1"_qs, u"1"_qs };
        // Details in order: subject alternative names, key type, signature algorithm, serial
        // number, SHA-256 fingerprint, TLS version and chain subjects. Several of them hold
        // separators or line breaks.
        const CertificateDetails details { { u"DNS:a|||b"_qs, u"DNS:c\nd"_qs }, u"EC P-256"_qs, u"x|||y"_qs,
            u"0A"_qs, u"AB:CD"_qs, u"TLSv1.3"_qs, { u"CN=one\r\n"_qs, u"CN=|||two"_qs } };
        const QString answer = answerText(result, details);

        QCOMPARE(answerFieldCount(answer), firstDetailField + detailFieldCount);
        // Details after the eight result fields leave those fields as they were.
        QCOMPARE(parseAnswer(answer), result);
        // Lists keep their entry count: a separator or line break inside an entry never splits it.
        const CertificateDetails expected { { u"DNS:a\u00a6\u00a6\u00a6b"_qs, u"DNS:c d"_qs }, u"EC P-256"_qs,
            u"x\u00a6\u00a6\u00a6y"_qs, u"0A"_qs, u"AB:CD"_qs, u"TLSv1.3"_qs,
            { u"CN=one  "_qs, u"CN=\u00a6\u00a6\u00a6two"_qs } };
        QCOMPARE(detailsFromFields(splitAnswer(answer)), expected);
    }

    void joinsFieldsInAnswerOrder()
    {
        const CheckResult result { u"h"_qs, u"i"_qs, u"s"_qs, u"e"_qs, u"5"_qs, u"1"_qs, u"0"_qs, u"1"_qs };
        // The plain case: eight fields joined by "|||" in CheckResult order, read back unchanged.
        QCOMPARE(answerText(result), u"h|||i|||s|||e|||5|||1|||0|||1"_qs);
        QCOMPARE(parseAnswer(answerText(result)), result);
    }
};

KESTRAVE_TEST_MAIN(TestCertificateReport)
#include "tst_certificatereport.moc"
