// Host time: the monotonic clock, the x86 time-stamp counter and short waits.
#pragma once

#include <cstdint>

namespace platform {

// Monotonic time in nanoseconds since an arbitrary start; never goes back.
uint64_t MonotonicNanoseconds();

// The high-resolution counter and its ticks per second (nanoseconds here).
inline uint64_t PerformanceCounter() { return MonotonicNanoseconds(); }
constexpr uint64_t PERFORMANCE_FREQUENCY = 1000000000u;

// Milliseconds on the monotonic clock (wraps after about 49 days).
uint32_t TickCountMilliseconds();

// The processor's time-stamp counter: host cycles.
uint64_t ReadTimeStampCounter();

// A moment of the host's UTC calendar.
struct CalendarTime {
    int32_t year;         // e.g. 2026
    int32_t month;        // 1-12
    int32_t day;          // 1-31
    int32_t weekday;      // 0-6, Sunday 0
    int32_t hour;         // 0-23
    int32_t minute;       // 0-59
    int32_t second;       // 0-60
    int32_t millisecond;  // 0-999
};

// The host's wall-clock time in UTC.
CalendarTime UtcNow();

// Blocks the calling thread for at least the given number of milliseconds on the
// monotonic clock; signals do not cut the wait short.
void WaitMilliseconds(uint32_t ms);

} // namespace platform
