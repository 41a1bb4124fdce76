#pragma once

#include <core/Clock.h>
#include <store/CheckedHost.h>
#include <store/HostStore.h>
#include <store/LatestCheck.h>

#include <QLatin1StringView>
#include <QList>

class AppDelegate;

inline constexpr QLatin1StringView fetchErrorMessage { "error executing fetch request: " };
inline constexpr QLatin1StringView saveErrorMessage { "error : " };
inline constexpr QLatin1StringView couldNotSaveMessage { "Could not save. " };

enum class ExpiryFilter { expiringSoon = 1, expired = 2 };

// Every read and change of the host records, on the app delegate's one store. Nothing is
// cached between calls; every operation that changes records saves before it returns. A
// failed read is logged and reads as empty; a failed save is logged and its changes stay
// pending for the next save. Main thread only.
//
// The history is the records with is_checked, most recently checked first; the monitoring
// list those with is_monitoring, soonest expiry first. Ties keep the store's order (older
// records first in the monitoring list, newer first in the history).
class SavedHostManager
{
public:
    explicit SavedHostManager(AppDelegate &delegate, Clock clock = systemClock());

    QList<CheckedHost> fetchHostsNamed(const QString &host);
    bool isHostMonitored(const QString &host);
    // Marks each host checked now, then saves (also when the list is empty).
    void markHostsChecked(const QList<CheckedHost> &hosts);

    QList<CheckedHost> fetchCheckedHosts();
    QList<CheckedHost> fetchMonitoredHosts();
    // Monitored hosts that expired before now, or that expire after now and before now plus
    // seven days, in monitoring-list order. Any other filter value gives the empty list.
    QList<CheckedHost> fetchMonitoredHostsByExpiry(ExpiryFilter filter);

    // The same lists, a number or a row at a time, without reading the whole list.
    qsizetype checkedHostCount();
    CheckedHost checkedHostAt(qsizetype index);
    qsizetype monitoredHostCount();
    CheckedHost monitoredHostAt(qsizetype index);
    qsizetype countMonitoredHostsByExpiry(ExpiryFilter filter);

    // Takes the host out of the history: a monitored host keeps its record, any other is
    // deleted. Then saves.
    void removeFromHistory(CheckedHost host);
    // removeFromHistory for the history's row at that index; an index outside the list
    // changes nothing.
    void removeCheckedHost(qsizetype index);
    // Takes the monitoring list's row at that index out of the list: a host in the history
    // keeps its record, any other is deleted. Then saves. An index outside the list changes
    // nothing.
    void removeMonitoredHost(qsizetype index);
    // Deletes every record that is in neither list, then saves.
    void purgeUnlistedHosts();

    bool saveChanges();

    // The outcomes of the hosts' latest checks, kept beside the records.
    LatestCheckStore latestChecks() { return LatestCheckStore(store()); }

    // Records a check of the host, under its identity's written form: a stored host is only
    // marked checked now; a new one gets a record with the expiry date (absent when the text
    // does not convert), the time, the validity and the two list flags. A host that is no
    // host identity is not recorded (logged).
    void saveCheck(const QString &host, const QString &expiryText, const QDateTime &time, bool valid,
        bool inHistory, bool inMonitoringList);

private:
    HostStore &store();
    QList<CheckedHost> fetchList(const HostQuery &query);
    qsizetype countOf(const HostQuery &query);
    CheckedHost hostAt(const HostQuery &query, qsizetype index);
    std::optional<HostQuery> expiryQuery(ExpiryFilter filter) const;
    void removeFromList(
        CheckedHost host, bool (CheckedHost::*inOtherList)() const, void (CheckedHost::*setInThisList)(bool));

    AppDelegate &m_delegate;
    Clock m_clock;
};
