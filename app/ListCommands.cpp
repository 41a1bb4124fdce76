#include <app/CheckOutcome.h>
#include <app/CommandContext.h>
#include <app/Commands.h>
#include <app/HostListing.h>
#include <store/HostDataModel.h>
#include <store/HostStoreFile.h>

#include <QFileInfo>

#include <QJsonDocument>

namespace {

struct ListRequest
{
    bool json = false;
};

std::optional<int> parseListArguments(
    CommandContext &context, const QStringList &arguments, const QString &description, ListRequest &request)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    const QCommandLineOption json(u"json"_qs, u"Print the list as a JSON array."_qs);
    parser.addOption(json);
    if (const auto done = context.parseOptionsOnly(parser, arguments))
        return done;
    request.json = parser.isSet(json);
    return std::nullopt;
}

// The hosts a list shows, or the exit code when the store cannot be read. Without a store
// file there are none: a command that only reads does not make the file.
std::optional<QList<CheckedHost>> listedHosts(
    CommandContext &context, QList<CheckedHost> (SavedHostManager::*fetch)(), int &exitCode)
{
    if (!QFileInfo::exists(storeFilePath(HostData::containerName)))
        return QList<CheckedHost>();
    CommandLineStore *store = context.openStoreForReading(&exitCode);
    if (!store)
        return std::nullopt;
    return (store->manager().*fetch)();
}

// The monitored hosts whose latest check gave no certificate; none when the store was not
// opened (there is no file) or cannot tell.
UnansweredHosts unansweredHosts(CommandContext &context, const QList<CheckedHost> &hosts)
{
    if (hosts.isEmpty())
        return {};
    int exitCode = ExitValid;
    CommandLineStore *store = context.openStore(&exitCode);
    return store ? store->manager().latestChecks().unansweredHosts().value : UnansweredHosts();
}

QString jsonText(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson());
}

} // namespace

int runHistoryCommand(CommandContext &context, const QStringList &arguments)
{
    ListRequest request;
    if (const auto done = parseListArguments(
            context, arguments, u"Lists the checked hosts, the most recently checked first."_qs, request))
        return *done;
    int exitCode = ExitValid;
    const auto hosts = listedHosts(context, &SavedHostManager::fetchCheckedHosts, exitCode);
    if (!hosts)
        return exitCode;
    context.print(request.json ? jsonText(historyJson(*hosts)) : historyText(*hosts, context.style()));
    return ExitValid;
}

int runMonitoringCommand(CommandContext &context, const QStringList &arguments)
{
    ListRequest request;
    if (const auto done = parseListArguments(context, arguments,
            u"Lists the monitored hosts, the soonest expiry first, with the days left until expiry."_qs,
            request))
        return *done;
    int exitCode = ExitValid;
    const auto hosts = listedHosts(context, &SavedHostManager::fetchMonitoredHosts, exitCode);
    if (!hosts)
        return exitCode;
    // The days left of no rows need no time, nor the services that tell it.
    const QDateTime now = hosts->isEmpty() ? QDateTime() : context.services().clock();
    const UnansweredHosts unanswered = unansweredHosts(context, *hosts);
    context.print(request.json ? jsonText(monitoringJson(*hosts, unanswered, now))
                               : monitoringText(*hosts, unanswered, now, context.style()));
    return ExitValid;
}
