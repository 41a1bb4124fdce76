#pragma once

#include <core/CheckAnswer.h>
#include <store/CheckedHost.h>

#include <QList>

#include <functional>

class ExpiryReminders;
class SavedHostManager;

// Starting and stopping the monitoring of a shown check result, and taking hosts out of the
// lists, each with its expiry reminder: the one way every front end (the result screen's
// button, the list screens, the command line) does it. Main thread only.
class MonitoringToggle
{
public:
    MonitoringToggle(SavedHostManager &manager, ExpiryReminders &reminders);

    // The result screen's button: each record of the shown host that is not monitored starts,
    // each that is stops; then one save (also when there is no record). False when the save
    // failed; its changes then stay pending.
    bool toggleMonitoring(const QList<CheckedHost> &records, const CheckResult &result);
    // Starts every record that is not monitored yet; one save.
    bool startMonitoring(const QList<CheckedHost> &records, const CheckResult &result);
    // Stops every record that is monitored; one save.
    bool stopMonitoring(const QList<CheckedHost> &records);

    // SavedHostManager's removals. A host that leaves the monitoring list by them, or whose
    // record goes while monitored, loses its pending reminder.
    void removeFromHistory(const CheckedHost &host);
    void removeCheckedHost(qsizetype index);
    void removeMonitoredHost(qsizetype index);

private:
    // Asks for permission, writes the certificate of the result into the record, then
    // schedules the reminder from the expiry just written. A result whose expiry date does
    // not convert leaves the record as it is.
    void start(CheckedHost record, const CheckResult &result);
    // Clears the record's certificate, then removes its pending reminder.
    void stop(CheckedHost record);
    void forgetLatestCheckUnlessMonitored(const CheckedHost &host);
    void removeFollowingReminder(const CheckedHost &host, const std::function<void()> &removal);

    SavedHostManager &m_manager;
    ExpiryReminders &m_reminders;
};
