/*
 * Reads the system's local time afresh on each call, so successive values can jump backwards.
 */
#include "clock.h"

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}
