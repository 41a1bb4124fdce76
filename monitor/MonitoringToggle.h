#pragma once

#include "CheckAnswer.h"
#include "CheckedHost.h"

class ExpiryReminders;
class SavedHostManager;

// Starting and stopping the monitoring of a checked host, as the result screen (and the
// command line) offer it. Both leave saving to the caller, which saves once for all records.

// Asks for reminder permission, writes is_monitoring, expires_on, issuer and issued_on from
// the answer, in this order, then schedules the reminder from the written record. Does
// nothing when the answer's expiry is not a date: a monitored record always has one.
void startMonitoring(CheckedHost host, const CheckResult &result, ExpiryReminders &reminders);
// Clears is_monitoring, expires_on, issuer (to the empty text) and issued_on, in this order,
// then cancels the host's pending reminder.
void stopMonitoring(CheckedHost host, ExpiryReminders &reminders);

// Starts or stops, each by its own state, every record named like the answer's host, then
// saves once (also when there was none).
void toggleMonitoring(SavedHostManager &hosts, ExpiryReminders &reminders, const CheckResult &result);
