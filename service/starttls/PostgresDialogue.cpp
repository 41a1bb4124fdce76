#include <service/starttls/UpgradeDialogue.h>

namespace {

// The SSLRequest message; the server answers with one byte, "S" to go on with TLS or "N".
class PostgresDialogue : public UpgradeDialogue
{
public:
    UpgradeStep start() override
    {
        // Length 8, then the request code 80877103.
        return { QByteArray::fromHex("0000000804d2162f"), UpgradeNext::Read };
    }

    std::optional<UpgradeStep> received(QByteArray &received) override
    {
        if (received.isEmpty())
            return std::nullopt;
        const char answer = received.at(0);
        received.remove(0, 1);
        if (answer == 'S')
            return UpgradeStep { {}, UpgradeNext::Handshake };
        return UpgradeStep { {}, answer == 'N' ? UpgradeNext::Refused : UpgradeNext::Unexpected };
    }
};

} // namespace

std::unique_ptr<UpgradeDialogue> postgresDialogue(const UpgradeContext &)
{
    return std::make_unique<PostgresDialogue>();
}
