// RISC OS time: an unsigned 40-bit count of centiseconds since 1900-01-01 00:00:00 UTC,
// held in 64 bits, and the typed load and exec words that carry it with a file type.
// Host file times are counted here in 100 ns units since 1601-01-01 UTC, the count the
// conversions' exact arithmetic is written for; Linux
// times convert to and from that count.
//
// The host clock reaches the services through a "WallClock" record that tests replace.
#pragma once

#include <cstdint>
#include <ctime>

#include "framework/InterfaceRecord.h"

namespace riscos_time {

// Host time (100 ns units since 1601) of 1900-01-01 00:00:00 UTC.
constexpr uint64_t EPOCH_1900 = 94354848000000000ull;
// Host time of 1970-01-01 00:00:00 UTC.
constexpr uint64_t EPOCH_1970 = 116444736000000000ull;
// The file type meaning "no type": the extension map's answer for an unknown extension.
constexpr uint32_t NO_TYPE = 0x1001;

// Centiseconds since 1900, rounding down; 0 for a host time before 1900.
constexpr uint64_t FromHostTime(uint64_t host_time)
{
    return host_time < EPOCH_1900 ? 0 : (host_time - EPOCH_1900) / 100000;
}
constexpr uint64_t ToHostTime(uint64_t time)
{
    return time * 100000 + EPOCH_1900;
}
// A Linux time (seconds and nanoseconds since 1970; before 1601 gives 0).
uint64_t HostTimeFromTimespec(const timespec& t);
timespec TimespecFromHostTime(uint64_t host_time);

constexpr uint32_t TypedLoad(uint32_t type, uint64_t time)
{
    return 0xFFF00000u | (type & 0xFFF) << 8 | static_cast<uint32_t>((time >> 32) & 0xFF);
}
constexpr uint32_t TypedExec(uint64_t time)
{
    return static_cast<uint32_t>(time);
}
constexpr bool IsTypedLoad(uint32_t load)
{
    return (load & 0xFFF00000u) == 0xFFF00000u;
}
constexpr uint32_t TypeOfLoad(uint32_t load)
{
    return (load >> 8) & 0xFFF;
}
constexpr uint64_t TimeOfLoad(uint32_t load, uint32_t exec)
{
    return uint64_t{load & 0xFF} << 32 | exec;
}

} // namespace riscos_time

// "WallClock": the host's UTC clock. Any thread.
struct WallClockRecord {
    InterfaceRecord head;
    // Host time (100 ns units since 1601-01-01 UTC).
    uint64_t (*Now)(WallClockRecord* record);
};

// The real host clock (CLOCK_REALTIME); its record is never published.
WallClockRecord* RealWallClock();
