#include "CertificateProbe.h"

#include "CertificateReport.h"
#include "TargetPolicy.h"

#include <QHostInfo>
#include <QNetworkProxy>
#include <QSslConfiguration>

namespace {

QString summaryOf(const CheckResult &result)
{
    return u"certificate, %1 days, flags %2%3%4"_qs.arg(
        result.daysLeftText, result.validFlag, result.trustedFlag, result.hostMatchFlag);
}

// No CA list and no verification during the handshake, which therefore completes whatever
// the certificate; the chain is verified against the trust store afterwards. No session is
// reused, so that every inspection sees a full handshake.
QSslConfiguration inspectionTlsConfiguration()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({});
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setSslOption(QSsl::SslOptionDisableSessionTickets, true);
    tls.setSslOption(QSsl::SslOptionDisableSessionPersistence, true);
    return tls;
}

} // namespace

ResolveHost systemResolver()
{
    return
        [](const QString &host, QObject *context, std::function<void(const QList<QHostAddress> &)> resolved) {
            QHostInfo::lookupHost(host, context, [resolved = std::move(resolved)](const QHostInfo &info) {
                resolved(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
            });
        };
}

std::shared_ptr<const TrustStore> trustStoreWith(const QList<QSslCertificate> &extraCas)
{
    return std::make_shared<const TrustStore>(QSslConfiguration::systemCaCertificates() + extraCas);
}

CertificateProbe::CertificateProbe(const CheckTarget &target, const ProbeSettings &settings, QObject *parent)
    : QObject(parent)
    , m_target(target)
    , m_settings(settings)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { fail(timedOutMessage); });
}

void CertificateProbe::start()
{
    m_deadline.start(m_settings.timeout);
    if (m_target.isAddress()) {
        inspectAddresses({ QHostAddress(m_target.host) });
        return;
    }
    m_settings.resolve(
        m_target.host, this, [this](const QList<QHostAddress> &addresses) { inspectAddresses(addresses); });
}

void CertificateProbe::inspectAddresses(const QList<QHostAddress> &addresses)
{
    if (m_done)
        return;
    if (addresses.isEmpty()) {
        fail(hostNotFoundMessage);
        return;
    }
    // Every address is checked, and only checked addresses are connected to, so a name
    // that also resolves to a local address cannot lead the connection there.
    m_addresses = m_settings.inspectLocalTargets ? addresses : publicTargets(addresses);
    if (m_addresses.isEmpty()) {
        fail(localTargetRefusedMessage);
        return;
    }
    connectToNextAddress();
}

void CertificateProbe::connectToNextAddress()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->deleteLater();
    }
    const QHostAddress address = m_addresses.takeFirst();
    m_connected = false;
    m_socket = new QSslSocket(this);
    // The connection goes to the checked address itself, never through a proxy.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->setSslConfiguration(inspectionTlsConfiguration());
    connect(m_socket, &QSslSocket::connected, this, [this] { m_connected = true; });
    connect(m_socket, &QSslSocket::encrypted, this, &CertificateProbe::onEncrypted);
    connect(m_socket, &QSslSocket::errorOccurred, this, &CertificateProbe::onSocketError);
    m_socket->connectToHostEncrypted(address.toString(), m_target.port, m_target.host);
}

void CertificateProbe::onEncrypted()
{
    // The handshake is all this connection is for: nothing is ever read from or written to it.
    const QList<QSslCertificate> chain = m_socket->peerCertificateChain();
    if (chain.isEmpty() || chain.first().isNull()) {
        fail(noCertificateMessage);
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const HandshakeFacts facts { chain.first(), m_settings.trust->isTrusted(chain, now) };
    const CheckResult result = reportCertificate(m_target, facts, now);
    finish({ answerText(result), summaryOf(result) });
}

void CertificateProbe::onSocketError(QAbstractSocket::SocketError error)
{
    if (m_done)
        return;
    if (m_connected) {
        fail(noTlsMessage);
        return;
    }
    if (m_addresses.isEmpty())
        fail(error == QAbstractSocket::ConnectionRefusedError ? connectionRefusedMessage
                                                              : hostUnreachableMessage);
    else
        connectToNextAddress();
}

void CertificateProbe::fail(QLatin1StringView reason)
{
    finish({ reason, reason });
}

void CertificateProbe::finish(const ProbeOutcome &outcome)
{
    if (m_done)
        return;
    m_done = true;
    m_deadline.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    Q_EMIT finished(outcome);
}
