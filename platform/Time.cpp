/*
 * Reads the host clocks through clock_gettime and rdtsc; elapsed time and waits share
 * CLOCK_MONOTONIC while UtcNow alone reads CLOCK_REALTIME, so setting the wall clock moves its
 * answers but not theirs.
 */
#include "platform/Time.h"

#include <x86intrin.h>

#include <cerrno>
#include <ctime>

namespace platform {

uint64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint32_t TickCountMilliseconds()
{
    return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000u);
}

uint64_t ReadTimeStampCounter()
{
    return __rdtsc();
}

void WaitMilliseconds(uint32_t ms)
{
    // An absolute deadline keeps the total wait right when a signal interrupts it.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // Both parts are below one second, so one carry is enough: 1500 ms from 10.7 s gives 11 s and
    // 1200000000 ns, which becomes 12.2 s. clock_nanosleep rejects a tv_nsec of 1000000000 or
    // more.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        deadline.tv_sec += 1;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

} // namespace platform

namespace platform {

CalendarTime UtcNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm fields{};
    gmtime_r(&now.tv_sec, &fields);
    return CalendarTime{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_wday,
                        fields.tm_hour, fields.tm_min, fields.tm_sec,
                        static_cast<int32_t>(now.tv_nsec / 1000000)};
}

} // namespace platform
