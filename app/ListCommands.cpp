#include "CheckOutcome.h"
#include "CommandContext.h"
#include "Commands.h"
#include "HostListing.h"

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
    CommandLineStore *store = context.openStore(&exitCode);
    if (!store)
        return exitCode;
    const QList<CheckedHost> hosts = store->manager().fetchCheckedHosts();
    context.print(request.json ? jsonText(historyJson(hosts)) : historyText(hosts, context.style()));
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
    CommandLineStore *store = context.openStore(&exitCode);
    if (!store)
        return exitCode;
    const QList<CheckedHost> hosts = store->manager().fetchMonitoredHosts();
    const QDateTime now = context.services().clock();
    context.print(
        request.json ? jsonText(monitoringJson(hosts, now)) : monitoringText(hosts, now, context.style()));
    return ExitValid;
}
