/*
 * Reads and changes host records through the delegate's store, each read built as a HostQuery of
 * condition, bound values and order. The public reads all pass through fetchList, countOf or
 * hostAt, which turn a store error into a logged warning and a default result, so callers never
 * see the error itself. Changes go through the CheckedHost handles or the store's insert and
 * delete, and are saved within the same call. The two expiry reads share expiryQuery, which
 * narrows the monitoring-list query by one instant taken from the injected clock.
 */
#include <store/SavedHostManager.h>

#include <core/CheckVerdict.h>
#include <core/HostIdentity.h>
#include <core/OrphanFunctions.h>
#include <store/AppDelegate.h>
#include <store/StoreLogging.h>

#include <QDebug>

namespace {

// Each list as the condition and order of a read. Ties, and the lists without an order, come
// in the store's own order: by id, that is in the order the records were made.
HostQuery hostsNamedQuery(const QString &host)
{
    // The name is bound as a value through sqlText rather than written into the condition, so any
    // text only ever compares as a name.
    return { u"host_name = ?"_qs, { sqlText(host) }, u"id"_qs };
}

HostQuery monitoredNamedQuery(const QString &host)
{
    // Two placeholders, bound in order: the name, then true for is_monitoring.
    return { u"host_name = ? AND is_monitoring = ?"_qs, { sqlText(host), true }, u"id"_qs };
}

HostQuery checkedHostsQuery()
{
    // History order: latest check first; two records checked at the same time show the higher id,
    // the newer record, first.
    return { u"is_checked = ?"_qs, { true }, u"last_checked DESC, id DESC"_qs };
}

HostQuery monitoredHostsQuery()
{
    // Monitoring-list order: earliest expiry first, ties by the lower id; expiryQuery extends this
    // query, so its lists keep this order.
    return { u"is_monitoring = ?"_qs, { true }, u"expires_on ASC, id ASC"_qs };
}

HostQuery unlistedHostsQuery()
{
    // Records in neither list; only purgeUnlistedHosts reads this query.
    return { u"is_checked = ? AND is_monitoring = ?"_qs, { false, false }, u"id"_qs };
}

void logFetchError(const StoreError &error)
{
    // noquote and nospace keep the store's description as written, directly after the fixed
    // message.
    qCWarning(lcStore).noquote().nospace() << fetchErrorMessage << error.description;
}

} // namespace

SavedHostManager::SavedHostManager(AppDelegate &delegate, Clock clock)
    : m_delegate(delegate)
    , m_clock(std::move(clock))
{
}

HostStore &SavedHostManager::store()
{
    // No store reference is kept here; each call asks the delegate again.
    return m_delegate.persistentContainer();
}

QList<CheckedHost> SavedHostManager::fetchList(const HostQuery &query)
{
    const auto result = store().fetch(query);
    // A failed read gives the empty list after the warning, the same as a query that matched
    // nothing.
    if (result.error) {
        logFetchError(*result.error);
        return {};
    }
    return result.value;
}

qsizetype SavedHostManager::countOf(const HostQuery &query)
{
    const auto result = store().count(query);
    // A failed count reads as 0, so isHostMonitored then answers false.
    if (result.error) {
        logFetchError(*result.error);
        return 0;
    }
    return result.value;
}

CheckedHost SavedHostManager::hostAt(const HostQuery &query, qsizetype index)
{
    const auto result = store().hostAt(query, index);
    // A failed lookup gives a default-constructed CheckedHost; the remove methods test what they
    // get with isNull.
    if (result.error) {
        logFetchError(*result.error);
        return {};
    }
    return result.value;
}

QList<CheckedHost> SavedHostManager::fetchHostsNamed(const QString &host)
{
    return fetchList(hostsNamedQuery(host));
}

bool SavedHostManager::isHostMonitored(const QString &host)
{
    // Any count above zero means the name has at least one record in the monitoring list.
    return countOf(monitoredNamedQuery(host)) > 0;
}

void SavedHostManager::markHostsChecked(const QList<CheckedHost> &hosts)
{
    // The clock is read once per host, so the hosts of one call may get slightly different check
    // times.
    for (CheckedHost host : hosts) {
        host.setLastChecked(m_clock());
        host.setChecked(true);
    }
    // One save for the whole list, after every host was marked.
    saveChanges();
}

QList<CheckedHost> SavedHostManager::fetchCheckedHosts()
{
    return fetchList(checkedHostsQuery());
}

QList<CheckedHost> SavedHostManager::fetchMonitoredHosts()
{
    return fetchList(monitoredHostsQuery());
}

std::optional<HostQuery> SavedHostManager::expiryQuery(ExpiryFilter filter) const
{
    // One instant for the whole call: the two sets cannot overlap, and a count always agrees
    // with the list it counts.
    const QDateTime now = m_clock();
    // Starting from the monitoring-list query, the extra conditions join with AND and the order
    // stays soonest expiry first; the dates are appended after its true so they line up with the
    // placeholders.
    HostQuery query = monitoredHostsQuery();
    switch (filter) {
    // Example: with now at 12:00, a host that expired at 11:59 matches here; one expiring at
    // exactly 12:00 matches neither filter, as every bound is strict.
    case ExpiryFilter::expired:
        query.condition += u" AND expires_on < ?"_qs;
        query.values << sqlDate(now);
        return query;
    case ExpiryFilter::expiringSoon:
        query.condition += u" AND expires_on > ? AND expires_on < ?"_qs;
        // Both bounds come from the same now: an expiry five minutes ahead falls in the window,
        // one at exactly now plus expiringSoonSeconds does not.
        query.values << sqlDate(now) << sqlDate(now.addSecs(expiringSoonSeconds));
        return query;
    }
    // Reached only for a value outside the two named filters, as the switch has no default;
    // callers turn it into the empty list or 0.
    return std::nullopt;
}

QList<CheckedHost> SavedHostManager::fetchMonitoredHostsByExpiry(ExpiryFilter filter)
{
    const auto query = expiryQuery(filter);
    return query ? fetchList(*query) : QList<CheckedHost>();
}

qsizetype SavedHostManager::checkedHostCount()
{
    return countOf(checkedHostsQuery());
}

CheckedHost SavedHostManager::checkedHostAt(qsizetype index)
{
    return hostAt(checkedHostsQuery(), index);
}

qsizetype SavedHostManager::monitoredHostCount()
{
    return countOf(monitoredHostsQuery());
}

CheckedHost SavedHostManager::monitoredHostAt(qsizetype index)
{
    return hostAt(monitoredHostsQuery(), index);
}

qsizetype SavedHostManager::countMonitoredHostsByExpiry(ExpiryFilter filter)
{
    const auto query = expiryQuery(filter);
    return query ? countOf(*query) : 0;
}

void SavedHostManager::removeFromList(
    CheckedHost host, bool (CheckedHost::*inOtherList)() const, void (CheckedHost::*setInThisList)(bool))
{
    // Nothing to remove for a null or already deleted host; this early return also skips the save.
    if (host.isNull() || host.isDeleted())
        return;
    // The member pointers name the other list's flag and this list's setter: a host in both lists
    // only loses this list's flag, a host in this list alone loses its record.
    if ((host.*inOtherList)())
        (host.*setInThisList)(false);
    else
        store().deleteHost(host);
    saveChanges();
}

void SavedHostManager::removeFromHistory(CheckedHost host)
{
    // For the history, the other list is the monitoring list and the flag cleared is is_checked.
    removeFromList(std::move(host), &CheckedHost::isMonitoring, &CheckedHost::setChecked);
}

void SavedHostManager::removeCheckedHost(qsizetype index)
{
    const CheckedHost host = checkedHostAt(index);
    // An index outside the list gives a null host: the warning is logged, then removeFromHistory
    // returns without changing or saving anything.
    if (host.isNull())
        qCWarning(lcStore) << "No history row" << index;
    removeFromHistory(host);
}

void SavedHostManager::removeMonitoredHost(qsizetype index)
{
    const CheckedHost host = monitoredHostAt(index);
    if (host.isNull())
        qCWarning(lcStore) << "No monitoring list row" << index;
    // The mirror of removeFromHistory: the other list is the history, and the flag cleared is
    // is_monitoring.
    removeFromList(host, &CheckedHost::isChecked, &CheckedHost::setMonitoring);
}

void SavedHostManager::purgeUnlistedHosts()
{
    // Each unlisted record is deleted, then one save covers all of them; an empty result still
    // saves.
    for (const CheckedHost &host : fetchList(unlistedHostsQuery()))
        store().deleteHost(host);
    saveChanges();
}

bool SavedHostManager::saveChanges()
{
    // True only when the save reported no error; the error itself is logged, not returned.
    const auto error = store().save();
    if (error)
        qCWarning(lcStore).noquote().nospace() << saveErrorMessage << error->description;
    return !error;
}

void SavedHostManager::saveCheck(const QString &host, const QString &expiryText, const QDateTime &time,
    bool valid, bool inHistory, bool inMonitoringList)
{
    // A broken or hostile service may name anything; only a host identity becomes a record.
    const auto identity = canonicalHostIdentity(host);
    // The raw name is logged quoted and cut to 80 characters, so a long or odd answer stays one
    // bounded log line.
    if (!identity) {
        qCWarning(lcStore).noquote() << couldNotSaveMessage + u"the check service named no host: "_qs
                + QDebug::toString(host.left(80));
        return;
    }
    // Looked up under the canonical form, so two spellings of one host find the same records.
    const QList<CheckedHost> stored = fetchHostsNamed(*identity);
    if (!stored.isEmpty()) {
        // For a stored host the expiry text, validity and list flags given here are not written;
        // only the check time, from the clock rather than time, and the history flag change.
        markHostsChecked(stored);
        return;
    }
    HostValues record;
    record.hostName = *identity;
    record.expiresOn = stringToDate(expiryText);
    record.lastChecked = time;
    record.isValidCertificate = valid;
    record.isChecked = inHistory;
    record.isMonitoring = inMonitoringList;
    // A failed insert skips the save; either failure is logged with the store's description and
    // its details.
    auto error = store().insertHost(record).error;
    if (!error)
        error = store().save();
    if (error)
        qCWarning(lcStore).noquote().nospace()
            << couldNotSaveMessage << error->description << ", " << error->userInfoDescription();
}
