#pragma once

#include <service/starttls/UpgradeDialogue.h>

#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <functional>
#include <memory>

// Plays an UpgradeDialogue on a connected socket until the TLS handshake may start, all
// asynchronously on the socket's event loop. The server may send at most
// maximumPlainTextBytes before the handshake, so one that talks forever is cut off; time is
// bounded by the caller, whose deadline closes the socket. The socket must outlive the
// upgrade or be closed first.
class PlainTextUpgrade : public std::enable_shared_from_this<PlainTextUpgrade>
{
public:
    enum class Outcome {
        Ready, // the server waits for the handshake
        Refused, // the server does not offer TLS
        Unexpected, // the server does not speak the protocol
        TooLong, // the server sent more than a dialogue of this kind ever needs
        Closed, // the connection ended or failed
    };
    using Done = std::function<void(Outcome)>;

    static constexpr qsizetype maximumPlainTextBytes = 64 * 1024;

    PlainTextUpgrade(boost::asio::ip::tcp::socket &socket, std::unique_ptr<UpgradeDialogue> dialogue);

    // Calls `done` once, unless the socket is closed while the upgrade runs.
    void start(Done done);

private:
    void perform(const UpgradeStep &step);
    void read();
    void onRead(const boost::system::error_code &error, std::size_t size);
    void end(Outcome outcome);

    boost::asio::ip::tcp::socket &m_socket;
    const std::unique_ptr<UpgradeDialogue> m_dialogue;
    QByteArray m_sending;
    QByteArray m_received;
    qsizetype m_receivedInAll = 0;
    std::array<char, 4096> m_readBuffer {};
    Done m_done;
};
