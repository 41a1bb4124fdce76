#include "MonitoringToggle.h"

#include "ExpiryReminders.h"
#include "OrphanFunctions.h"
#include "SavedHostManager.h"

void startMonitoring(CheckedHost host, const CheckResult &result, ExpiryReminders &reminders)
{
    const std::optional<QDateTime> expiresOn = stringToDate(result.expiresOnText);
    if (!expiresOn)
        return;
    reminders.requestReminderAuthorization();
    host.setMonitoring(true);
    host.setExpiresOn(expiresOn);
    host.setIssuer(result.issuerText);
    host.setIssuedOn(stringToDate(result.issuedOnText));
    reminders.scheduleExpiryReminder(host.hostName(), host.expiresOn());
}

void stopMonitoring(CheckedHost host, ExpiryReminders &reminders)
{
    host.setMonitoring(false);
    host.setExpiresOn(std::nullopt);
    host.setIssuer(QString());
    host.setIssuedOn(std::nullopt);
    reminders.cancelExpiryReminder(host.hostName());
}

void toggleMonitoring(SavedHostManager &hosts, ExpiryReminders &reminders, const CheckResult &result)
{
    for (const CheckedHost &host : hosts.fetchHostsNamed(result.hostName)) {
        if (host.isMonitoring())
            stopMonitoring(host, reminders);
        else
            startMonitoring(host, result, reminders);
    }
    hosts.saveChanges();
}
