#pragma once

#include <core/CheckAnswer.h>

#include <QDateTime>

class SavedHostManager;

// Records a shown check result in the history, as every front end does once it shows a
// complete answer: a stored host is only marked checked, a new one gets its record.
void recordCheck(SavedHostManager &manager, const CheckResult &result, const QDateTime &time);
