#include "SavedHostManager.h"

#include "AppDelegate.h"
#include "CheckVerdict.h"
#include "HostDataModel.h"
#include "OrphanFunctions.h"
#include "StoreLogging.h"

using namespace HostData;

namespace {

FetchRequest hostsNamedRequest(const QString &host)
{
    return { entityName, { equals(Key::hostName, host) }, std::nullopt };
}

FetchRequest monitoredNamedRequest(const QString &host)
{
    return { entityName, { equals(Key::hostName, host), equals(Key::isMonitoring, true) }, std::nullopt };
}

FetchRequest checkedHostsRequest()
{
    return { entityName, { equals(Key::isChecked, true) }, SortDescriptor { Key::lastChecked, false } };
}

FetchRequest monitoredHostsRequest()
{
    return { entityName, { equals(Key::isMonitoring, true) }, SortDescriptor { Key::expiresOn, true } };
}

FetchRequest unlistedHostsRequest()
{
    return { entityName, { equals(Key::isChecked, false), equals(Key::isMonitoring, false) }, std::nullopt };
}

QList<CheckedHost> checkedHosts(const QList<ManagedObject> &objects)
{
    QList<CheckedHost> hosts;
    hosts.reserve(objects.size());
    for (const ManagedObject &object : objects)
        hosts << CheckedHost(object);
    return hosts;
}

void logFetchError(const StoreError &error)
{
    qCWarning(lcStore).noquote().nospace() << fetchErrorMessage << error.description;
}

} // namespace

SavedHostManager::SavedHostManager(AppDelegate &delegate, Clock clock)
    : m_delegate(delegate)
    , m_clock(std::move(clock))
{
}

ManagedObjectContext &SavedHostManager::context()
{
    return m_delegate.persistentContainer().viewContext();
}

QList<CheckedHost> SavedHostManager::fetchList(const FetchRequest &request)
{
    const auto result = context().fetch(request);
    if (result.error) {
        logFetchError(*result.error);
        return {};
    }
    return checkedHosts(result.value);
}

qsizetype SavedHostManager::countOf(const FetchRequest &request)
{
    const auto result = context().count(request);
    if (result.error) {
        logFetchError(*result.error);
        return 0;
    }
    return result.value;
}

CheckedHost SavedHostManager::hostAt(const FetchRequest &request, qsizetype index)
{
    const auto result = context().objectAt(request, index);
    if (result.error) {
        logFetchError(*result.error);
        return {};
    }
    return CheckedHost(result.value);
}

QList<CheckedHost> SavedHostManager::fetchHostsNamed(const QString &host)
{
    return fetchList(hostsNamedRequest(host));
}

bool SavedHostManager::isHostMonitored(const QString &host)
{
    return countOf(monitoredNamedRequest(host)) > 0;
}

void SavedHostManager::markHostsChecked(const QList<CheckedHost> &hosts)
{
    for (CheckedHost host : hosts) {
        host.setLastChecked(m_clock());
        host.setChecked(true);
    }
    saveChanges();
}

QList<CheckedHost> SavedHostManager::fetchCheckedHosts()
{
    return fetchList(checkedHostsRequest());
}

QList<CheckedHost> SavedHostManager::fetchMonitoredHosts()
{
    return fetchList(monitoredHostsRequest());
}

std::optional<FetchRequest> SavedHostManager::expiryRequest(ExpiryFilter filter) const
{
    // One instant for the whole call: the two sets cannot overlap, and a count always agrees
    // with the list it counts.
    const QDateTime now = m_clock().toUTC();
    FetchRequest request = monitoredHostsRequest();
    switch (filter) {
    case ExpiryFilter::expired:
        request.predicate << Condition { Key::expiresOn, Condition::Comparison::Less, now };
        return request;
    case ExpiryFilter::expiringSoon:
        request.predicate << Condition { Key::expiresOn, Condition::Comparison::Greater, now }
                          << Condition { Key::expiresOn, Condition::Comparison::Less,
                                 now.addSecs(expiringSoonSeconds) };
        return request;
    }
    return std::nullopt;
}

QList<CheckedHost> SavedHostManager::fetchMonitoredHostsByExpiry(ExpiryFilter filter)
{
    const auto request = expiryRequest(filter);
    return request ? fetchList(*request) : QList<CheckedHost>();
}

qsizetype SavedHostManager::checkedHostCount()
{
    return countOf(checkedHostsRequest());
}

CheckedHost SavedHostManager::checkedHostAt(qsizetype index)
{
    return hostAt(checkedHostsRequest(), index);
}

qsizetype SavedHostManager::monitoredHostCount()
{
    return countOf(monitoredHostsRequest());
}

CheckedHost SavedHostManager::monitoredHostAt(qsizetype index)
{
    return hostAt(monitoredHostsRequest(), index);
}

qsizetype SavedHostManager::countMonitoredHostsByExpiry(ExpiryFilter filter)
{
    const auto request = expiryRequest(filter);
    return request ? countOf(*request) : 0;
}

void SavedHostManager::removeFromList(
    CheckedHost host, bool (CheckedHost::*inOtherList)() const, void (CheckedHost::*setInThisList)(bool))
{
    if (host.isNull() || host.isDeleted())
        return;
    if ((host.*inOtherList)())
        (host.*setInThisList)(false);
    else
        context().deleteObject(host.managedObject());
    saveChanges();
}

void SavedHostManager::removeFromHistory(CheckedHost host)
{
    removeFromList(std::move(host), &CheckedHost::isMonitoring, &CheckedHost::setChecked);
}

void SavedHostManager::removeCheckedHost(qsizetype index)
{
    const CheckedHost host = checkedHostAt(index);
    if (host.isNull())
        qCWarning(lcStore) << "No history row" << index;
    removeFromHistory(host);
}

void SavedHostManager::removeMonitoredHost(qsizetype index)
{
    const CheckedHost host = monitoredHostAt(index);
    if (host.isNull())
        qCWarning(lcStore) << "No monitoring list row" << index;
    removeFromList(host, &CheckedHost::isChecked, &CheckedHost::setMonitoring);
}

void SavedHostManager::purgeUnlistedHosts()
{
    for (const CheckedHost &host : fetchList(unlistedHostsRequest()))
        context().deleteObject(host.managedObject());
    saveChanges();
}

bool SavedHostManager::saveChanges()
{
    const auto error = context().save();
    if (error)
        qCWarning(lcStore).noquote().nospace() << saveErrorMessage << error->description;
    return !error;
}

void SavedHostManager::saveCheck(const QString &host, const QString &expiryText, const QDateTime &time,
    bool valid, bool inHistory, bool inMonitoringList)
{
    const QList<CheckedHost> stored = fetchHostsNamed(host);
    if (!stored.isEmpty()) {
        markHostsChecked(stored);
        return;
    }
    CheckedHost record(context().insertNewObject(entityName));
    record.setHostName(host);
    record.setExpiresOn(stringToDate(expiryText));
    record.setLastChecked(time);
    record.setValidCertificate(valid);
    record.setChecked(inHistory);
    record.setMonitoring(inMonitoringList);
    if (const auto error = context().save())
        qCWarning(lcStore).noquote().nospace()
            << couldNotSaveMessage << error->description << ", " << error->userInfoDescription();
}
