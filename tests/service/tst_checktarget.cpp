/*
 * Tests checkTargetFrom, which turns typed text into the host and port of an endpoint to check,
 * and the display name that a parsed target reports. Each row of the first data table is parsed
 * and its host, port and display name are compared. The display name is then parsed again to
 * confirm it gives an equal target, and passed through canonicalHostIdentity to confirm it comes
 * back unchanged. Each row of the second table must give std::nullopt. Qt Test runs every row of a
 * _data slot through the slot of the same name, which reads the row's values with QFETCH.
 */
#include <core/HostIdentity.h>
#include <service/CheckTarget.h>
#include <tests/support/TestMain.h>

// Declared in a .cpp file with Q_OBJECT, so the generated .moc include at the end is needed for Qt
// Test to find the private slots as test functions.
class TestCheckTarget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row must stream exactly four values, in column order and with matching types, because
    // QFETCH in findsHostAndPort reads them by name and type.
    void findsHostAndPort_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("displayName");

        // With no port given the port is 443, and the display name leaves out a port of 443.
        QTest::addRow("plain name") << u"example.org"_qs << u"example.org"_qs << 443 << u"example.org"_qs;
        QTest::addRow("upper case") << u"WWW.Example.ORG"_qs << u"www.example.org"_qs << 443
                                    << u"www.example.org"_qs;
        // Blanks are trimmed only at the ends; a blank inside the name is refused in the second
        // table.
        QTest::addRow("blanks around")
            << u"  example.org \t"_qs << u"example.org"_qs << 443 << u"example.org"_qs;
        QTest::addRow("trailing dot") << u"example.org."_qs << u"example.org"_qs << 443 << u"example.org"_qs;
        // A port other than 443 appears in the display name as host:port.
        QTest::addRow("port") << u"example.org:8443"_qs << u"example.org"_qs << 8443
                              << u"example.org:8443"_qs;
        QTest::addRow("port 443 named")
            << u"example.org:443"_qs << u"example.org"_qs << 443 << u"example.org"_qs;
        // User info, path, query and fragment are dropped and the host is lower-cased; 8443 is not
        // 443, so it is shown.
        QTest::addRow("whole URL") << u"https://User@Example.org:8443/a/b?c=d#e"_qs << u"example.org"_qs
                                   << 8443 << u"example.org:8443"_qs;
        // The http scheme does not change the default to 80: the port stays 443 and no scheme is
        // shown.
        QTest::addRow("http scheme keeps 443")
            << u"http://example.org/path"_qs << u"example.org"_qs << 443 << u"example.org"_qs;
        QTest::addRow("path without scheme")
            << u"example.org/login"_qs << u"example.org"_qs << 443 << u"example.org"_qs;
        QTest::addRow("underscore label")
            << u"_dmarc.example.org"_qs << u"_dmarc.example.org"_qs << 443 << u"_dmarc.example.org"_qs;
        QTest::addRow("IPv4") << u"127.0.0.1"_qs << u"127.0.0.1"_qs << 443 << u"127.0.0.1"_qs;
        QTest::addRow("IPv4 port") << u"127.0.0.1:8443"_qs << u"127.0.0.1"_qs << 8443 << u"127.0.0.1:8443"_qs;
        QTest::addRow("bare IPv6") << u"::1"_qs << u"::1"_qs << 443 << u"::1"_qs;
        // The brackets are removed and the hex digits lower-cased; with no port, the display name
        // needs no brackets.
        QTest::addRow("bracketed IPv6")
            << u"[2001:DB8::1]"_qs << u"2001:db8::1"_qs << 443 << u"2001:db8::1"_qs;
        // With a port, the display name brackets the address again so the port's colon can be told
        // apart from the address's colons.
        QTest::addRow("IPv6 port") << u"[::1]:8443"_qs << u"::1"_qs << 8443 << u"[::1]:8443"_qs;
        // The zero groups are compressed, so 2001:db8:0:0::1 becomes 2001:db8::1 in both the host
        // and the display name.
        QTest::addRow("IPv6 URL") << u"https://[2001:db8:0:0::1]:9443/x"_qs << u"2001:db8::1"_qs << 9443
                                  << u"[2001:db8::1]:9443"_qs;
        // Looked up in its ASCII form, shown as typed.
        QTest::addRow("international name")
            << u"B\u00fccher.example"_qs << u"xn--bcher-kva.example"_qs << 443 << u"xn--bcher-kva.example"_qs;

        // Protocols that upgrade to TLS: named by their scheme, or picked by a standard port.
        QTest::addRow("smtp scheme") << u"smtp://Mail.Example.org"_qs << u"mail.example.org"_qs << 25
                                     << u"smtp://mail.example.org"_qs;
        QTest::addRow("smtp scheme, submission port")
            << u"smtp://mail.example.org:587"_qs << u"mail.example.org"_qs << 587
            << u"smtp://mail.example.org:587"_qs;
        QTest::addRow("submission port picks smtp") << u"mail.example.org:587"_qs << u"mail.example.org"_qs
                                                    << 587 << u"smtp://mail.example.org:587"_qs;
        // Port 25 is smtp's own default, so the display name gives the scheme and leaves the port
        // out.
        QTest::addRow("port 25 picks smtp")
            << u"mail.example.org:25"_qs << u"mail.example.org"_qs << 25 << u"smtp://mail.example.org"_qs;
        QTest::addRow("imap") << u"imap://example.org"_qs << u"example.org"_qs << 143
                              << u"imap://example.org"_qs;
        QTest::addRow("port 143") << u"example.org:143"_qs << u"example.org"_qs << 143
                                  << u"imap://example.org"_qs;
        QTest::addRow("pop3") << u"pop3://example.org"_qs << u"example.org"_qs << 110
                              << u"pop3://example.org"_qs;
        QTest::addRow("port 110") << u"example.org:110"_qs << u"example.org"_qs << 110
                                  << u"pop3://example.org"_qs;
        // For these schemes, paths such as /pub are dropped just as for https.
        QTest::addRow("ftp") << u"ftp://example.org/pub"_qs << u"example.org"_qs << 21
                             << u"ftp://example.org"_qs;
        QTest::addRow("port 21") << u"example.org:21"_qs << u"example.org"_qs << 21
                                 << u"ftp://example.org"_qs;
        QTest::addRow("ldap") << u"ldap://example.org/dc=example"_qs << u"example.org"_qs << 389
                              << u"ldap://example.org"_qs;
        QTest::addRow("port 389") << u"example.org:389"_qs << u"example.org"_qs << 389
                                  << u"ldap://example.org"_qs;
        QTest::addRow("xmpp") << u"xmpp://example.org"_qs << u"example.org"_qs << 5222
                              << u"xmpp://example.org"_qs;
        QTest::addRow("port 5222") << u"example.org:5222"_qs << u"example.org"_qs << 5222
                                   << u"xmpp://example.org"_qs;
        QTest::addRow("postgres") << u"postgres://db.example.org"_qs << u"db.example.org"_qs << 5432
                                  << u"postgres://db.example.org"_qs;
        // postgresql is shown as postgres, and the user and database are dropped; 6432 is not
        // postgres's default, so it stays.
        QTest::addRow("postgresql, user and database")
            << u"postgresql://app@db.example.org:6432/orders"_qs << u"db.example.org"_qs << 6432
            << u"postgres://db.example.org:6432"_qs;
        QTest::addRow("port 5432") << u"db.example.org:5432"_qs << u"db.example.org"_qs << 5432
                                   << u"postgres://db.example.org"_qs;
        // The scheme is matched without regard to case and shown in lower case.
        QTest::addRow("mysql") << u"MySQL://db.example.org"_qs << u"db.example.org"_qs << 3306
                               << u"mysql://db.example.org"_qs;
        QTest::addRow("port 3306") << u"db.example.org:3306"_qs << u"db.example.org"_qs << 3306
                                   << u"mysql://db.example.org"_qs;
        QTest::addRow("smtp on IPv6") << u"smtp://[::1]"_qs << u"::1"_qs << 25 << u"smtp://[::1]"_qs;
        QTest::addRow("smtp on IPv6, other port")
            << u"smtp://[::1]:2525"_qs << u"::1"_qs << 2525 << u"smtp://[::1]:2525"_qs;
        // https:// and implicit-TLS ports are TLS from the first byte.
        QTest::addRow("https on port 25")
            << u"https://example.org:25"_qs << u"example.org"_qs << 25 << u"https://example.org:25"_qs;
        // With no scheme, 465 and 993 select no upgrade protocol and are shown as plain host:port.
        QTest::addRow("port 465") << u"example.org:465"_qs << u"example.org"_qs << 465
                                  << u"example.org:465"_qs;
        QTest::addRow("port 993") << u"example.org:993"_qs << u"example.org"_qs << 993
                                  << u"example.org:993"_qs;
    }

    void findsHostAndPort()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, displayName);

        // The result is an optional; QVERIFY ends the row before target-> is used on an empty
        // result.
        const auto target = checkTargetFrom(text);
        // The round-trip comparison below compares two optionals, so the target's type must
        // support equality.
        QVERIFY(target);
        QCOMPARE(target->host, host);
        QCOMPARE(target->port, port);
        QCOMPARE(target->displayName(), displayName);
        // Checking the reported name again reaches the same endpoint.
        QCOMPARE(checkTargetFrom(target->displayName()), target);
        // The app reads the reported name with the same grammar and keeps it as it came.
        QCOMPARE(canonicalHostIdentity(target->displayName()), target->displayName());
    }

    // Each row holds only the text, which must make checkTargetFrom give no target.
    void refusesTextsThatNameNoHost_data()
    {
        QTest::addColumn<QString>("text");
        // A null QString, which is handled the same as blanks only.
        QTest::addRow("empty") << QString();
        QTest::addRow("blanks") << u"   "_qs;
        QTest::addRow("blank inside") << u"exa mple.org"_qs;
        QTest::addRow("no host in URL") << u"https:///path"_qs;
        // Ports must lie from 1 to 65535, so both 0 and 65536 are refused.
        QTest::addRow("port zero") << u"example.org:0"_qs;
        QTest::addRow("port too large") << u"example.org:65536"_qs;
        QTest::addRow("port not a number") << u"example.org:https"_qs;
        QTest::addRow("ampersand") << u"example.org&action=auto"_qs;
        // Control characters are refused outright rather than trimmed, unlike blanks at the ends.
        QTest::addRow("line break") << u"example.org\r\nX-Injected: 1"_qs;
        QTest::addRow("dollar") << u"exa$mple.org"_qs;
        QTest::addRow("empty label") << u"example..org"_qs;
        // 64 characters is one over the 63-character limit for a DNS label.
        QTest::addRow("label too long") << QString(64, u'a') + u".org"_qs;
        // Each label is 60 characters and within the limit, but the whole name is 5 × 61 + 3 = 308
        // characters, over the 253-character limit.
        QTest::addRow("name too long") << (QString(60, u'a') + u'.').repeated(5) + u"org"_qs;
        // Without brackets the text cannot be split into address and port, so it is refused rather
        // than guessed.
        QTest::addRow("unbracketed IPv6 with port") << u"2001:db8::1:8443:x"_qs;
        // An IPv6 address with a zone suffix after % is refused.
        QTest::addRow("scoped IPv6") << u"fe80::1%eth0"_qs;
        // mailto has no host part, so no target can be formed.
        QTest::addRow("mail address scheme") << u"mailto:someone"_qs;
        QTest::addRow("smtp without host") << u"smtp://"_qs;
        // Port zero is refused even when a scheme is given.
        QTest::addRow("smtp, port zero") << u"smtp://example.org:0"_qs;
    }

    void refusesTextsThatNameNoHost()
    {
        QFETCH(QString, text);
        QCOMPARE(checkTargetFrom(text), std::nullopt);
    }
};

KESTRAVE_TEST_MAIN(TestCheckTarget)
#include "tst_checktarget.moc"
