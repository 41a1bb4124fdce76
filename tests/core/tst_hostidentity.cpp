/*
 * Tests canonicalHostIdentity, which writes a host text in one canonical form or gives nullopt,
 * and isSameHostIdentity, which compares two texts by that form. Accepted rows cover names,
 * international names, IPv4 and IPv6 addresses, ports and protocol prefixes; refused rows cover
 * texts that name no single endpoint. Every canonical form must map to itself, so writing it a
 * second time changes nothing.
 */
#include <core/HostIdentity.h>
#include <tests/support/TestMain.h>

class TestHostIdentity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesOneFormPerEndpoint_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("identity");

        QTest::addRow("plain name") << u"example.org"_qs << u"example.org"_qs;
        // Names are lower-cased and a trailing dot is dropped.
        QTest::addRow("letter case") << u"Same.EXAMPLE"_qs << u"same.example"_qs;
        QTest::addRow("trailing dot") << u"same.example."_qs << u"same.example"_qs;
        // Port 443 is dropped, while any other valid port is kept.
        QTest::addRow("port 443") << u"example.org:443"_qs << u"example.org"_qs;
        QTest::addRow("other port") << u"example.org:8443"_qs << u"example.org:8443"_qs;
        QTest::addRow("underscore") << u"_dmarc.example.org"_qs << u"_dmarc.example.org"_qs;
        QTest::addRow("international name typed") << u"B\u00dcCHER.de"_qs << u"b\u00fccher.de"_qs;
        // An ASCII-encoded label is decoded, so both spellings of an international name reach one
        // form.
        QTest::addRow("international name in ASCII") << u"xn--bcher-kva.de"_qs << u"b\u00fccher.de"_qs;
        QTest::addRow("IPv4") << u"127.0.0.1"_qs << u"127.0.0.1"_qs;
        // The short IPv4 form is expanded to four dotted parts.
        QTest::addRow("IPv4 short form") << u"127.1"_qs << u"127.0.0.1"_qs;
        // IPv6 addresses are compressed and lower-cased; brackets are dropped without a port and
        // kept with one.
        QTest::addRow("bare IPv6") << u"2001:DB8:0::1"_qs << u"2001:db8::1"_qs;
        QTest::addRow("bracketed IPv6") << u"[::1]"_qs << u"::1"_qs;
        QTest::addRow("IPv6 and port") << u"[::1]:8443"_qs << u"[::1]:8443"_qs;
        QTest::addRow("STARTTLS") << u"SMTP://Mail.Example.org:587"_qs << u"smtp://mail.example.org:587"_qs;
        // The port is not checked against the protocol, so https on port 25 is kept as written.
        QTest::addRow("TLS on a plain-text port")
            << u"HTTPS://Example.org:25"_qs << u"https://example.org:25"_qs;
        QTest::addRow("STARTTLS on IPv6") << u"imap://[::1]:143"_qs << u"imap://[::1]:143"_qs;
        // 63 + 1 + 63 + 1 + 63 + 1 + 61 gives 253 characters, the longest name accepted.
        QTest::addRow("longest name") << (QString(63, u'a') + u'.' + QString(63, u'b') + u'.'
            + QString(63, u'c') + u'.' + QString(61, u'd'))
                                      << (QString(63, u'a') + u'.' + QString(63, u'b') + u'.'
                                             + QString(63, u'c') + u'.' + QString(61, u'd'));
    }

    void writesOneFormPerEndpoint()
    {
        QFETCH(QString, text);
        QFETCH(QString, identity);
        QCOMPARE(canonicalHostIdentity(text), identity);
        // The written form is its own.
        QCOMPARE(canonicalHostIdentity(identity), identity);
        // A text and its canonical form always count as the same host.
        QVERIFY(isSameHostIdentity(text, identity));
    }

    void refusesWhatNamesNoEndpoint_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addRow("empty") << QString();
        QTest::addRow("brackets and colons") << u"[[[:::]]]"_qs;
        QTest::addRow("dots") << u"..."_qs;
        QTest::addRow("hyphen") << u"-"_qs;
        QTest::addRow("bare ACE prefix") << u"xn--"_qs;
        QTest::addRow("combining marks") << (u"a"_qs + QString(5000, QChar(0x301)));
        // 254 characters, one over the longest accepted name.
        QTest::addRow("254 characters") << (QString(63, u'a') + u'.' + QString(63, u'b') + u'.'
            + QString(63, u'c') + u'.' + QString(62, u'd'));
        // A label may hold at most 63 characters.
        QTest::addRow("label of 64") << (QString(64, u'a') + u".example"_qs);
        QTest::addRow("two million characters") << QString(2'000'000, u'a');
        QTest::addRow("escape code") << u"a\x1b[31m.example"_qs;
        QTest::addRow("space") << u"a example"_qs;
        // Unlike the accepted protocol rows, which all carry a port, an https URL without a port
        // is refused.
        QTest::addRow("https URL") << u"https://example.org"_qs;
        QTest::addRow("path") << u"example.org/login"_qs;
        QTest::addRow("user") << u"user@example.org"_qs;
        QTest::addRow("query") << u"example.org?a=b"_qs;
        // Ports must lie from 1 to 65535.
        QTest::addRow("port zero") << u"example.org:0"_qs;
        QTest::addRow("port too large") << u"example.org:65536"_qs;
        QTest::addRow("empty port") << u"example.org:"_qs;
        QTest::addRow("zone-scoped IPv6") << u"fe80::1%eth0"_qs;
        QTest::addRow("unknown protocol") << u"gopher://example.org:70"_qs;
        // Text holding the answer's field separator is refused.
        QTest::addRow("field separator") << u"a.example|||b"_qs;
    }

    void refusesWhatNamesNoEndpoint()
    {
        QFETCH(QString, text);
        QCOMPARE(canonicalHostIdentity(text), std::nullopt);
    }

    void textsThatAreNoIdentityMatchOnlyThemselves()
    {
        // Texts with no canonical form match only an identical text, so letter case matters for
        // them.
        QVERIFY(isSameHostIdentity(u"Odd Name"_qs, u"Odd Name"_qs));
        QVERIFY(!isSameHostIdentity(u"Odd Name"_qs, u"odd name"_qs));
        QVERIFY(!isSameHostIdentity(u"a.example"_qs, u"b.example"_qs));
    }
};

KESTRAVE_TEST_MAIN(TestHostIdentity)
#include "tst_hostidentity.moc"
