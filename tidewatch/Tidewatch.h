// Tidewatch (class "Tidewatch"): the host clock as a RISC OS time, offered to a
// "HostPodule" provider as the service "Tidewatch". Offset 0 reads bits 0-31 of the time
// (refreshing it first when stale), offset 4 bits 32-63 of the time as last refreshed;
// every other offset reads 0. A refresh marks the time stale again one emulated
// centisecond later, so the host clock is read at most once per emulated centisecond.
//
// Keys: "wallclock" names an interface record ("WallClock" layout) to read instead of
// the host's clock; without the key the host's UTC clock is used.
//
// Lifecycle: Initialise prints the banner; Connect needs "Scheduler" (and the named
// clock) and then registers with "HostPodule"; Disconnect unregisters.
#pragma once

#include <cstdint>

#include "chips/hostservice/HostService.h"
#include "chips/hostservice/RiscOsTime.h"
#include "framework/Scheduler.h"

class Tidewatch : public HostService {
public:
    Tidewatch();
    ~Tidewatch() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    // Any message: the time is stale.
    void Message(uint32_t a, uint32_t b) override;
    uint32_t Read(uint32_t offset, uint32_t argument) override;

    void RefreshTime();

private:
    bool m_stale;
    uint32_t m_ticks_per_centisecond;
    uint64_t m_time;
    WallClockRecord* m_clock;
    SchedulerRecord* m_scheduler;
};
