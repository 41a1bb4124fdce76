/*
 * Drives the POP3 upgrade: a +OK greeting, then STLS, whose +OK starts the handshake.
 */
#include <service/starttls/TextReplies.h>
#include <service/starttls/UpgradeDialogue.h>

namespace {

// RFC 2595: the greeting, then STLS, which a server without TLS refuses with -ERR.
class Pop3Dialogue : public UpgradeDialogue
{
public:
    UpgradeStep start() override { return {}; }

    std::optional<UpgradeStep> received(QByteArray &received) override
    {
        const auto line = takeLine(received);
        if (!line)
            return std::nullopt;
        // Only a +OK prefix counts as positive; -ERR or anything else does not.
        const bool ok = line->startsWith("+OK");
        if (!m_greeted) {
            m_greeted = true;
            // A greeting without +OK means the host does not speak POP3.
            return ok ? UpgradeStep { "STLS\r\n", UpgradeNext::Read }
                      : UpgradeStep { {}, UpgradeNext::Unexpected };
        }
        return UpgradeStep { {}, ok ? UpgradeNext::Handshake : UpgradeNext::Refused };
    }

private:
    bool m_greeted = false;
};

} // namespace

std::unique_ptr<UpgradeDialogue> pop3Dialogue(const UpgradeContext &)
{
    return std::make_unique<Pop3Dialogue>();
}
