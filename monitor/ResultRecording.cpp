/*
 * Writes one shown check result into the history, marked valid unless its flag fails.
 */
#include <monitor/ResultRecording.h>

#include <store/SavedHostManager.h>

void recordCheck(SavedHostManager &manager, const CheckResult &result, const QDateTime &time)
{
    manager.saveCheck(
        result.hostName, result.expiresOnText, time, !isFailingFlag(result.validFlag), true, false);
}
