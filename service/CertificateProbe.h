#pragma once

#include <core/CheckAnswer.h>
#include <service/CheckTarget.h>
#include <service/EventLoops.h>
#include <service/PublicSuffixList.h>
#include <service/TlsContexts.h>
#include <service/TrustStore.h>

#include <QDateTime>
#include <QHostAddress>
#include <QList>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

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
inline constexpr QLatin1StringView noStartTlsMessage { "The server does not offer STARTTLS." };
inline constexpr QLatin1StringView plainTextTooLongMessage { "The server said too much before TLS." };

// Looks a host name up and calls `resolved` once with its addresses, none when the lookup
// failed. `resolved` may run on any thread.
using ResolveHost
    = std::function<void(const QString &host, std::function<void(const QList<QHostAddress> &)> resolved)>;

// Looks host names up through the system's resolver on threads of its own, so that a slow
// name server holds up no event loop.
class HostLookups
{
public:
    HostLookups();
    ~HostLookups();
    HostLookups(const HostLookups &) = delete;
    HostLookups &operator=(const HostLookups &) = delete;

    // Valid while this object lives.
    ResolveHost resolver();
    // Waits for the lookups under way; later ones are dropped.
    void stop();

private:
    boost::asio::thread_pool m_threads;
};

struct ProbeSettings
{
    // The CAs that chains must lead to; by default none.
    std::shared_ptr<const TrustStore> trust = std::make_shared<const TrustStore>(QList<QSslCertificate>());
    // The public suffixes that a wildcard name must not cover; by default none.
    std::shared_ptr<const PublicSuffixList> publicSuffixes = std::make_shared<const PublicSuffixList>();
    int maximumIntermediates = defaultMaximumIntermediates;
    std::shared_ptr<TlsContext> tls = inspectionTlsContext();
    // How long a check may take from the arrival of its request, waiting time included.
    std::chrono::milliseconds timeout { 10'000 };
    bool inspectLocalTargets = true;
    ResolveHost resolve; // set before the first inspection
};

// A trust store of the system CAs plus `extraCas`.
std::shared_ptr<const TrustStore> trustStoreWith(const QList<QSslCertificate> &extraCas);

struct ProbeOutcome
{
    QString answer; // the full answer, or a one-field reason
    QString summary; // for the log
    // When the host showed a certificate: the fields of the answer and the validity window.
    std::optional<CheckResult> certificate;
    QDateTime notBefore;
    QDateTime notAfter;
};

// The outcome of a check that got no certificate, for `reason`.
ProbeOutcome reasonOutcome(QLatin1StringView reason);

// Inspects the certificate of one target: resolves it, checks every address against the
// local-target rule, connects to a checked address with the host as peer name (SNI), and
// completes the TLS handshake whatever the certificate, only to read the chain the host
// sent, which it then judges as a browser would (TrustVerdict). A host that asks for a client
// certificate and ends the handshake for want of one has still shown its own. Nothing is
// read from or written to the host beyond the handshake, and, for a target whose protocol
// upgrades to TLS, the plain-text dialogue that leads to it.
// Runs on one event loop; calls its callback there once, by the deadline, unless cancelled.
class CertificateProbe : public std::enable_shared_from_this<CertificateProbe>
{
public:
    using Clock = std::chrono::steady_clock;
    using Done = std::function<void(const ProbeOutcome &)>;

    CertificateProbe(EventLoops::Executor executor, const CheckTarget &target,
        std::shared_ptr<const ProbeSettings> settings, Clock::time_point deadline);

    void start(Done done);
    // Ends the inspection without calling back.
    void cancel();

private:
    using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

    void inspectAddresses(const QList<QHostAddress> &addresses);
    void connectToNextAddress();
    void onConnected(const boost::system::error_code &error);
    void upgrade();
    void startHandshake();
    void onHandshake(const boost::system::error_code &error);
    void report(SSL *ssl, const SentChain &sent);
    void fail(QLatin1StringView reason);
    void finish(const ProbeOutcome &outcome);
    void closeConnection();

    EventLoops::Executor m_executor;
    const CheckTarget m_target;
    const std::shared_ptr<const ProbeSettings> m_settings;
    boost::asio::steady_timer m_deadline;
    QList<QHostAddress> m_addresses;
    std::optional<TlsStream> m_stream;
    int m_attempt = 0; // tells the completions of an abandoned connection from the current one
    Done m_done;
    bool m_finished = false;
};
