// A host clock that moves only when the test says so, for exact and repeatable
// schedules. Time passes in microseconds: the counter counts them, the cycle counter
// counts host_mhz cycles per microsecond.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/HostTime.h"

class FakeHostTime : public HostTime {
public:
    uint64_t cycles = 1000000000000ull;  // a multiple of every cycles-per-tick the tests use
    uint64_t counter = 123456789;
    uint64_t frequency = 1000000;
    uint64_t host_mhz = 500;
    // Each Counter read lets this much time pass (a busy-waiting caller sees time move).
    uint64_t busy_step_us = 0;
    // False: the cycle counter stands still during waits (a host whose counter stops).
    bool cycles_run_while_waiting = true;
    bool has_timer = true;
    int32_t timer_min = 1;
    int32_t timer_max = 1000000;
    bool timer_starts = true;
    std::vector<std::string> waits;  // "timer <ms>", "sleep <ms>"

    void PassMicroseconds(uint64_t us, bool with_cycles = true)
    {
        counter += us * frequency / 1000000;
        if (with_cycles)
            cycles += us * host_mhz;
    }

    uint64_t Cycles() override { return cycles; }
    uint64_t Counter() override
    {
        const uint64_t now = counter;
        PassMicroseconds(busy_step_us);
        return now;
    }
    uint64_t CounterFrequency() override { return frequency; }
    bool TimerRange(int32_t* min_ms, int32_t* max_ms) override
    {
        if (!has_timer)
            return false;
        *min_ms = timer_min;
        *max_ms = timer_max;
        return true;
    }
    bool TimerWait(uint32_t ms) override
    {
        waits.push_back("timer " + std::to_string(ms));
        if (!timer_starts)
            return false;
        PassMicroseconds(uint64_t{ms} * 1000, cycles_run_while_waiting);
        return true;
    }
    void Sleep(uint32_t ms) override
    {
        waits.push_back("sleep " + std::to_string(ms));
        PassMicroseconds(uint64_t{ms} * 1000, cycles_run_while_waiting);
    }
};
