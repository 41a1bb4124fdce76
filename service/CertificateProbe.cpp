/*
 * Connects to one target, resolving it first unless it is a literal address, and completes a TLS
 * handshake only to read the certificate chain the host sends; that chain then becomes a report.
 * HostLookups runs getaddrinfo on a pool of lookupThreads threads, and the probe posts the results
 * back to its own executor. The probe moves through start, inspectAddresses, connectToNextAddress
 * (one address after another), onConnected, an optional plain-text upgrade, startHandshake,
 * onHandshake and report, and any step may end in fail(). finish() calls back at most once and
 * closes the connection. Completion handlers keep the probe alive and ignore a stale attempt
 * number or a finished probe.
 */
#include <service/CertificateProbe.h>

#include <service/CertificateReport.h>
#include <service/TargetPolicy.h>
#include <service/TrustVerdict.h>
#include <service/starttls/PlainTextUpgrade.h>

#include <QDateTime>
#include <QSslConfiguration>

#include <boost/asio/post.hpp>

#include <netdb.h>
#include <sys/socket.h>

namespace {

constexpr int lookupThreads = 8;

QString summaryOf(const CheckResult &result)
{
    // Built from the result's own text fields: days "42" with flags 1, 1, 0 gives "certificate, 42
    // days, flags 110".
    return u"certificate, %1 days, flags %2%3%4"_qs.arg(
        result.daysLeftText, result.validFlag, result.trustedFlag, result.hostMatchFlag);
}

QList<QHostAddress> lookUp(const QString &host)
{
    // AF_UNSPEC asks for both IPv4 and IPv6; SOCK_STREAM keeps one entry per address rather than
    // one per socket type.
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // Any lookup failure yields an empty list, which the probe reports as host not found.
    if (::getaddrinfo(host.toLatin1().constData(), nullptr, &hints, &found) != 0)
        return {};
    QList<QHostAddress> addresses;
    for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
        const QHostAddress address(entry->ai_addr);
        // Null and repeated addresses are dropped, and the resolver's order is kept.
        if (!address.isNull() && !addresses.contains(address))
            addresses << address;
    }
    ::freeaddrinfo(found);
    return addresses;
}

boost::asio::ip::address asioAddress(const QHostAddress &address)
{
    // Anything that is not IPv4 is read as IPv6.
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return boost::asio::ip::address_v4(address.toIPv4Address());
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    boost::asio::ip::address_v6::bytes_type v6;
    // The 16 bytes are copied in network order into Asio's byte array.
    std::copy(std::begin(bytes.c), std::end(bytes.c), v6.begin());
    return boost::asio::ip::address_v6(v6);
}

} // namespace

HostLookups::HostLookups()
    : m_threads(lookupThreads)
{
}

HostLookups::~HostLookups()
{
    stop();
}

ResolveHost HostLookups::resolver()
{
    // The lambda captures this. Each call queues one lookup on the pool, and `resolved` then runs
    // on a pool thread.
    return [this](const QString &host, std::function<void(const QList<QHostAddress> &)> resolved) {
        boost::asio::post(m_threads, [host, resolved = std::move(resolved)] { resolved(lookUp(host)); });
    };
}

void HostLookups::stop()
{
    // stop() makes the pool drop queued lookups, and join() waits for the running ones; the
    // destructor does both before the pool goes away.
    m_threads.stop();
    m_threads.join();
}

ProbeOutcome reasonOutcome(QLatin1StringView reason)
{
    ProbeOutcome outcome;
    // A reason outcome uses the same text for the answer and the summary and carries no
    // certificate.
    outcome.answer = reason;
    outcome.summary = reason;
    return outcome;
}

std::shared_ptr<const TrustStore> trustStoreWith(const QList<QSslCertificate> &extraCas)
{
    // The system CAs come first, with the extras appended after them.
    return std::make_shared<const TrustStore>(QSslConfiguration::systemCaCertificates() + extraCas);
}

CertificateProbe::CertificateProbe(EventLoops::Executor executor, const CheckTarget &target,
    std::shared_ptr<const ProbeSettings> settings, Clock::time_point deadline)
    : m_executor(executor)
    , m_target(target)
    , m_settings(std::move(settings))
    , m_deadline(executor, deadline)
{
}

void CertificateProbe::start(Done done)
{
    m_done = std::move(done);
    // The handler holds the probe alive until the timer fires or is cancelled. A cancel delivers
    // an error code, so only a real expiry fails the probe.
    m_deadline.async_wait([self = shared_from_this()](const boost::system::error_code &error) {
        if (!error)
            self->fail(timedOutMessage);
    });
    // A literal address skips the resolver and goes straight to the address check.
    if (m_target.isAddress()) {
        inspectAddresses({ QHostAddress(m_target.host) });
        return;
    }
    m_settings->resolve(m_target.host,
        [weak = weak_from_this(), executor = m_executor](const QList<QHostAddress> &addresses) {
            boost::asio::post(executor, [weak, addresses] {
                if (const auto self = weak.lock())
                    self->inspectAddresses(addresses);
            });
        });
}

void CertificateProbe::cancel()
{
    // Setting m_finished first means finish() never calls back, and completions from the closed
    // socket return at once.
    m_finished = true;
    m_deadline.cancel();
    closeConnection();
}

void CertificateProbe::inspectAddresses(const QList<QHostAddress> &addresses)
{
    if (m_finished)
        return;
    if (addresses.isEmpty()) {
        fail(hostNotFoundMessage);
        return;
    }
    // Every address is checked, and only checked addresses are connected to, so a name
    // that also resolves to a local address cannot lead the connection there.
    m_addresses = m_settings->inspectLocalTargets ? addresses : publicTargets(addresses);
    if (m_addresses.isEmpty()) {
        fail(localTargetRefusedMessage);
        return;
    }
    connectToNextAddress();
}

void CertificateProbe::connectToNextAddress()
{
    closeConnection();
    // takeFirst consumes the address, so the list holds only those still to try; both callers make
    // sure it is not empty.
    const QHostAddress address = m_addresses.takeFirst();
    // Each address gets a new stream, built from the shared TLS context, in place of the last one.
    m_stream.emplace(m_executor, *m_settings->tls);
    // The attempt number goes up before the connect, so late handlers of the stream closed just
    // above are ignored.
    const int attempt = ++m_attempt;
    m_stream->lowest_layer().async_connect({ asioAddress(address), m_target.port },
        [self = shared_from_this(), attempt](const boost::system::error_code &error) {
            if (attempt == self->m_attempt && !self->m_finished)
                self->onConnected(error);
        });
}

void CertificateProbe::onConnected(const boost::system::error_code &error)
{
    if (error) {
        // A connection error moves on to the next address. Only the last address's error is
        // reported: refused as refused, anything else as unreachable.
        if (!m_addresses.isEmpty())
            connectToNextAddress();
        else
            fail(error == boost::asio::error::connection_refused ? connectionRefusedMessage
                                                                 : hostUnreachableMessage);
        return;
    }
    boost::system::error_code ignored;
    // The handshake's flights are small: sent at once, not held back for acknowledgements.
    m_stream->lowest_layer().set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    if (m_target.protocol == UpgradeProtocol::None)
        startHandshake();
    else
        upgrade();
}

void CertificateProbe::upgrade()
{
    boost::system::error_code ignored;
    // The dialogue gets the target's host and the local address this connection uses.
    const UpgradeContext context { m_target.host,
        QString::fromStdString(m_stream->lowest_layer().local_endpoint(ignored).address().to_string()) };
    const auto conversation = std::make_shared<PlainTextUpgrade>(
        m_stream->next_layer(), upgradeDialogue(m_target.protocol, context));
    conversation->start([self = shared_from_this(), attempt = m_attempt](PlainTextUpgrade::Outcome outcome) {
        // The same check as the other completions: a stale attempt or a finished probe ends here.
        if (attempt != self->m_attempt || self->m_finished)
            return;
        switch (outcome) {
        case PlainTextUpgrade::Outcome::Ready:
            self->startHandshake();
            return;
        case PlainTextUpgrade::Outcome::Refused:
            self->fail(noStartTlsMessage);
            return;
        case PlainTextUpgrade::Outcome::TooLong:
            self->fail(plainTextTooLongMessage);
            return;
        case PlainTextUpgrade::Outcome::Unexpected:
        case PlainTextUpgrade::Outcome::Closed:
            self->fail(noTlsMessage);
            return;
        }
    });
}

void CertificateProbe::startHandshake()
{
    // SNI goes out only for host names; a literal address sends none.
    if (!m_target.isAddress())
        SSL_set_tlsext_host_name(m_stream->native_handle(), m_target.host.toLatin1().constData());
    m_stream->async_handshake(TlsStream::client,
        [self = shared_from_this(), attempt = m_attempt](const boost::system::error_code &error) {
            if (attempt == self->m_attempt && !self->m_finished)
                self->onHandshake(error);
        });
}

void CertificateProbe::onHandshake(const boost::system::error_code &error)
{
    SSL *ssl = m_stream->native_handle();
    const SentChain sent = sentChain(ssl);
    // chainCutShort is true when sent.count is larger than the number of certificates held in
    // sent.certificates.
    const bool certificateShown = sk_X509_num(sent.certificates) > 0;
    const bool chainCutShort = sent.count > sk_X509_num(sent.certificates);
    // A failed handshake still counts if a certificate was shown and either the host asked for a
    // client certificate or the chain is cut short; any other failure is reported as no TLS.
    if (error && !(certificateShown && (hostRequestedCertificate(ssl) || chainCutShort))) {
        fail(noTlsMessage);
        return;
    }
    // This is also reached after a successful handshake that showed no certificate.
    if (!certificateShown) {
        fail(noCertificateMessage);
        return;
    }
    report(ssl, sent);
}

void CertificateProbe::report(SSL *ssl, const SentChain &sent)
{
    // Every certificate the host sent, in the order it sent them, goes to the verdict.
    X509 *leaf = sk_X509_value(sent.certificates, 0);
    // One UTC instant serves the distrust check, the days left and the validity flag, so they
    // agree.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString distrust = untrustedReason(
        { *m_settings->trust, *m_settings->publicSuffixes, m_settings->maximumIntermediates }, sent,
        stapledResponse(ssl), now);
    const CheckResult result = reportCertificate(m_target, { leaf, distrust.isEmpty() }, now);
    const CertificateDetails details
        = reportDetails(leaf, sent.certificates, QString::fromLatin1(SSL_get_version(ssl)));
    // The outcome carries the full answer, the log summary, the result fields and the leaf's
    // validity window.
    finish({ answerText(result, details, distrust), summaryOf(result), result, certificateNotBefore(leaf),
        certificateNotAfter(leaf) });
}

void CertificateProbe::fail(QLatin1StringView reason)
{
    finish(reasonOutcome(reason));
}

void CertificateProbe::finish(const ProbeOutcome &outcome)
{
    // Only the first finish counts; a later deadline, failure or late completion does nothing.
    if (m_finished)
        return;
    m_finished = true;
    m_deadline.cancel();
    closeConnection();
    if (m_done)
        m_done(outcome);
}

void CertificateProbe::closeConnection()
{
    if (!m_stream)
        return;
    boost::system::error_code ignored;
    // Closing the socket aborts pending operations, and their handlers then meet m_finished or a
    // stale attempt.
    m_stream->lowest_layer().close(ignored);
}
