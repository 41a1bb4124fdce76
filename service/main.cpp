/*
 * Starts the check service. It parses the command line, builds the settings from the chosen
 * options, raises the descriptor limit, listens, tells the service manager it is ready and runs
 * the event loop until it quits. A bad command line exits with usageError and a failure to start
 * exits with startError.
 */
#include <service/CheckService.h>
#include <service/ServiceLogging.h>
#include <service/ServiceOptions.h>
#include <service/SignalQuit.h>
#include <service/SystemdIntegration.h>
#include <service/TargetPolicy.h>

#include <QCoreApplication>

#include <cstdio>
#include <sys/resource.h>

namespace {

// Exit code for a command line that cannot be used, as opposed to startError for files or a listen
// that fail.
constexpr int usageError = 2;
constexpr int startError = 1;

int failWith(const QString &message, int exitCode)
{
    std::fprintf(stderr, "kestrave-service: %s\n", qPrintable(message));
    return exitCode;
}

// Returns the first error met while loading files. The certificate and key are read before the
// extra CAs, so their error is the one reported when both are bad.
std::variant<CheckServiceSettings, QString> settingsFrom(const ServiceOptions &options)
{
    const auto serverTls = serverTlsContextFromFiles(options.certificateFile, options.keyFile);
    if (const auto *error = std::get_if<QString>(&serverTls))
        return *error;
    const auto extraCas = certificatesFromFiles(options.trustedCaFiles);
    if (const auto *error = std::get_if<QString>(&extraCas))
        return *error;

    // The public suffix list is shared read-only by every inspection.
    CheckServiceSettings settings;
    settings.serverTls = std::get<std::shared_ptr<TlsContext>>(serverTls);
    settings.inspection.trust = trustStoreWith(std::get<QList<QSslCertificate>>(extraCas));
    settings.inspection.publicSuffixes
        = std::make_shared<const PublicSuffixList>(PublicSuffixList::fromFile());
    settings.inspection.maximumIntermediates = options.maximumChainDepth;
    settings.inspection.timeout = options.timeout;
    settings.inspection.inspectLocalTargets
        = inspectsLocalTargets(options.listenAddress, options.allowPrivateTargets);
    settings.connection.headTimeout = options.headTimeout;
    settings.maximumConnections = options.maximumConnections;
    settings.maximumConnectionsPerClient = options.maximumConnectionsPerClient;
    settings.maximumInspectionsInFlight = options.maximumInspections;
    return settings;
}

// Every connection and every inspection holds a descriptor: allow as many as the system lets
// this process have.
void raiseDescriptorLimit()
{
    rlimit limit {};
    // Only the soft limit is raised, up to the hard one. When getrlimit fails, nothing changes.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

QString urlOf(const QHostAddress &address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? u'[' + address.toString() + u']'
        : address.toString();
    return u"https://%1:%2"_qs.arg(host).arg(port);
}

} // namespace

int main(int argc, char *argv[])
{
    // Decided before the application starts. Request lines get their own time stamp only when not
    // writing to the journal, which stamps every entry itself.
    const bool loggingToJournal = logToJournalWhenThere();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"kestrave-service"_qs);
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRAVE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Kestrave's check service: answers over HTTPS with the state of the TLS "
        "certificate of the host it is asked about, serves the app's "
        "information pages, and answers Prometheus at /probe and /metrics."_qs);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const ServiceCommandLine commandLine(parser);
    if (!parser.parse(QCoreApplication::arguments()))
        return failWith(parser.errorText(), usageError);
    // showHelp and showVersion print and then end the process, so neither returns here.
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();
    // The service takes options only. Any positional argument is a usage error.
    if (!parser.positionalArguments().isEmpty())
        return failWith(u"unexpected argument: "_qs + parser.positionalArguments().first(), usageError);

    const auto options = commandLine.options();
    if (const auto *error = std::get_if<QString>(&options))
        return failWith(*error, usageError);
    const ServiceOptions &chosen = std::get<ServiceOptions>(options);
    auto settings = settingsFrom(chosen);
    if (const auto *error = std::get_if<QString>(&settings))
        return failWith(*error, startError);
    // Set after settingsFrom, because that function leaves the field at its default.
    std::get<CheckServiceSettings>(settings).stampRequestLines = !loggingToJournal;

    raiseDescriptorLimit();
    SignalQuit signalQuit;
    CheckService service(std::get<CheckServiceSettings>(settings));
    if (!service.listen(chosen.listenAddress, chosen.listenPort))
        return failWith(u"cannot listen on %1: %2"_qs.arg(
                            urlOf(chosen.listenAddress, chosen.listenPort), service.errorString()),
            startError);
    // Uses the address and port the server actually bound rather than the ones asked for: port 0
    // on the command line shows here as the port the system chose.
    const QString listening = u"listening on "_qs + urlOf(service.address(), service.port());
    qCInfo(lcService).noquote() << listening;
    // Readiness and the listening URL go to the service manager only once the socket is listening.
    notifySystemd("READY=1\nSTATUS=" + listening.toUtf8());

    const int exitCode = QCoreApplication::exec();
    // Sent after the event loop returns, before the process exits.
    notifySystemd("STOPPING=1");
    qCInfo(lcService) << "stopped";
    return exitCode;
}
