/*
 * Scripted plain-text servers that switch a connection to TLS after a client asks, as several
 * mail, directory, chat and database protocols do. upgradingScript returns, for each protocol, a
 * greeting and the ordered trigger/reply moves. PlainThenTlsServer makes every accepted connection
 * a QSslSocket. StartTlsEndpoint::serve then sends the greeting, reads the client byte by byte
 * against the current trigger, answers, and starts server-side encryption after the move marked as
 * an upgrade. Each connection's progress lives in shared state captured by its readyRead handler.
 */
#include <tests/service/StartTlsEndpoint.h>

#include <QSslConfiguration>
#include <QSslSocket>

namespace {

QByteArray mysqlGreeting()
{
    // Protocol 10, a version, a connection id, scramble, and capabilities with CLIENT_SSL.
    QByteArray payload = QByteArray("\x0a") + "10.11.6-MariaDB" + '\0' + QByteArray(4, '\x01')
        + QByteArray(8, 'x') + '\0' + QByteArray::fromHex("fffe") + QByteArray::fromHex("2d0200ff81");
    // Only the first header byte is set, to the payload length, and the rest stay zero, so the
    // greeting holds only while its payload is under 256 bytes.
    QByteArray header(4, '\0');
    header[0] = char(payload.size());
    return header + payload;
}

} // namespace

ServerScript upgradingScript(UpgradeProtocol protocol)
{
    switch (protocol) {
    case UpgradeProtocol::None:
        // No greeting and no moves: the endpoint never answers and never upgrades.
        return {};
    case UpgradeProtocol::Smtp:
        // The EHLO trigger matches as soon as those four bytes arrive. The rest of the client's
        // line stays unread and is taken in ahead of STARTTLS\r\n by the next move, which still
        // ends in its trigger. For example, "EHLO x\r\nSTARTTLS\r\n" is answered after "EHLO" and
        // then after " x\r\nSTARTTLS\r\n".
        return { "220 mail.kestrave.test ESMTP\r\n",
            { { "EHLO", "250-mail.kestrave.test\r\n250-PIPELINING\r\n250 STARTTLS\r\n" },
                { "STARTTLS\r\n", "220 2.0.0 Ready to start TLS\r\n", true } },
            {} };
    case UpgradeProtocol::Imap:
        return { "* OK IMAP ready\r\n",
            { { "a1 CAPABILITY\r\n", "* CAPABILITY IMAP4rev1 STARTTLS\r\na1 OK done\r\n" },
                { "a2 STARTTLS\r\n", "a2 OK go\r\n", true } },
            {} };
    case UpgradeProtocol::Pop3:
        return { "+OK ready\r\n", { { "STLS\r\n", "+OK go\r\n", true } }, {} };
    case UpgradeProtocol::Ftp:
        return { "220 ready\r\n", { { "AUTH TLS\r\n", "234 go\r\n", true } }, {} };
    case UpgradeProtocol::Ldap:
        return { {},
            { { "1.3.6.1.4.1.1466.20037", QByteArray::fromHex("300c02010178070a010004000400"), true } }, {} };
    case UpgradeProtocol::Xmpp:
        return { {},
            { { "xmlns:stream='http://etherx.jabber.org/streams'>",
                  "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                  "xmlns:stream='http://etherx.jabber.org/streams' id='1' version='1.0'><stream:features>"
                  "<starttls "
                  "xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls></stream:features>" },
                { "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>",
                    "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>", true } },
            {} };
    case UpgradeProtocol::Postgres:
        return { {}, { { QByteArray::fromHex("04d2162f"), "S", true } }, {} };
    case UpgradeProtocol::Mysql:
        // TLS follows the client's SSL request at once, with no answer in plain text.
        return { mysqlGreeting(),
            { { QByteArray::fromHex("20000001018a08000000000121") + QByteArray(23, '\0'), {}, true } }, {} };
    }
    // Reached only for a value outside the enumeration.
    Q_UNREACHABLE();
}

void PlainThenTlsServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    // A descriptor that cannot be adopted drops the connection, and nothing is queued.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Queued as a QTcpSocket. The static_cast in StartTlsEndpoint relies on every pending
    // connection having been created here as a QSslSocket.
    addPendingConnection(socket);
}

StartTlsEndpoint::StartTlsEndpoint(const ServerScript &script, const TestIdentity &identity)
    : m_script(script)
    , m_identity(identity)
{
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (m_server.hasPendingConnections())
            serve(static_cast<QSslSocket *>(m_server.nextPendingConnection()));
    });
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("STARTTLS endpoint cannot listen: %s", qPrintable(m_server.errorString()));
}

void StartTlsEndpoint::serve(QSslSocket *socket)
{
    // Built for each connection; VerifyNone lets the client connect without a certificate of its
    // own.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(m_identity.certificate);
    tls.setPrivateKey(m_identity.key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(tls);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);

    // Plain text is taken a byte at a time: what follows the last trigger may be the client's
    // first TLS bytes, which must stay unread for the handshake.
    socket->setReadBufferSize(1);
    socket->write(m_script.greeting);
    if (!m_script.endlessLine.isEmpty()) {
        // The timer belongs to the socket and is destroyed with it. The 1 MiB cap keeps a client
        // that never reads from growing the write buffer without bound.
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket, line = m_script.endlessLine] {
            if (socket->bytesToWrite() < 1024 * 1024)
                socket->write(line);
        });
        timer->start(5);
    }
    // Per-connection state, shared by copies of the handler: the bytes read since the last match,
    // and the index of the move awaited.
    auto received = std::make_shared<QByteArray>();
    auto next = std::make_shared<qsizetype>(0);
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, received, next] {
        // Once the connection is encrypted, or past the last move, client data is left unread by
        // this handler.
        if (socket->isEncrypted() || *next >= m_script.replies.size())
            return;
        const QByteArray &trigger = m_script.replies[*next].trigger;
        // An empty trigger matches at once. When no byte is left, the handler returns and keeps
        // what it read for the next readyRead.
        while (!received->endsWith(trigger)) {
            const QByteArray byte = socket->read(1);
            if (byte.isEmpty())
                return;
            *received += byte;
        }
        // The index advances before the reply, so a trigger is never matched twice.
        const ScriptedReply &move = m_script.replies[(*next)++];
        received->clear();
        socket->write(move.reply);
        if (move.upgrade) {
            // 0 lifts the one-byte limit so the TLS layer can buffer the handshake. The client's
            // first TLS bytes are still unread, because reading stopped right at the trigger.
            socket->setReadBufferSize(0);
            socket->startServerEncryption();
        }
    });
}
