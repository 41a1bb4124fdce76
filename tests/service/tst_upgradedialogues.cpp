/*
 * Drives each STARTTLS-style upgrade dialogue through scripted server replies and checks where it
 * ends: Handshake, Refused or Unexpected. Each Turn pairs the bytes the dialogue must send with
 * the server's reply to them. upgradeDialogue builds the dialogue, start() gives its first step,
 * and received() is offered the replies until it returns the next step. Every script runs twice,
 * once with each reply whole and once byte by byte, so a dialogue must wait for a complete reply
 * before deciding.
 */
#include <core/ServiceRequests.h>
#include <service/starttls/UpgradeProtocols.h>
#include <tests/support/TestMain.h>

namespace {

// One turn of a scripted server: what the client must send, then what the server answers
// (nothing when the client's step ends the dialogue).
struct Turn
{
    // Bytes the step must send; empty where the server speaks first, as with greetings.
    QByteArray client;
    // Reply fed back after that send. It may be empty on a final turn, because the loop stops once
    // a step's next is no longer Read.
    QByteArray server;
};
using Script = QList<Turn>;

// Builds a scripted MySQL-protocol greeting packet whose two low capability bytes are given. The
// tests vary only those bytes and keep the rest fixed.
QByteArray mysqlGreeting(quint16 capabilities)
{
    QByteArray payload = QByteArray("\x0a"
                                    "10.11.6-MariaDB",
                             16)
        + '\0' + QByteArray(4, '\x07') + QByteArray(8, 'x') + '\0';
    // Capability bytes are written low byte first.
    payload += char(capabilities & 0xff);
    payload += char(capabilities >> 8);
    payload += QByteArray::fromHex("2d0200ff81150000000000000000000000");
    // Only the first header byte is set to the payload length. The other three stay zero, which
    // fits while the payload is shorter than 256 bytes, as here.
    QByteArray header(4, '\0');
    header[0] = char(payload.size());
    return header + payload;
}

const QByteArray ldapStartTls = QByteArray::fromHex("301d02010177188016") + "1.3.6.1.4.1.1466.20037";
const QByteArray xmppOpening = "<?xml version='1.0'?><stream:stream to='chat.example.org' version='1.0' "
                               "xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";
const QByteArray xmppServerStream = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                                    "xmlns:stream='http://etherx.jabber.org/streams' "
                                    "id='x1' from='chat.example.org' version='1.0'>";
const QByteArray xmppStartTls = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";

} // namespace

Q_DECLARE_METATYPE(UpgradeProtocol)
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(UpgradeNext)

class TestUpgradeDialogues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsTheServer_data()
    {
        QTest::addColumn<UpgradeProtocol>("protocol");
        QTest::addColumn<Script>("script");
        QTest::addColumn<UpgradeNext>("outcome");

        // EHLO carries the client address passed to upgradeDialogue, in brackets, so the SMTP rows
        // expect exactly this line.
        const QByteArray ehlo = "EHLO [192.0.2.7]\r\n";
        // Multi-line greeting and capability lists must be read to their last line. A lower-case
        // starttls capability still counts here.
        QTest::addRow("smtp")
            << UpgradeProtocol::Smtp
            << Script { { {}, "220-mail.example.org ESMTP\r\n220 more greeting\r\n" },
                   { ehlo, "250-mail.example.org\r\n250-PIPELINING\r\n250-starttls\r\n250 8BITMIME\r\n" },
                   { "STARTTLS\r\n", "220 2.0.0 Ready to start TLS\r\n" } }
            << UpgradeNext::Handshake;
        // A capability that only begins with STARTTLS does not count as the STARTTLS capability.
        QTest::addRow("smtp without STARTTLS")
            << UpgradeProtocol::Smtp
            << Script { { {}, "220 mail ESMTP\r\n" }, { ehlo, "250-mail\r\n250 STARTTLSX\r\n" } }
            << UpgradeNext::Refused;
        // Replies end lines with a bare LF here, and a 454 reply to STARTTLS means Refused.
        QTest::addRow("smtp, STARTTLS failing")
            << UpgradeProtocol::Smtp
            << Script { { {}, "220 mail\n" }, { ehlo, "250-mail\n250 STARTTLS\n" },
                   { "STARTTLS\r\n", "454 4.7.0 TLS not available\r\n" } }
            << UpgradeNext::Refused;
        // A 554 greeting, or a greeting in another protocol, ends the dialogue as Unexpected
        // rather than Refused.
        QTest::addRow("smtp, service not available")
            << UpgradeProtocol::Smtp << Script { { {}, "554 go away\r\n" } } << UpgradeNext::Unexpected;
        QTest::addRow("smtp, greeting from another protocol")
            << UpgradeProtocol::Smtp << Script { { {}, "* OK IMAP4rev1\r\n" } } << UpgradeNext::Unexpected;

        // The tagged 'a1 OK' must be reached past the untagged lines before the STARTTLS
        // capability is acted on. STARTTLS then goes out under the next tag, a2.
        QTest::addRow("imap")
            << UpgradeProtocol::Imap
            << Script { { {}, "* OK [CAPABILITY IMAP4rev1] ready\r\n" },
                   { "a1 CAPABILITY\r\n",
                       "* CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED\r\n* NOTE x\r\na1 OK done\r\n" },
                   { "a2 STARTTLS\r\n", "a2 OK Begin TLS negotiation now\r\n" } }
            << UpgradeNext::Handshake;
        QTest::addRow("imap without STARTTLS")
            << UpgradeProtocol::Imap
            << Script { { {}, "* OK ready\r\n" },
                   { "a1 CAPABILITY\r\n", "* CAPABILITY IMAP4rev1\r\na1 OK\r\n" } }
            << UpgradeNext::Refused;
        QTest::addRow("imap, STARTTLS failing")
            << UpgradeProtocol::Imap
            << Script { { {}, "* OK ready\r\n" },
                   { "a1 CAPABILITY\r\n", "* CAPABILITY STARTTLS\r\na1 OK\r\n" },
                   { "a2 STARTTLS\r\n", "a2 BAD no\r\n" } }
            << UpgradeNext::Refused;
        QTest::addRow("imap, goodbye")
            << UpgradeProtocol::Imap << Script { { {}, "* BYE busy\r\n" } } << UpgradeNext::Unexpected;

        QTest::addRow("pop3") << UpgradeProtocol::Pop3
                              << Script { { {}, "+OK POP3 ready\r\n" }, { "STLS\r\n", "+OK Begin TLS\r\n" } }
                              << UpgradeNext::Handshake;
        QTest::addRow("pop3 without STLS")
            << UpgradeProtocol::Pop3
            << Script { { {}, "+OK POP3 ready\r\n" }, { "STLS\r\n", "-ERR unknown\r\n" } }
            << UpgradeNext::Refused;

        // The FTP greeting has a continuation line that does not start with a code, and only the
        // final '220 ' line ends it.
        QTest::addRow("ftp") << UpgradeProtocol::Ftp
                             << Script { { {}, "220-Welcome\r\n so much to say\r\n220 ready\r\n" },
                                    { "AUTH TLS\r\n", "234 Proceed\r\n" } }
                             << UpgradeNext::Handshake;
        QTest::addRow("ftp without TLS")
            << UpgradeProtocol::Ftp << Script { { {}, "220 ready\r\n" }, { "AUTH TLS\r\n", "500 what?\r\n" } }
            << UpgradeNext::Refused;

        // The LDAP rows vary only the reply to one fixed request, as their names describe.
        QTest::addRow("ldap") << UpgradeProtocol::Ldap
                              << Script { { ldapStartTls,
                                     QByteArray::fromHex("300c02010178070a010004000400") } }
                              << UpgradeNext::Handshake;
        QTest::addRow("ldap, long length form")
            << UpgradeProtocol::Ldap
            << Script { { ldapStartTls, QByteArray::fromHex("30810d0201017881070a010004000400") } }
            << UpgradeNext::Handshake;
        QTest::addRow("ldap, protocol error")
            << UpgradeProtocol::Ldap
            << Script { { ldapStartTls, QByteArray::fromHex("300c02010178070a010204000400") } }
            << UpgradeNext::Refused;
        QTest::addRow("ldap, not a response")
            << UpgradeProtocol::Ldap << Script { { ldapStartTls, "HTTP/1.1 400 Bad Request\r\n\r\n" } }
            << UpgradeNext::Unexpected;
        // Expected to end as Unexpected instead of waiting for the huge length the reply declares.
        QTest::addRow("ldap, a length beyond reason")
            << UpgradeProtocol::Ldap << Script { { ldapStartTls, QByteArray::fromHex("3084ffffffff") } }
            << UpgradeNext::Unexpected;

        // Feature list in which starttls is offered and marked required.
        const QByteArray features = "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'>"
                                    "<required/></starttls><mechanisms/></stream:features>";
        QTest::addRow("xmpp") << UpgradeProtocol::Xmpp
                              << Script { { xmppOpening, xmppServerStream + features },
                                     { xmppStartTls, "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>" } }
                              << UpgradeNext::Handshake;
        QTest::addRow("xmpp without starttls")
            << UpgradeProtocol::Xmpp
            << Script { { xmppOpening,
                   xmppServerStream + "<stream:features><mechanisms/></stream:features>" } }
            << UpgradeNext::Refused;
        QTest::addRow("xmpp, failure")
            << UpgradeProtocol::Xmpp
            << Script { { xmppOpening, xmppServerStream + features },
                   { xmppStartTls, "<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>" } }
            << UpgradeNext::Refused;
        QTest::addRow("xmpp, stream error")
            << UpgradeProtocol::Xmpp
            << Script { { xmppOpening, xmppServerStream + "<stream:error><host-unknown/></stream:error>" } }
            << UpgradeNext::Unexpected;

        // Each Postgres reply is a single byte: S leads to Handshake, N to Refused, and E to
        // Unexpected.
        const QByteArray sslRequest = QByteArray::fromHex("0000000804d2162f");
        QTest::addRow("postgres") << UpgradeProtocol::Postgres << Script { { sslRequest, "S" } }
                                  << UpgradeNext::Handshake;
        QTest::addRow("postgres without TLS")
            << UpgradeProtocol::Postgres << Script { { sslRequest, "N" } } << UpgradeNext::Refused;
        QTest::addRow("postgres, error")
            << UpgradeProtocol::Postgres << Script { { sslRequest, "E" } } << UpgradeNext::Unexpected;

        // Sent after the greeting. No server reply follows, because the step after it is already
        // Handshake.
        const QByteArray mysqlSslRequest
            = QByteArray::fromHex("20000001018a08000000000121") + QByteArray(23, '\0');
        QTest::addRow("mysql") << UpgradeProtocol::Mysql
                               << Script { { {}, mysqlGreeting(0xfffe) }, { mysqlSslRequest, {} } }
                               << UpgradeNext::Handshake;
        // The two capability values differ only in bit 0x0800, and that difference alone turns
        // Handshake into Refused.
        QTest::addRow("mysql without TLS")
            << UpgradeProtocol::Mysql << Script { { {}, mysqlGreeting(0xf7fe) } } << UpgradeNext::Refused;
        QTest::addRow("mysql, host blocked")
            << UpgradeProtocol::Mysql
            << Script { { {}, QByteArray::fromHex("17000000ff6a04") + "Host is blocked here" } }
            << UpgradeNext::Unexpected;
    }

    // The schemes the app lets through are the ones the service knows.
    void everySchemeTheAppKnowsNamesAProtocol()
    {
        // Fails on the first app scheme for which protocolForScheme finds no protocol, naming that
        // scheme.
        for (const QLatin1StringView scheme : upgradeProtocolSchemes)
            QVERIFY2(protocolForScheme(QString(scheme)), scheme.data());
    }

    // Each reply is fed whole, then byte by byte: a reply cut anywhere waits for the rest.
    void followsTheServer()
    {
        QFETCH(UpgradeProtocol, protocol);
        QFETCH(Script, script);
        QFETCH(UpgradeNext, outcome);
        // A piece of 1 << 20 bytes passes every reply whole; a piece of 1 passes it one byte at a
        // time. For example, the 16-byte pop3 greeting is then offered as up to 16 growing
        // prefixes.
        for (const qsizetype piece : { qsizetype(1 << 20), qsizetype(1) }) {
            // A fresh dialogue for each pass, since a dialogue keeps what it has seen.
            const auto dialogue = upgradeDialogue(protocol, { u"chat.example.org"_qs, u"192.0.2.7"_qs });
            QVERIFY(dialogue);
            UpgradeStep step = dialogue->start();
            // Never cleared between turns: received() is always offered every server byte since
            // the start, not only the current reply.
            QByteArray received;
            for (const Turn &turn : script) {
                QCOMPARE(step.send, turn.client);
                // A step that does not read ends the script. Any later turns are ignored, and the
                // outcome check below decides.
                if (step.next != UpgradeNext::Read)
                    break;
                std::optional<UpgradeStep> next;
                for (qsizetype at = 0; at < turn.server.size() && !next; at += piece) {
                    received += turn.server.mid(at, piece);
                    next = dialogue->received(received);
                    // A step may come early, which ends the loop, but it must exist once the last
                    // piece of the reply has been offered.
                    QVERIFY(next || at + piece < turn.server.size());
                }
                step = *next;
            }
            // Both passes must reach the same expected outcome.
            QCOMPARE(step.next, outcome);
        }
    }
};

KESTRAVE_TEST_MAIN(TestUpgradeDialogues)
#include "tst_upgradedialogues.moc"
