/*
 * Drives the IMAP upgrade one line at a time. An untagged OK greeting comes first, then a tagged
 * CAPABILITY whose untagged answers must list STARTTLS, then a tagged STARTTLS whose OK starts the
 * handshake.
 */
#include <service/starttls/TextReplies.h>
#include <service/starttls/UpgradeDialogue.h>

namespace {

// RFC 3501: the greeting, CAPABILITY, and STARTTLS when the server lists it.
class ImapDialogue : public UpgradeDialogue
{
public:
    UpgradeStep start() override { return {}; }

    std::optional<UpgradeStep> received(QByteArray &received) override
    {
        // Goes through every whole line until one yields a step. Lines after that step stay in
        // `received` for the next call.
        while (const auto line = takeLine(received)) {
            if (const auto step = onLine(*line))
                return step;
        }
        return std::nullopt;
    }

private:
    enum class State { Greeting, Capability, StartTls };

    std::optional<UpgradeStep> onLine(const QByteArray &line)
    {
        switch (m_state) {
        case State::Greeting:
            if (!line.startsWith("* OK"))
                return UpgradeStep { {}, UpgradeNext::Unexpected };
            m_state = State::Capability;
            return UpgradeStep { "a1 CAPABILITY\r\n", UpgradeNext::Read };
        case State::Capability:
            if (line.toUpper().startsWith("* CAPABILITY ")) {
                // Offers add up across several CAPABILITY lines: "* CAPABILITY IMAP4rev1 STARTTLS"
                // splits into tokens that include STARTTLS.
                m_offered = m_offered || line.toUpper().split(' ').contains("STARTTLS");
                return std::nullopt;
            }
            if (!line.startsWith("a1 "))
                return std::nullopt; // other untagged data the server volunteers
            // A tagged NO or BAD, or an OK without STARTTLS having been listed, both mean the
            // server will not upgrade.
            if (!line.toUpper().startsWith("A1 OK") || !m_offered)
                return UpgradeStep { {}, UpgradeNext::Refused };
            m_state = State::StartTls;
            return UpgradeStep { "a2 STARTTLS\r\n", UpgradeNext::Read };
        case State::StartTls:
            // Untagged lines that come before the tagged answer to STARTTLS are passed over.
            if (!line.startsWith("a2 "))
                return std::nullopt;
            return UpgradeStep { {},
                line.toUpper().startsWith("A2 OK") ? UpgradeNext::Handshake : UpgradeNext::Refused };
        }
        Q_UNREACHABLE();
    }

    State m_state = State::Greeting;
    bool m_offered = false;
};

} // namespace

std::unique_ptr<UpgradeDialogue> imapDialogue(const UpgradeContext &)
{
    return std::make_unique<ImapDialogue>();
}
