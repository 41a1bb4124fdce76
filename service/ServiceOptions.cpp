/*
 * Declares the service's command-line options and turns the parsed values into a ServiceOptions,
 * or into a message about the first option that cannot be used. Helpers parse the listen endpoint,
 * build the server's TLS context from PEM certificate and key files, and read extra CA
 * certificates. Each helper returns its value or an error text in a variant instead of failing.
 * ServiceCommandLine keeps only a reference to the parser, so the parser must outlive it and must
 * have parsed the command line before options() is called.
 */
#include <service/ServiceOptions.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

constexpr double maximumTimeoutSeconds = 300;
constexpr int maximumCount = 1'000'000;

// Returns the file's whole contents, or a message naming the path and the reason the open failed.
std::variant<QByteArray, QString> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return u"cannot read %1: %2"_qs.arg(path, file.errorString());
    return file.readAll();
}

// A number of seconds above 0 and at most maximumTimeoutSeconds.
std::optional<std::chrono::milliseconds> durationFrom(const QString &text)
{
    bool isNumber = false;
    const double seconds = text.toDouble(&isNumber);
    // The test !(seconds > 0) also rejects NaN, which compares false with everything; an infinite
    // value fails the upper limit.
    if (!isNumber || !(seconds > 0) || seconds > maximumTimeoutSeconds)
        return std::nullopt;
    // Rounds to whole milliseconds, with at least 1 so that a tiny positive value is not turned
    // into zero. For example, 0.0004 s rounds to 0 and becomes 1 ms, and 2.5 s becomes 2500 ms.
    return std::chrono::milliseconds(std::max<qint64>(1, std::llround(seconds * 1000)));
}

std::optional<int> countFrom(const QString &text)
{
    bool isNumber = false;
    // toInt fails on text that is not a whole number or does not fit in an int. The range check
    // then limits the result to 1 through 1,000,000.
    const int count = text.toInt(&isNumber);
    if (!isNumber || count < 1 || count > maximumCount)
        return std::nullopt;
    return count;
}

} // namespace

QString localTlsFolder()
{
    // The folder rule of the app and of make-local-ca: $XDG_DATA_HOME, else ~/.local/share.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/kestrave/tls"_qs;
}

// Each option is a member so that options() can look up its value after parsing. Where an option
// has a fourth argument, that argument is its default value.
ServiceCommandLine::ServiceCommandLine(QCommandLineParser &parser)
    : m_parser(parser)
    , m_listen(u"listen"_qs, u"Address and port to listen on, such as 127.0.0.1:8443 or [::1]:8443."_qs,
          u"ADDR:PORT"_qs, u"127.0.0.1:8443"_qs)
    , m_certificate(u"tls-cert"_qs,
          u"Certificate chain (PEM) to serve; by default the one the setup made."_qs, u"FILE"_qs)
    , m_key(u"tls-key"_qs, u"Private key (PEM) of that certificate."_qs, u"FILE"_qs)
    , m_trustCa(
          u"trust-ca"_qs, u"Also trust this CA (PEM) when inspecting hosts; may be repeated."_qs, u"FILE"_qs)
    , m_timeout(u"timeout"_qs, u"Time limit of one inspection, in seconds."_qs, u"SECONDS"_qs, u"10"_qs)
    , m_allowPrivateTargets(u"allow-private-targets"_qs,
          u"Inspect this machine's own, private and reserved addresses even when listening on an "
          "address other than loopback."_qs)
    , m_maximumConnections(u"max-connections"_qs,
          u"Client connections held at most; at the limit the longest idle one is closed."_qs, u"N"_qs,
          u"1024"_qs)
    , m_maximumConnectionsPerClient(u"max-connections-per-client"_qs,
          u"Connections held at most from one client address; at the limit its longest idle one is "
          "closed."_qs,
          u"N"_qs, u"128"_qs)
    , m_headTimeout(u"head-timeout"_qs,
          u"Time a client has to send a whole request head, in seconds (from its connection for the "
          "first request)."_qs,
          u"SECONDS"_qs, u"10"_qs)
    , m_maximumInspections(u"max-inspections"_qs,
          u"Inspections running at once; further checks wait, fairly shared between client addresses."_qs,
          u"N"_qs, u"256"_qs)
{
    parser.addOptions({ m_listen, m_certificate, m_key, m_trustCa, m_timeout, m_allowPrivateTargets,
        m_maximumConnections, m_maximumConnectionsPerClient, m_headTimeout, m_maximumInspections });
}

std::variant<ServiceOptions, QString> ServiceCommandLine::options() const
{
    ServiceOptions options;
    const auto endpoint = listenEndpointFrom(m_parser.value(m_listen));
    if (!endpoint)
        return u"--listen takes ADDR:PORT with an IP address, such as 127.0.0.1:8443 or [::1]:8443"_qs;
    std::tie(options.listenAddress, options.listenPort) = *endpoint;

    // Certificate and key must be given both or neither, since a key read from the setup's folder
    // would not belong to a certificate named on the command line.
    if (m_parser.isSet(m_certificate) != m_parser.isSet(m_key))
        return u"--tls-cert and --tls-key go together"_qs;
    // Without the two options, both paths fall back to server.pem and server.key in
    // localTlsFolder().
    options.certificateFile = m_parser.isSet(m_certificate) ? m_parser.value(m_certificate)
                                                            : localTlsFolder() + u"/server.pem"_qs;
    options.keyFile = m_parser.isSet(m_key) ? m_parser.value(m_key) : localTlsFolder() + u"/server.key"_qs;
    options.trustedCaFiles = m_parser.values(m_trustCa);

    const auto timeout = durationFrom(m_parser.value(m_timeout));
    if (!timeout)
        return u"--timeout takes a number of seconds above 0 and at most 300"_qs;
    options.timeout = *timeout;
    const auto headTimeout = durationFrom(m_parser.value(m_headTimeout));
    if (!headTimeout)
        return u"--head-timeout takes a number of seconds above 0 and at most 300"_qs;
    options.headTimeout = *headTimeout;

    // Pairs each count option with the field it fills, so all three share one parse and one
    // message. The message takes the option's first name, for example "--max-inspections takes a
    // whole number from 1 to 1000000".
    const std::pair<const QCommandLineOption *, int *> counts[] {
        { &m_maximumConnections, &options.maximumConnections },
        { &m_maximumConnectionsPerClient, &options.maximumConnectionsPerClient },
        { &m_maximumInspections, &options.maximumInspections },
    };
    for (const auto &[option, value] : counts) {
        const auto count = countFrom(m_parser.value(*option));
        if (!count)
            return u"--%1 takes a whole number from 1 to 1000000"_qs.arg(option->names().first());
        *value = *count;
    }

    options.allowPrivateTargets = m_parser.isSet(m_allowPrivateTargets);
    return options;
}

std::optional<std::pair<QHostAddress, quint16>> listenEndpointFrom(const QString &text)
{
    // The last colon separates the port, which skips the colons inside a bracketed IPv6 address:
    // "[::1]:8443" splits into "[::1]" and "8443". A position of 0 or below rejects text with no
    // colon and text with an empty host, such as ":8443".
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    QString host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(u':'))
        return std::nullopt; // an IPv6 address needs its brackets before the port
    else if (host == u"localhost")
        host = u"127.0.0.1"_qs;

    bool isNumber = false;
    const uint port = text.mid(colon + 1).toUInt(&isNumber);
    QHostAddress address;
    // setAddress accepts only literal addresses, so a host name other than localhost fails here. A
    // scoped IPv6 address such as "fe80::1%eth0" is refused because its scope id is not empty.
    if (!isNumber || port > 65535 || !address.setAddress(host) || !address.scopeId().isEmpty())
        return std::nullopt;
    return std::pair { address, quint16(port) };
}

std::variant<std::shared_ptr<TlsContext>, QString> serverTlsContextFromFiles(
    const QString &certificateFile, const QString &keyFile)
{
    // Both files are read before the context is built, certificate first, so a read error names
    // the file that failed.
    const auto certificatePem = readFile(certificateFile);
    if (const auto *error = std::get_if<QString>(&certificatePem))
        return *error;
    const auto keyPem = readFile(keyFile);
    if (const auto *error = std::get_if<QString>(&keyPem))
        return *error;
    const auto tls = serverTlsContext(std::get<QByteArray>(certificatePem), std::get<QByteArray>(keyPem));
    if (const auto *context = std::get_if<std::shared_ptr<TlsContext>>(&tls))
        return *context;
    // Each ServerTlsError becomes a message naming the file at fault. Q_UNREACHABLE marks values
    // outside the switch as impossible.
    switch (std::get<ServerTlsError>(tls)) {
    case ServerTlsError::NoCertificate:
        return u"no PEM certificate in %1"_qs.arg(certificateFile);
    case ServerTlsError::NoPrivateKey:
        return u"no unencrypted PEM private key in %1"_qs.arg(keyFile);
    case ServerTlsError::KeyDoesNotMatch:
        return u"the key in %1 is not the key of the certificate in %2"_qs.arg(keyFile, certificateFile);
    }
    Q_UNREACHABLE();
}

std::variant<QList<QSslCertificate>, QString> certificatesFromFiles(const QStringList &files)
{
    // The first file that cannot be read, or that holds no PEM certificate, ends the loop, and the
    // certificates gathered so far are dropped.
    QList<QSslCertificate> certificates;
    for (const QString &file : files) {
        const auto pem = readFile(file);
        if (const auto *error = std::get_if<QString>(&pem))
            return *error;
        const QList<QSslCertificate> found = QSslCertificate::fromData(std::get<QByteArray>(pem), QSsl::Pem);
        if (found.isEmpty())
            return u"no PEM certificate in %1"_qs.arg(file);
        certificates << found;
    }
    return certificates;
}
