/*
 * Gives the default Clock, which reads the current UTC time anew on every call.
 */
#include <core/Clock.h>

Clock systemClock()
{
    return [] { return QDateTime::currentDateTimeUtc(); };
}
