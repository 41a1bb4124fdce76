/*
 * Drives the SMTP upgrade through three states. A 220 greeting comes first, then EHLO naming this
 * end by its address literal, whose 250 reply must list STARTTLS, then STARTTLS, whose 220 starts
 * the handshake. Each reply is taken whole, multiline ones included.
 */
#include <service/starttls/TextReplies.h>
#include <service/starttls/UpgradeDialogue.h>

#include <QHostAddress>

namespace {

// RFC 3207: the greeting, EHLO, and STARTTLS when the server lists it.
class SmtpDialogue : public UpgradeDialogue
{
public:
    explicit SmtpDialogue(const UpgradeContext &context)
        : m_context(context)
    {
    }

    UpgradeStep start() override { return {}; }

    std::optional<UpgradeStep> received(QByteArray &received) override
    {
        const auto reply = takeCodedReply(received);
        if (!reply)
            return std::nullopt;
        const QByteArray code = replyCode(*reply);
        switch (m_state) {
        case State::Greeting:
            if (code != "220")
                return UpgradeStep { {}, UpgradeNext::Unexpected };
            m_state = State::Hello;
            return UpgradeStep { "EHLO " + clientName() + "\r\n", UpgradeNext::Read };
        case State::Hello:
            // The greeting has already shown the host speaks SMTP, so a failed EHLO or a missing
            // STARTTLS counts as a refusal rather than as unexpected.
            if (code != "250" || !offersStartTls(*reply))
                return UpgradeStep { {}, UpgradeNext::Refused };
            m_state = State::StartTls;
            return UpgradeStep { "STARTTLS\r\n", UpgradeNext::Read };
        case State::StartTls:
            return UpgradeStep { {}, code == "220" ? UpgradeNext::Handshake : UpgradeNext::Refused };
        }
        Q_UNREACHABLE();
    }

private:
    enum class State { Greeting, Hello, StartTls };

    // An address literal of this end: true, and accepted where a bare name may not be.
    QByteArray clientName() const
    {
        const QHostAddress address(m_context.localAddress);
        if (address.protocol() == QAbstractSocket::IPv6Protocol)
            return "[IPv6:" + address.toString().toLatin1() + ']';
        return '[' + address.toString().toLatin1() + ']';
    }

    static bool offersStartTls(const QList<QByteArray> &reply)
    {
        // Every line after the first names one extension and its parameters.
        for (qsizetype at = 1; at < reply.size(); ++at) {
            // mid(4) skips the code and its separator: both "250-STARTTLS" and "250 STARTTLS"
            // leave "STARTTLS", whatever its case.
            if (reply[at].mid(4).trimmed().toUpper() == "STARTTLS")
                return true;
        }
        return false;
    }

    // Kept for clientName, which needs the local address when the greeting arrives.
    const UpgradeContext m_context;
    State m_state = State::Greeting;
};

} // namespace

std::unique_ptr<UpgradeDialogue> smtpDialogue(const UpgradeContext &context)
{
    return std::make_unique<SmtpDialogue>(context);
}
