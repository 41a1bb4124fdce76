#include <service/starttls/UpgradeDialogue.h>

namespace {

// RFC 6120: a client stream to the host, its features, and <starttls/> when they offer it.
// Only the few elements of the upgrade are looked for; nothing else of the stream is read.
class XmppDialogue : public UpgradeDialogue
{
public:
    explicit XmppDialogue(const UpgradeContext &context)
        : m_host(context.host.toLatin1())
    {
    }

    UpgradeStep start() override
    {
        // The host is a DNS name or an address (CheckTarget's forms): it needs no escaping.
        return { "<?xml version='1.0'?><stream:stream to='" + m_host
                + "' version='1.0' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>",
            UpgradeNext::Read };
    }

    std::optional<UpgradeStep> received(QByteArray &received) override
    {
        if (received.contains("<stream:error") || received.contains("</stream:stream>"))
            return UpgradeStep { {}, UpgradeNext::Unexpected };
        return m_featuresRead ? proceedOrFailure(received) : features(received);
    }

private:
    std::optional<UpgradeStep> features(QByteArray &received)
    {
        const qsizetype start = received.indexOf("<stream:features");
        const qsizetype end = endOfElement(received, start, "</stream:features>");
        if (end < 0)
            return std::nullopt;
        const bool offered = received.mid(start, end - start).contains("<starttls");
        received.remove(0, end);
        if (!offered)
            return UpgradeStep { {}, UpgradeNext::Refused };
        m_featuresRead = true;
        return UpgradeStep { "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>", UpgradeNext::Read };
    }

    static std::optional<UpgradeStep> proceedOrFailure(QByteArray &received)
    {
        if (const qsizetype end = endOfElement(received, received.indexOf("<proceed"), "</proceed>");
            end >= 0) {
            // TLS starts right after the element: nothing of it may stay unread.
            received.remove(0, end);
            return UpgradeStep { {}, UpgradeNext::Handshake };
        }
        if (received.contains("<failure"))
            return UpgradeStep { {}, UpgradeNext::Refused };
        return std::nullopt;
    }

    // Where the element that starts at `start` ends: after "/>" when it is empty, else after
    // `closingTag`; -1 while it is incomplete or not there.
    static qsizetype endOfElement(const QByteArray &text, qsizetype start, const QByteArray &closingTag)
    {
        if (start < 0)
            return -1;
        const qsizetype tagEnd = text.indexOf('>', start);
        if (tagEnd < 0)
            return -1;
        if (text.at(tagEnd - 1) == '/')
            return tagEnd + 1;
        const qsizetype closing = text.indexOf(closingTag, tagEnd);
        return closing < 0 ? -1 : closing + closingTag.size();
    }

    const QByteArray m_host;
    bool m_featuresRead = false;
};

} // namespace

std::unique_ptr<UpgradeDialogue> xmppDialogue(const UpgradeContext &context)
{
    return std::make_unique<XmppDialogue>(context);
}
