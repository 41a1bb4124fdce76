/*
 * Tests how the check service's text answer is read: splitting it at the three-bar separator,
 * classifying it by field count, reading the eight core fields and the optional detail fields
 * after them, judging flag texts, and turning an HTTP status and body into answer text. Each data
 * function feeds rows to the slot of the same name through QFETCH. The functions form one chain:
 * splitAnswer gives the fields that answerFieldCount counts and detailsFromFields reads, and
 * parseAnswer must agree with resultFromFields applied to the first completeAnswerFieldCount
 * fields.
 */
#include <core/CertificateDetails.h>
#include <core/CheckAnswer.h>
#include <tests/support/TestMain.h>

class TestCheckAnswer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splitsAtEverySeparator_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("fields");

        // An empty answer still splits into one empty field, so its field count is 1, never 0.
        QTest::addRow("empty answer") << QString() << QStringList { QString() };
        QTest::addRow("plain message") << u"no route to host"_qs << QStringList { u"no route to host"_qs };
        QTest::addRow("two texts") << u"a|||b"_qs << QStringList { u"a"_qs, u"b"_qs };
        QTest::addRow("separator only") << u"|||"_qs << QStringList { QString(), QString() };
        QTest::addRow("separator at start and end")
            << u"|||a|||"_qs << QStringList { QString(), u"a"_qs, QString() };
        QTest::addRow("two separators in a row")
            << u"a||||||b"_qs << QStringList { u"a"_qs, QString(), u"b"_qs };
        // The separator is matched from the left without overlap: the first three bars split, and
        // the fourth is left over as text in the second field.
        QTest::addRow("four bars") << u"||||"_qs << QStringList { QString(), u"|"_qs };
        // Six bars are two separators back to back, giving three empty fields.
        QTest::addRow("six bars") << u"||||||"_qs << QStringList { QString(), QString(), QString() };
        // Fewer than three bars in a row are ordinary text, not a separator.
        QTest::addRow("two bars are text") << u"a||b"_qs << QStringList { u"a||b"_qs };
        // Fields are not trimmed, so blanks and line breaks stay part of the text.
        QTest::addRow("blanks and line breaks stay")
            << u" a |||b\n"_qs << QStringList { u" a "_qs, u"b\n"_qs };
    }

    void splitsAtEverySeparator()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, fields);
        QCOMPARE(splitAnswer(answer), fields);
        // The count must equal the split's size on every row, so both functions agree on where
        // fields begin.
        QCOMPARE(answerFieldCount(answer), fields.size());
    }

    void classifiesByFieldCount_data()
    {
        QTest::addColumn<int>("fieldCount");
        QTest::addColumn<AnswerClass>("expected");
        // The thresholds are 1 field for NoCertificate, 2 for Partial, 3 to 7 for Incomplete and 8
        // or more for Complete.
        QTest::addRow("1") << 1 << AnswerClass::NoCertificate;
        QTest::addRow("2") << 2 << AnswerClass::Partial;
        QTest::addRow("3") << 3 << AnswerClass::Incomplete;
        QTest::addRow("7") << 7 << AnswerClass::Incomplete;
        QTest::addRow("8") << 8 << AnswerClass::Complete;
        QTest::addRow("12") << 12 << AnswerClass::Complete;
    }

    void classifiesByFieldCount()
    {
        QFETCH(int, fieldCount);
        QFETCH(AnswerClass, expected);
        QCOMPARE(answerClassForFieldCount(fieldCount), expected);
    }

    void parsesCompleteAnswers()
    {
        const auto result = parseAnswer(u"example.org|||Test CA|||2025-01-01 00:00:00Z|||"
                                        u"2026-01-01 00:00:00Z|||42|||1|||1|||1"_qs);
        // parseAnswer gives an optional result, which holds a value only for answers with at least
        // eight fields.
        QVERIFY(result);
        QCOMPARE(result->hostName, u"example.org");
        QCOMPARE(result->issuerText, u"Test CA");
        QCOMPARE(result->issuedOnText, u"2025-01-01 00:00:00Z");
        QCOMPARE(result->expiresOnText, u"2026-01-01 00:00:00Z");
        QCOMPARE(result->daysLeftText, u"42");
        QCOMPARE(result->validFlag, u"1");
        QCOMPARE(result->trustedFlag, u"1");
        QCOMPARE(result->hostMatchFlag, u"1");
        // A flag of "1" is not failing.
        QVERIFY(!isFailingFlag(result->hostMatchFlag));
    }

    void ignoresFieldsAfterTheEighth()
    {
        const QString eight = u"h|||i|||a|||b|||1|||1|||0|||1"_qs;
        // A twelve-field answer must parse exactly like its first eight fields.
        QCOMPARE(parseAnswer(eight + u"|||x|||y|||z|||w"_qs), parseAnswer(eight));
    }

    void givesNothingForShortAnswers()
    {
        QVERIFY(!parseAnswer(QString()));
        QVERIFY(!parseAnswer(u"a|||b"_qs));
        // Seven fields, one short of eight, still give no result.
        QVERIFY(!parseAnswer(u"a|||b|||c|||d|||e|||f|||g"_qs));
    }

    void readsTheDetailsAfterTheEighthField_data()
    {
        const QString eight = u"h|||i|||a|||b|||1|||1|||1|||1"_qs;
        // The aggregate members appear in the same order as the detail fields in the answer; the
        // first and last members are lists that the answer writes one entry per line.
        const CertificateDetails full { { u"DNS:h"_qs, u"IP:192.0.2.1"_qs }, u"EC P-256"_qs,
            u"ecdsa-with-SHA256"_qs, u"0A1B"_qs, u"AB:CD"_qs, u"TLSv1.3"_qs,
            { u"CN=h"_qs, u"CN=CA,O=CA"_qs } };
        const QString fullFields
            = u"|||DNS:h\nIP:192.0.2.1|||EC P-256|||ecdsa-with-SHA256|||0A1B|||AB:CD|||TLSv1.3|||CN=h\nCN=CA,O=CA"_qs;

        QTest::addColumn<QString>("answer");
        QTest::addColumn<std::optional<CertificateDetails>>("details");
        // With exactly eight fields there are no details at all; details exist only from nine
        // fields on.
        QTest::addRow("eight fields: none") << eight << std::optional<CertificateDetails>();
        QTest::addRow("seven fields: none")
            << u"h|||i|||a|||b|||1|||1|||1"_qs << std::optional<CertificateDetails>();
        QTest::addRow("every detail") << eight + fullFields << std::optional(full);
        QTest::addRow("fields of a newer service ignored")
            << eight + fullFields + u"|||later|||more"_qs << std::optional(full);
        QTest::addRow("only the names, the rest missing")
            << eight + u"|||DNS:h"_qs
            << std::optional(CertificateDetails { { u"DNS:h"_qs }, {}, {}, {}, {}, {}, {} });
        // A single empty ninth field still gives a details value, with every member empty.
        QTest::addRow("one empty field after the eighth")
            << eight + u"|||"_qs << std::optional(CertificateDetails {});
        // Empty lines inside a list field are dropped, so "\nDNS:h\n\n" holds one entry; the
        // eighteen bars that follow are six separators and leave the remaining fields empty.
        QTest::addRow("stray line breaks in lists")
            << eight + u"|||\nDNS:h\n\n||||||||||||||||||\n"_qs
            << std::optional(CertificateDetails { { u"DNS:h"_qs }, {}, {}, {}, {}, {}, {} });
        // Detail texts are not trimmed or checked, and the empty field between two separators
        // leaves its member empty.
        QTest::addRow("texts kept as received")
            << eight + u"||| DNS:h |||rsa  2048||||||zz|||x|||TLS 9|||CN=a"_qs
            << std::optional(CertificateDetails {
                   { u" DNS:h "_qs }, u"rsa  2048"_qs, {}, u"zz"_qs, u"x"_qs, u"TLS 9"_qs, { u"CN=a"_qs } });
    }

    void readsTheDetailsAfterTheEighthField()
    {
        QFETCH(QString, answer);
        QFETCH(std::optional<CertificateDetails>, details);
        const QStringList fields = splitAnswer(answer);
        QCOMPARE(detailsFromFields(fields), details);
        // Details never change what the first eight fields say.
        QCOMPARE(parseAnswer(answer), resultFromFields(fields.mid(0, completeAnswerFieldCount)));
    }

    void flagsFailOnlyOnASingleZero_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("failing");
        // Only the exact one-character text "0" counts as failing.
        QTest::addRow("0") << u"0"_qs << true;
        QTest::addRow("1") << u"1"_qs << false;
        QTest::addRow("empty") << QString() << false;
        QTest::addRow("00") << u"00"_qs << false;
        QTest::addRow("0 and blank") << u"0 "_qs << false;
        QTest::addRow("0 and line break") << u"0\n"_qs << false;
        // A fullwidth digit zero is not the ASCII zero, so it does not fail.
        QTest::addRow("fullwidth zero") << u"\uFF10"_qs << false;
    }

    void flagsFailOnlyOnASingleZero()
    {
        QFETCH(QString, flag);
        QFETCH(bool, failing);
        QCOMPARE(isFailingFlag(flag), failing);
    }

    void answerTextComesFromStatusAndBody_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<QString>>("expected");
        const std::optional<QString> none;
        // Only status 200 yields text; any other status gives nothing, whatever the body holds.
        QTest::addRow("200") << 200 << QByteArray("a|||b") << std::optional(u"a|||b"_qs);
        QTest::addRow("200 UTF-8") << 200 << QByteArray("b\xc3\xbcro.example")
                                   << std::optional(u"b\u00fcro.example"_qs);
        // An empty 200 body gives an empty string, which differs from getting nothing.
        QTest::addRow("200 empty") << 200 << QByteArray() << std::optional(QString());
        QTest::addRow("404 with body") << 404 << QByteArray("a|||b") << none;
        QTest::addRow("500") << 500 << QByteArray("oops") << none;
        QTest::addRow("201") << 201 << QByteArray("a|||b") << none;
        QTest::addRow("302") << 302 << QByteArray() << none;
        // Invalid or cut-off UTF-8 makes the whole body rejected rather than repaired.
        QTest::addRow("200 invalid UTF-8") << 200 << QByteArray("a|||\xff\xfe") << none;
        QTest::addRow("200 truncated UTF-8") << 200 << QByteArray("a|||\xc3") << none;
        // A body one byte over maximumAnswerBytes is refused.
        QTest::addRow("200 over 1 MiB") << 200 << QByteArray(maximumAnswerBytes + 1, 'a') << none;
    }

    void answerTextComesFromStatusAndBody()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(answerTextFrom(status, body), expected);
    }

    void keepsABodyOfExactlyOneMebibyte()
    {
        const QByteArray body(maximumAnswerBytes, 'a');
        // The limit is inclusive: a body of exactly maximumAnswerBytes is kept, and since it is
        // ASCII its character count equals its byte count.
        QCOMPARE(answerTextFrom(200, body).value_or(QString()).size(), maximumAnswerBytes);
    }
};

KESTRAVE_TEST_MAIN(TestCheckAnswer)
#include "tst_checkanswer.moc"
