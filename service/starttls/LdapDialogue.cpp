#include <service/starttls/UpgradeDialogue.h>

#include <QByteArrayView>

namespace {

constexpr quint8 sequenceTag = 0x30;
constexpr quint8 integerTag = 0x02;
constexpr quint8 enumeratedTag = 0x0a;
constexpr quint8 extendedResponseTag = 0x78; // [APPLICATION 24], constructed
constexpr quint64 largestResponse = 64 * 1024; // a StartTLS response is a few dozen bytes

// One BER element at the front of a text: its tag, where its content starts and how long it is.
struct BerElement
{
    quint8 tag = 0;
    qsizetype contentStart = 0;
    quint64 contentLength = 0;
};

// Nothing while the element's header is incomplete; a length of more than 8 bytes is
// reported as the largest one, which no caller accepts.
std::optional<BerElement> berHeader(QByteArrayView data)
{
    if (data.size() < 2)
        return std::nullopt;
    const auto byte = [&data](qsizetype at) { return quint8(data.at(at)); };
    BerElement element { byte(0), 2, byte(1) };
    if (byte(1) < 0x80)
        return element;
    const qsizetype lengthBytes = byte(1) & 0x7f;
    if (lengthBytes > 8)
        return BerElement { element.tag, 2, ~quint64(0) };
    if (data.size() < 2 + lengthBytes)
        return std::nullopt;
    element.contentLength = 0;
    for (qsizetype at = 0; at < lengthBytes; ++at)
        element.contentLength = (element.contentLength << 8) | byte(2 + at);
    element.contentStart = 2 + lengthBytes;
    return element;
}

// The content of the element with `tag` at the front of `data`, and what follows it; nothing
// when the element is not there whole.
struct Split
{
    QByteArrayView content;
    QByteArrayView rest;
};

std::optional<Split> wholeElement(QByteArrayView data, quint8 tag)
{
    const auto header = berHeader(data);
    if (!header || header->tag != tag || header->contentLength > quint64(data.size() - header->contentStart))
        return std::nullopt;
    const qsizetype end = header->contentStart + qsizetype(header->contentLength);
    return Split { data.sliced(header->contentStart, qsizetype(header->contentLength)), data.sliced(end) };
}

// The result code of an ExtendedResponse message to message 1, or nothing when it is not one.
std::optional<int> extendedResultCode(QByteArrayView message)
{
    const auto envelope = wholeElement(message, sequenceTag);
    const auto messageId = envelope ? wholeElement(envelope->content, integerTag) : std::nullopt;
    if (!messageId || messageId->content != QByteArrayView("\x01", 1))
        return std::nullopt;
    const auto response = wholeElement(messageId->rest, extendedResponseTag);
    const auto resultCode = response ? wholeElement(response->content, enumeratedTag) : std::nullopt;
    if (!resultCode || resultCode->content.size() != 1)
        return std::nullopt;
    return int(quint8(resultCode->content.at(0)));
}

// RFC 4511's StartTLS extended request; the server answers with result code 0 to go on.
class LdapDialogue : public UpgradeDialogue
{
public:
    UpgradeStep start() override
    {
        // Message 1: ExtendedRequest { requestName [0] "1.3.6.1.4.1.1466.20037" }.
        return { QByteArray::fromHex("301d02010177188016") + "1.3.6.1.4.1.1466.20037", UpgradeNext::Read };
    }

    std::optional<UpgradeStep> received(QByteArray &received) override
    {
        const auto header = berHeader(received);
        if (!header)
            return std::nullopt;
        if (header->tag != sequenceTag || header->contentLength > largestResponse)
            return UpgradeStep { {}, UpgradeNext::Unexpected };
        const quint64 whole = quint64(header->contentStart) + header->contentLength;
        if (quint64(received.size()) < whole)
            return std::nullopt;
        const auto resultCode = extendedResultCode(QByteArrayView(received).first(qsizetype(whole)));
        received.remove(0, qsizetype(whole));
        if (!resultCode)
            return UpgradeStep { {}, UpgradeNext::Unexpected };
        return UpgradeStep { {}, *resultCode == 0 ? UpgradeNext::Handshake : UpgradeNext::Refused };
    }
};

} // namespace

std::unique_ptr<UpgradeDialogue> ldapDialogue(const UpgradeContext &)
{
    return std::make_unique<LdapDialogue>();
}
