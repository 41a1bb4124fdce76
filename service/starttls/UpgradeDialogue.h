#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// What a plain-text dialogue does after writing the bytes of its step (if any).
enum class UpgradeNext {
    Read, // wait for the server's next reply
    Handshake, // the server is ready: the TLS handshake starts on this connection
    Refused, // the server does not offer TLS
    Unexpected, // the server does not speak the protocol, or broke off
};

struct UpgradeStep
{
    QByteArray send;
    UpgradeNext next = UpgradeNext::Read;
};

// What a dialogue may tell the server about the check.
struct UpgradeContext
{
    QString host; // as the target names it: a DNS name or an address
    QString localAddress; // of this end of the connection, for greetings that name the client
};

// The plain-text part of one protocol's upgrade to TLS, from the client's side: what to
// send and how to judge each reply, just as far as the upgrade needs. It does no I/O, so a
// test can play it from texts; PlainTextUpgrade plays it on a connection.
class UpgradeDialogue
{
public:
    virtual ~UpgradeDialogue() = default;
    // The first step, before anything is read: protocols where the client speaks first send here.
    virtual UpgradeStep start() = 0;
    // Given what arrived since the last step, takes one whole reply off the front of
    // `received` and says what follows; nothing while the reply is still incomplete.
    virtual std::optional<UpgradeStep> received(QByteArray &received) = 0;
};

std::unique_ptr<UpgradeDialogue> smtpDialogue(const UpgradeContext &context);
std::unique_ptr<UpgradeDialogue> imapDialogue(const UpgradeContext &context);
std::unique_ptr<UpgradeDialogue> pop3Dialogue(const UpgradeContext &context);
std::unique_ptr<UpgradeDialogue> ftpDialogue(const UpgradeContext &context);
std::unique_ptr<UpgradeDialogue> ldapDialogue(const UpgradeContext &context);
std::unique_ptr<UpgradeDialogue> xmppDialogue(const UpgradeContext &context);
std::unique_ptr<UpgradeDialogue> postgresDialogue(const UpgradeContext &context);
std::unique_ptr<UpgradeDialogue> mysqlDialogue(const UpgradeContext &context);
