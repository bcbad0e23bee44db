// The real host's time. Linux has no multimedia timer: an absolute sleep on the
// monotonic clock plays its part, with waits from 1 ms to 1,000 s.
#include "framework/HostTime.h"

#include "platform/Time.h"

HostTime::~HostTime() = default;

namespace {

class RealHostTime final : public HostTime {
public:
    uint64_t Cycles() override { return platform::ReadTimeStampCounter(); }
    uint64_t Counter() override { return platform::PerformanceCounter(); }
    uint64_t CounterFrequency() override { return platform::PERFORMANCE_FREQUENCY; }
    bool TimerRange(int32_t* min_ms, int32_t* max_ms) override
    {
        *min_ms = 1;
        *max_ms = 1000000;
        return true;
    }
    bool TimerWait(uint32_t ms) override
    {
        platform::WaitMilliseconds(ms);
        return true;
    }
    void Sleep(uint32_t ms) override { platform::WaitMilliseconds(ms); }
};

} // namespace

HostTime& HostTime::Real()
{
    static RealHostTime s_real;
    return s_real;
}
