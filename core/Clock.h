#pragma once

#include <QDateTime>

#include <functional>

// Every "now" that a rule reads comes from a Clock, so that tests can set the time.
using Clock = std::function<QDateTime()>;

Clock systemClock();
