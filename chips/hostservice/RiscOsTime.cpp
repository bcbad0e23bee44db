// Conversions between Linux times and the 1601-based host time count, and the real
// wall clock.
#include "chips/hostservice/RiscOsTime.h"

namespace riscos_time {

uint64_t HostTimeFromTimespec(const timespec& t)
{
    // 100 ns units relative to 1970, then moved to 1601; earlier than 1601 clamps to 0.
    const int64_t units = static_cast<int64_t>(t.tv_sec) * 10000000 + t.tv_nsec / 100;
    if (units < 0 && static_cast<uint64_t>(-units) > EPOCH_1970)
        return 0;
    return static_cast<uint64_t>(static_cast<int64_t>(EPOCH_1970) + units);
}

timespec TimespecFromHostTime(uint64_t host_time)
{
    const int64_t units = static_cast<int64_t>(host_time) - static_cast<int64_t>(EPOCH_1970);
    int64_t seconds = units / 10000000;
    int64_t rest = units % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    timespec t{};
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>(rest * 100);
    return t;
}

} // namespace riscos_time

WallClockRecord* RealWallClock()
{
    static WallClockRecord record = {
        {sizeof(WallClockRecord), "WallClock", nullptr},
        [](WallClockRecord*) -> uint64_t {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            return riscos_time::HostTimeFromTimespec(now);
        },
    };
    return &record;
}
