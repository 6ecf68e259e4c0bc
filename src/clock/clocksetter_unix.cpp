#include "clocksetter.h"

#include <ctime>

bool SystemClockSetter::setTime(std::chrono::system_clock::time_point utc)
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<nanoseconds>(utc.time_since_epoch());
    const auto whole = floor<seconds>(sinceEpoch);
    timespec ts {};
    ts.tv_sec = time_t(whole.count());
    ts.tv_nsec = long((sinceEpoch - whole).count());
    // EPERM without CAP_SYS_TIME; EINVAL for a time the kernel will not take.
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}
