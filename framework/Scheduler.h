// The system clock's interface records and the event record of its clients.
//
// Time unit: one tick of a 2 MHz clock. Emulated time is host time: the clock counts
// host cycles and converts them at a fixed number of cycles per tick, so events fall due
// in real time whatever the processor emulation achieves.
//
// "Scheduler" (devices, and anything with timed work): every operation but PostMessage
// runs on the emulation thread. "SystemClock" (the processor cores): RunEvents when the
// cycle budget is spent, DispatchMessages when a message is pending.
// "SysClockProperties" (the options page): the host speed.
#pragma once

#include <cstdint>

#include "framework/InterfaceRecord.h"

// A client's timed event. Owned by the client, never published; it must stay alive
// while its event is queued. The callback gets the lateness in ticks (how long after its
// due time it runs) and answers the next delay in ticks, 0 for no further run; a
// periodic client answers its period minus the lateness. A callback never cancels,
// reschedules or requeues its own event (it answers instead), but may do so to others.
struct EventRecord {
    InterfaceRecord head;  // name used only in warnings (may be ""), owner the client
    uint32_t slot;         // written by AddEvent and AddEventAt; 0: not queued
    uint32_t (*callback)(EventRecord* record, uint32_t lateness);
};

struct SchedulerRecord {
    InterfaceRecord head;  // name "Scheduler"
    // Host cycles / cycles per tick; keeps counting while the scheduler is stopped.
    uint64_t (*GetTime)(SchedulerRecord* record);
    // Queues the event to fall due at an absolute tick time (as GetTime counts). Answers
    // the slot number, also written into the event; 0 when all 63 slots are in use.
    uint32_t (*AddEventAt)(SchedulerRecord* record, EventRecord* event, uint64_t time);
    // Queues the event to fall due after the delay; slot number or 0 as AddEventAt.
    // Events due at one time run in the order they were queued.
    uint32_t (*AddEvent)(SchedulerRecord* record, EventRecord* event, uint32_t delay);
    // The next four act only on a queued event (added, and neither cancelled nor run as
    // a one-shot since): otherwise they change nothing and answer 0.
    // Takes the event off the queue; 1.
    uint32_t (*CancelEvent)(SchedulerRecord* record, EventRecord* event);
    // Due again after the delay, counted from now; 1.
    uint32_t (*RescheduleEvent)(SchedulerRecord* record, EventRecord* event, uint32_t delay);
    // Queued again at its due time, behind every event due at the same time; 1.
    uint32_t (*RequeueEvent)(SchedulerRecord* record, EventRecord* event);
    // Ticks until the event falls due, truncated; 0 when due or late.
    uint32_t (*TimeRemaining)(SchedulerRecord* record, EventRecord* event);
    // 2000000.
    uint32_t (*GetFrequency)(SchedulerRecord* record);
    // Ticks recently spent in Idle, at least 200.
    uint32_t (*GetIdleTicks)(SchedulerRecord* record);
    // Queues Message(a, b) for the target, delivered on the emulation thread in posting
    // order. Any thread. 1 when queued, 0 for a null target.
    uint32_t (*PostMessage)(SchedulerRecord* record, ComponentRecord* target, uint32_t a, uint32_t b);
    // Emulation thread only: the message is queued as by PostMessage after the delay.
    // Answers the slot of the event that carries it; 0 when no slot is free, and the
    // message is then dropped.
    uint32_t (*PostMessageDelayed)(SchedulerRecord* record, uint32_t delay, ComponentRecord* target, uint32_t a,
                                   uint32_t b);
    void (*Spare)(SchedulerRecord* record);
    // flag nonzero: nothing. flag 0: blocks the emulation thread for the milliseconds,
    // moves every queued event by the host time that passed and runs the due events.
    // Answers 0.
    uint32_t (*Idle)(SchedulerRecord* record, uint32_t flag, uint32_t ms);
};

struct SystemClockRecord {
    InterfaceRecord head;  // name "SystemClock"
    // budget_left: what is left of the last budget, zero or negative when overrun. Runs
    // every due event and answers the next budget (the slice).
    int32_t (*RunEvents)(SystemClockRecord* record, int32_t budget_left);
    // Delivers every queued message, then clears the processor's message-pending signal.
    void (*DispatchMessages)(SystemClockRecord* record);
};

namespace SysClockProperty {
enum : uint32_t {
    HostSpeed = 0,   // host MHz; setting 0 measures it
    AutoDetect = 1,  // 1: the speed is measured; setting 0 stops measuring
};
}

struct SysClockPropertiesRecord {
    InterfaceRecord head;  // name "SysClockProperties"
    // Unknown property numbers leave everything alone. Both answer 1 (0 for a null value).
    uint32_t (*Set)(SysClockPropertiesRecord* record, uint32_t property, const uint32_t* value);
    uint32_t (*Get)(SysClockPropertiesRecord* record, uint32_t property, uint32_t* value);
};
