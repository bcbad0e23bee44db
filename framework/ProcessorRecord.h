// "Processor": the interface record of every processor component, published when it
// initialises. Interrupt controllers drive its lines, the system clock its
// message-pending signal, the run control its Run and RequestStop.
#pragma once

#include <cstdint>

#include "framework/InterfaceRecord.h"

struct ProcessorRecord {
    InterfaceRecord head;  // name "Processor", owner the processor
    // IRQ and FIQ input levels (nonzero: asserted); seen at the next batch end.
    void (*SetIrq)(ProcessorRecord* record, uint32_t level);
    void (*SetFiq)(ProcessorRecord* record, uint32_t level);
    // Nonzero: a posted message waits, the core calls DispatchMessages at a batch end.
    // May be called from any thread (under the system clock's queue lock).
    void (*SetMessagePending)(ProcessorRecord* record, uint32_t flag);
    // Runs the processor on the emulation thread until a stop is requested.
    void (*Run)(ProcessorRecord* record);
    // Asks Run to return at the next batch end; from the user-interface thread.
    void (*RequestStop)(ProcessorRecord* record);
};
