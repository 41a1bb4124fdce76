#include <service/starttls/UpgradeDialogue.h>

#include <QtEndian>

namespace {

constexpr qsizetype packetHeaderSize = 4; // three bytes of length, one of sequence number
constexpr quint32 largestGreeting = 64 * 1024; // a greeting is about a hundred bytes
constexpr quint32 clientSsl = 0x0800;
// What the SSL request claims: the flags any server since 4.1 expects of a client.
constexpr quint32 clientCapabilities = 0x0001 /* long password */ | 0x0200 /* protocol 4.1 */ | clientSsl
    | 0x8000 /* secure connection */ | 0x80000 /* plugin auth */;

// The server's greeting (protocol 10) says whether it can do TLS; the client's SSL request
// packet then starts the handshake, which the server does not answer in plain text.
class MysqlDialogue : public UpgradeDialogue
{
public:
    UpgradeStep start() override { return {}; }

    std::optional<UpgradeStep> received(QByteArray &received) override
    {
        if (received.size() < packetHeaderSize)
            return std::nullopt;
        const quint32 length
            = quint8(received.at(0)) | quint8(received.at(1)) << 8 | quint8(received.at(2)) << 16;
        if (length > largestGreeting)
            return UpgradeStep { {}, UpgradeNext::Unexpected };
        if (received.size() < packetHeaderSize + qsizetype(length))
            return std::nullopt;
        const QByteArray greeting = received.mid(packetHeaderSize, length);
        received.remove(0, packetHeaderSize + length);
        const auto capabilities = serverCapabilities(greeting);
        if (!capabilities)
            return UpgradeStep { {}, UpgradeNext::Unexpected }; // an error packet, or another protocol
        if (!(*capabilities & clientSsl))
            return UpgradeStep { {}, UpgradeNext::Refused };
        return UpgradeStep { sslRequest(), UpgradeNext::Handshake };
    }

private:
    // The lower capability flags of a greeting of protocol 10.
    static std::optional<quint32> serverCapabilities(const QByteArray &greeting)
    {
        if (greeting.isEmpty() || greeting.at(0) != 10)
            return std::nullopt;
        const qsizetype versionEnd = greeting.indexOf('\0', 1);
        // After the version: a connection id of 4 bytes, 8 bytes of scramble and a filler.
        const qsizetype flagsAt = versionEnd + 1 + 4 + 8 + 1;
        if (versionEnd < 0 || greeting.size() < flagsAt + 2)
            return std::nullopt;
        return qFromLittleEndian<quint16>(greeting.constData() + flagsAt);
    }

    static QByteArray sslRequest()
    {
        QByteArray payload(32, '\0');
        qToLittleEndian<quint32>(clientCapabilities, payload.data());
        qToLittleEndian<quint32>(16 * 1024 * 1024, payload.data() + 4); // largest packet
        payload[8] = 33; // utf8_general_ci
        QByteArray header(packetHeaderSize, '\0');
        header[0] = char(payload.size());
        header[3] = 1; // the reply to the greeting, packet 0
        return header + payload;
    }
};

} // namespace

std::unique_ptr<UpgradeDialogue> mysqlDialogue(const UpgradeContext &)
{
    return std::make_unique<MysqlDialogue>();
}
