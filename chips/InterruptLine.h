// Interrupt lines of the I/O controllers (IOC and IOMD) and the records through which
// sources drive them. A source owns an InterruptLine, fills its head, claims a line
// number on "IRQInterrupt" (or "DMAInterrupt", a second name for the IRQ side) or
// "FIQInterrupt", and then asserts and deasserts it through the same record.
//
// Header-only: a plug-in includes it without linking the chips library.
#pragma once

#include <cstdint>

#include "framework/InterfaceRecord.h"

// A source's line. The source fills the head (name "" or "Interrupt" for expansion
// cards, owner the source); Claim fills the rest, Release zeroes mask and source bit.
struct InterruptLine {
    InterfaceRecord head;
    uint32_t mask;         // 1 << line_number
    uint32_t source_bit;   // one bit of the side's 32 source bits; 0 when none was free
    uint32_t line_number;  // 0-31
};

// "IRQInterrupt", "DMAInterrupt" (both on the IRQ status) and "FIQInterrupt" (on the
// 8-bit FIQ status). Emulation thread only.
struct InterruptRecord {
    InterfaceRecord head;
    // Writes line number and mask, then takes the lowest free source bit of the side:
    // 1, or 0 when all 32 are held (the line still asserts, but cannot be shared). A
    // line number above 31 is refused with 0 and leaves the record unclaimed.
    uint32_t (*Claim)(InterruptRecord* record, InterruptLine* line, uint32_t line_number);
    // Frees the source bit and zeroes mask and source bit; the status bit stays. 1.
    uint32_t (*Release)(InterruptRecord* record, InterruptLine* line);
    // Status bit set; raises the processor input when status AND mask is nonzero.
    void (*Assert)(InterruptRecord* record, InterruptLine* line);
    // Status bit cleared, whoever else holds the line; the input follows status AND mask.
    void (*Deassert)(InterruptRecord* record, InterruptLine* line);
    // As Assert, and the line remembers this source among its holders.
    void (*AssertShared)(InterruptRecord* record, InterruptLine* line);
    // This source lets go; the status bit clears when no holder is left.
    void (*DeassertShared)(InterruptRecord* record, InterruptLine* line);
};

// IRQ status bit n is line n: bits 0-7 IRQ A, 8-15 IRQ B, 16-23 the IOMD's DMA bank,
// 24-31 the IOMD's IRQ D bank.
namespace IrqLine {
enum : uint32_t {
    FLOPPY_INDEX = 2,        // floppy controller index pulse
    FLYBACK = 3,             // display flyback (the VIDC)
    POWER_ON_RESET = 4,      // set at reset when "poweronreset" is nonzero
    TIMER0 = 5,
    TIMER1 = 6,
    FORCE = 7,               // always set (IOC1 and IOMD resets)
    IDE_37C665 = 9,          // IDE on the 37c665 super I/O chip
    IDE = 11,
    FLOPPY = 12,             // floppy command completion / disc changed
    PODULE = 13,             // expansion card interrupt
    KEYBOARD_TRANSMIT = 14,  // keyboard transmit empty (driven by the chip models)
    KEYBOARD_RECEIVE = 15,   // keyboard receive full
    DMA_CHANNEL0 = 16,       // I/O DMA channels 0-3 on lines 16-19
    DMA_CHANNEL1 = 17,
    DMA_CHANNEL2 = 18,
    DMA_CHANNEL3 = 19,
    SOUND_DMA0 = 20,
    SOUND_DMA1 = 21,
    MOUSE_RECEIVE = 24,      // PS/2 mouse receive full
    MOUSE_TRANSMIT = 25,     // PS/2 mouse transmit empty (set at IOMD reset)
    IRQ_D_BIT4 = 28,         // no source; set at IOMD reset
    COUNT = 32,
};
}

// FIQ status bit n is FIQ line n; only lines 0-7 exist in the 8-bit registers.
namespace FiqLine {
enum : uint32_t {
    FLOPPY_DATA = 0,       // floppy data request
    FLOPPY_INTERRUPT = 1,  // floppy command completion
    PODULE = 6,            // expansion card FIQ
    FORCE = 7,             // always set (IOC1 and IOMD resets)
    COUNT = 8,
};
}

// Mask of a line number (0 for numbers outside 0-31).
constexpr uint32_t LineMask(uint32_t line_number)
{
    return line_number < IrqLine::COUNT ? 1u << line_number : 0u;
}
