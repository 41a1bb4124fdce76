/*
 * Turns monitoring on and off for records and removes records from the lists, keeping each
 * reminder in step through ExpiryReminders::followRecordChange. Each start or stop edits a record
 * and tells the reminders at once; the bulk methods then make one save through SavedHostManager.
 * Records that end up unmonitored or deleted also lose their latest check outcome.
 */
#include <monitor/MonitoringToggle.h>

#include <core/OrphanFunctions.h>
#include <monitor/ExpiryReminders.h>
#include <monitor/MonitorLogging.h>
#include <store/SavedHostManager.h>

MonitoringToggle::MonitoringToggle(SavedHostManager &manager, ExpiryReminders &reminders)
    : m_manager(manager)
    , m_reminders(reminders)
{
}

bool MonitoringToggle::toggleMonitoring(const QList<CheckedHost> &records, const CheckResult &result)
{
    // A mixed list is flipped record by record, so some records may start while others stop.
    for (const CheckedHost &record : records) {
        if (record.isMonitoring())
            stop(record);
        else
            start(record, result);
    }
    // Saves even when the loop changed nothing.
    return m_manager.saveChanges();
}

bool MonitoringToggle::startMonitoring(const QList<CheckedHost> &records, const CheckResult &result)
{
    for (const CheckedHost &record : records) {
        if (!record.isMonitoring())
            start(record, result);
    }
    return m_manager.saveChanges();
}

bool MonitoringToggle::stopMonitoring(const QList<CheckedHost> &records)
{
    for (const CheckedHost &record : records) {
        if (record.isMonitoring())
            stop(record);
    }
    // The latest checks are dropped only after the save, and also when the save failed.
    const bool saved = m_manager.saveChanges();
    for (const CheckedHost &record : records)
        forgetLatestCheckUnlessMonitored(record);
    return saved;
}

void MonitoringToggle::start(CheckedHost record, const CheckResult &result)
{
    // A monitored record always has its expiry: the re-check, the expiry counts and the
    // reminder rely on it. Without a date the service's text can be read as, nothing starts.
    const std::optional<QDateTime> expiresOn = stringToDate(result.expiresOnText);
    // Returns before asking for permission, so a result without a readable expiry neither prompts
    // the user nor changes the record.
    if (!expiresOn)
        return;
    m_reminders.requestReminderAuthorization();
    // Taken before the setters, so the reminder sees the record go from unmonitored to monitored
    // with its new expiry.
    const ReminderBasis before = ReminderBasis::of(record);
    record.setMonitoring(true);
    record.setExpiresOn(expiresOn);
    record.setIssuer(result.issuerText);
    record.setIssuedOn(stringToDate(result.issuedOnText));
    // The result is not checked here; a failed reminder write is mended by followMonitoredHosts at
    // the next start.
    m_reminders.followRecordChange(before, record);
}

void MonitoringToggle::stop(CheckedHost record)
{
    const ReminderBasis before = ReminderBasis::of(record);
    record.setMonitoring(false);
    // Clearing the expiry as well leaves a record that is not monitored without certificate data.
    record.setExpiresOn(std::nullopt);
    record.setIssuer(QString());
    record.setIssuedOn(std::nullopt);
    m_reminders.followRecordChange(before, record);
}

void MonitoringToggle::removeFromHistory(const CheckedHost &host)
{
    removeFollowingReminder(host, [&] { m_manager.removeFromHistory(host); });
}

void MonitoringToggle::removeCheckedHost(qsizetype index)
{
    removeFollowingReminder(m_manager.checkedHostAt(index), [&] { m_manager.removeCheckedHost(index); });
}

void MonitoringToggle::removeMonitoredHost(qsizetype index)
{
    removeFollowingReminder(m_manager.monitoredHostAt(index), [&] { m_manager.removeMonitoredHost(index); });
}

void MonitoringToggle::removeFollowingReminder(const CheckedHost &host, const std::function<void()> &removal)
{
    // The basis is read before the removal and the record after it, so followRecordChange compares
    // the two states.
    const ReminderBasis before = ReminderBasis::of(host);
    removal();
    m_reminders.followRecordChange(before, host);
    forgetLatestCheckUnlessMonitored(host);
}

// Whether a host answered is told of watched hosts: one watched again starts afresh, and does
// not show (or notify about) what it did before.
void MonitoringToggle::forgetLatestCheckUnlessMonitored(const CheckedHost &host)
{
    // A live monitored record keeps its outcome; a failed forget is only logged.
    if (!host.isDeleted() && host.isMonitoring())
        return;
    if (const auto error = m_manager.latestChecks().forget(host.hostName()))
        qCWarning(lcMonitor) << "the outcome of" << host.hostName()
                             << "was not dropped:" << error->description;
}
