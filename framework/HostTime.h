// HostTime: the host clocks and waits that the system clock runs on. The emulator uses
// the real host (Real()); tests hand the clock a fake so that every schedule is exact.
#pragma once

#include <cstdint>

class HostTime {
public:
    virtual ~HostTime();

    // Host processor cycles (the time-stamp counter). Emulated time is counted in these.
    virtual uint64_t Cycles() = 0;
    // The monotonic high-resolution counter and its counts per second.
    virtual uint64_t Counter() = 0;
    virtual uint64_t CounterFrequency() = 0;
    // The periods, in milliseconds, that the low-latency timer can wait; false when the
    // host has no such timer.
    virtual bool TimerRange(int32_t* min_ms, int32_t* max_ms) = 0;
    // Blocks the calling thread for one period of the low-latency timer; false, having
    // waited for nothing, when the timer could not be started.
    virtual bool TimerWait(uint32_t ms) = 0;
    // Blocks the calling thread for at least the given milliseconds.
    virtual void Sleep(uint32_t ms) = 0;

    // The real host: the time-stamp counter, the monotonic clock and its sleeps.
    static HostTime& Real();
};
