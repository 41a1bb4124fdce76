/*
 * Drives the FTP upgrade: it waits for the greeting, sends AUTH TLS, and starts the handshake when
 * the server answers 234.
 */
#include <service/starttls/TextReplies.h>
#include <service/starttls/UpgradeDialogue.h>

namespace {

// RFC 4217: the greeting, then AUTH TLS, which the server accepts with 234.
class FtpDialogue : public UpgradeDialogue
{
public:
    // Sends nothing first, since an FTP server greets before the client speaks.
    UpgradeStep start() override { return {}; }

    std::optional<UpgradeStep> received(QByteArray &received) override
    {
        const auto reply = takeCodedReply(received);
        if (!reply)
            return std::nullopt;
        const QByteArray code = replyCode(*reply);
        // The first reply is the greeting: anything other than 220 means the host does not speak
        // FTP. The reply after it answers AUTH TLS.
        if (!m_greeted) {
            m_greeted = true;
            return code == "220" ? UpgradeStep { "AUTH TLS\r\n", UpgradeNext::Read }
                                 : UpgradeStep { {}, UpgradeNext::Unexpected };
        }
        return UpgradeStep { {}, code == "234" ? UpgradeNext::Handshake : UpgradeNext::Refused };
    }

private:
    bool m_greeted = false;
};

} // namespace

std::unique_ptr<UpgradeDialogue> ftpDialogue(const UpgradeContext &)
{
    return std::make_unique<FtpDialogue>();
}
