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

// Blocks the calling thread for at least the given number of milliseconds on the
// monotonic clock; signals do not cut the wait short.
void WaitMilliseconds(uint32_t ms);

} // namespace platform
