/*
 * Plays an upgrade dialogue over the socket. Each step the dialogue returns is performed: its
 * bytes are sent, then the upgrade either ends Ready for the handshake or reads more. Reads feed
 * the buffer back to the dialogue until it returns a step. Every asynchronous callback holds a
 * shared pointer to this object, so it lives until the last one has run.
 */
#include <service/starttls/PlainTextUpgrade.h>

#include <boost/asio/write.hpp>

PlainTextUpgrade::PlainTextUpgrade(
    boost::asio::ip::tcp::socket &socket, std::unique_ptr<UpgradeDialogue> dialogue)
    : m_socket(socket)
    , m_dialogue(std::move(dialogue))
{
}

void PlainTextUpgrade::start(Done done)
{
    m_done = std::move(done);
    perform(m_dialogue->start());
}

void PlainTextUpgrade::perform(const UpgradeStep &step)
{
    if (step.next == UpgradeNext::Refused || step.next == UpgradeNext::Unexpected) {
        end(step.next == UpgradeNext::Refused ? Outcome::Refused : Outcome::Unexpected);
        return;
    }
    // Runs after the bytes are written, or at once when the step sends nothing.
    const auto then = [self = shared_from_this(), next = step.next] {
        if (next == UpgradeNext::Handshake)
            self->end(Outcome::Ready);
        else
            self->read();
    };
    if (step.send.isEmpty()) {
        then();
        return;
    }
    // Copied into a member so the bytes stay alive for the asynchronous write after `step` goes
    // out of scope.
    m_sending = step.send;
    boost::asio::async_write(m_socket, boost::asio::buffer(m_sending.constData(), m_sending.size()),
        [self = shared_from_this(), then](const boost::system::error_code &error, std::size_t) {
            if (error)
                self->end(Outcome::Closed);
            else
                then();
        });
}

void PlainTextUpgrade::read()
{
    // A reply already received whole (the server spoke ahead) goes first.
    if (!m_received.isEmpty()) {
        if (const auto step = m_dialogue->received(m_received)) {
            perform(*step);
            return;
        }
    }
    // Reads into the fixed 4096-byte buffer; onRead then moves the bytes into m_received.
    m_socket.async_read_some(boost::asio::buffer(m_readBuffer),
        [self = shared_from_this()](
            const boost::system::error_code &error, std::size_t size) { self->onRead(error, size); });
}

void PlainTextUpgrade::onRead(const boost::system::error_code &error, std::size_t size)
{
    if (error) {
        end(Outcome::Closed);
        return;
    }
    // Counts every byte read, including those the dialogue has already consumed. Seventeen full
    // reads of 4096 bytes make 69632, which passes 65536 and ends the upgrade as TooLong.
    m_receivedInAll += qsizetype(size);
    if (m_receivedInAll > maximumPlainTextBytes) {
        end(Outcome::TooLong);
        return;
    }
    m_received.append(m_readBuffer.data(), qsizetype(size));
    if (const auto step = m_dialogue->received(m_received))
        perform(*step);
    else
        read();
}

void PlainTextUpgrade::end(Outcome outcome)
{
    // Clears m_done before calling it, so any later end, such as one from a late callback, does
    // nothing.
    if (const Done done = std::exchange(m_done, nullptr))
        done(outcome);
}
