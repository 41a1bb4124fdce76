#pragma once

#include "CheckTarget.h"
#include "TrustStore.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslSocket>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

// The one-field answers: why a target gave no certificate, in a few words.
inline constexpr QLatin1StringView hostNotFoundMessage { "Host name not found." };
inline constexpr QLatin1StringView localTargetRefusedMessage {
    "Local and private addresses are not checked here."
};
inline constexpr QLatin1StringView connectionRefusedMessage { "Connection refused by the host." };
inline constexpr QLatin1StringView hostUnreachableMessage { "Host cannot be reached." };
inline constexpr QLatin1StringView timedOutMessage { "Host did not answer in time." };
inline constexpr QLatin1StringView noTlsMessage { "No TLS handshake with the host." };
inline constexpr QLatin1StringView noCertificateMessage { "Host sent no certificate." };

// Looks a host name up and calls `resolved` on the context's thread with its addresses,
// none when the lookup failed; never once the context is gone.
using ResolveHost = std::function<void(
    const QString &host, QObject *context, std::function<void(const QList<QHostAddress> &)> resolved)>;

// Asynchronous look-up through QHostInfo.
ResolveHost systemResolver();

struct ProbeSettings
{
    // The CAs that chains must lead to; by default none.
    std::shared_ptr<const TrustStore> trust = std::make_shared<const TrustStore>(QList<QSslCertificate>());
    std::chrono::milliseconds timeout { 10'000 };
    bool inspectLocalTargets = true;
    ResolveHost resolve = systemResolver();
};

// A trust store of the system CAs plus `extraCas`.
std::shared_ptr<const TrustStore> trustStoreWith(const QList<QSslCertificate> &extraCas);

struct ProbeOutcome
{
    QString answer; // the full answer, or a one-field reason
    QString summary; // for the log
};

// Inspects the certificate of one target: resolves it, checks every address against the
// local-target rule, connects to a checked address with the host as peer name (SNI), and
// completes the TLS handshake whatever the certificate, only to read the chain the host
// sent, which it then verifies against the trust store. Nothing is read from or written to
// the host beyond the handshake.
// Emits finished() once, within the time limit.
class CertificateProbe : public QObject
{
    Q_OBJECT

public:
    CertificateProbe(const CheckTarget &target, const ProbeSettings &settings, QObject *parent = nullptr);

    void start();

Q_SIGNALS:
    void finished(const ProbeOutcome &outcome);

private:
    void inspectAddresses(const QList<QHostAddress> &addresses);
    void connectToNextAddress();
    void onEncrypted();
    void onSocketError(QAbstractSocket::SocketError error);
    void fail(QLatin1StringView reason);
    void finish(const ProbeOutcome &outcome);

    const CheckTarget m_target;
    const ProbeSettings m_settings;
    QList<QHostAddress> m_addresses;
    QSslSocket *m_socket = nullptr;
    bool m_connected = false;
    QTimer m_deadline;
    bool m_done = false;
};
