// The Archimedes output latches and the devices that listen to them. Latch A (offset
// 0x40) drives the floppy drive selects, side and motor; latch B (offset 0x18) the
// floppy controller's reset and density among the printer and sound lines.
//
// A listener registers at a latch's offset; a write to the latch calls the newest
// listener there, which may pass the same call on to the one registered before it
// (its next field).
//
// Header-only: a plug-in includes it without linking the chips library.
#pragma once

#include <cstdint>

#include "framework/InterfaceRecord.h"

namespace LatchAddress {
inline constexpr uint32_t LATCH_B = 0x18;
inline constexpr uint32_t LATCH_A = 0x40;
}  // namespace LatchAddress

// A listener (never published). Changed gets the new latch byte in `value`; the latch
// device passes 0 in a and b, and a listener that passes the call on passes all four
// arguments unchanged.
struct LatchListenerRecord {
    InterfaceRecord head;  // owner the listener
    void (*Changed)(LatchListenerRecord* record, uint32_t a, uint32_t value, uint32_t b);
    uint32_t reserved;          // 0
    LatchListenerRecord* next;  // written by Register: the listener there before it
};

// "ArchimedesLatches".
struct ArchimedesLatchesRecord {
    InterfaceRecord head;
    // Makes the listener the newest at the latch offset, linking the previous one behind
    // it. 0 for a null listener, an offset beyond the page, or one already registered
    // there.
    uint32_t (*Register)(ArchimedesLatchesRecord* record, LatchListenerRecord* listener, uint32_t address);
    // Unlinks the listener from the offset's chain; 1 when it was there, else 0.
    uint32_t (*Unregister)(ArchimedesLatchesRecord* record, LatchListenerRecord* listener, uint32_t address);
};
