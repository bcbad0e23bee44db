// The records an IOC or IOMD publishes besides its interrupt records: the control
// register and its clients ("IocControl"), the expansion-card slots ("PoduleManager"),
// the status view ("IocStatus") and the options ("IocProperties").
//
// Header-only: a plug-in includes it without linking the chips library.
#pragma once

#include <cstdint>

#include "framework/InterfaceRecord.h"

// A device on the control-register lines (never published). Every guest write of the
// control register reaches ControlWritten; a guest read is the register ANDed with
// every client's ControlRead (1 in each bit the client does not pull low).
struct IocControlClientRecord {
    InterfaceRecord head;  // name "", owner the client
    void (*ControlWritten)(IocControlClientRecord* record, uint8_t value);
    uint8_t (*ControlRead)(IocControlClientRecord* record);
};

// "IocControl".
struct IocControlRecord {
    InterfaceRecord head;
    // Appends the client to the list (called in the order added).
    void (*AddClient)(IocControlRecord* record, IocControlClientRecord* client);
    // 1 when the client was listed (its first occurrence goes), else 0.
    uint32_t (*RemoveClient)(IocControlRecord* record, IocControlClientRecord* client);
    // control = (control AND NOT mask) OR (value AND mask), 8 bits; clients are not told.
    void (*SetBits)(IocControlRecord* record, uint32_t mask, uint32_t value);
};

// An expansion card's slot request (never published).
struct PoduleRecord {
    InterfaceRecord head;    // name "Podule", owner the card
    int32_t podule_number;   // 0-7, or negative: the manager chooses and writes it here
};

// "PoduleManager": the eight expansion-card slots.
struct PoduleManagerRecord {
    InterfaceRecord head;
    // 1 when the slot (chosen when the number is negative) took the record; 0 when the
    // number is 8 or more, the slot is taken or no slot is free.
    uint32_t (*Register)(PoduleManagerRecord* record, PoduleRecord* podule);
    // 1 when the slot of the record's number held this very record (now freed), else 0.
    uint32_t (*Unregister)(PoduleManagerRecord* record, PoduleRecord* podule);
};

// "IocStatus": a read-only view of the controller.
struct IocStatusRecord {
    InterfaceRecord head;
    uint32_t (*IrqRequest)(IocStatusRecord* record);   // IRQ status AND mask
    uint8_t (*FiqRequest)(IocStatusRecord* record);    // FIQ status AND mask
    uint32_t (*Timer0Count)(IocStatusRecord* record);  // ticks left, below 0x10000
    uint32_t (*Timer1Count)(IocStatusRecord* record);
    uint8_t (*ControlValue)(IocStatusRecord* record);
};

namespace IocProperty {
enum : uint32_t {
    PowerOnReset = 0,  // "poweronreset": 1 = start with the power-on-reset bit set
};
}

// "IocProperties": called by the options page from the user-interface thread. Both
// answer 1 for every index; an unknown index changes nothing.
struct IocPropertiesRecord {
    InterfaceRecord head;
    uint32_t (*Set)(IocPropertiesRecord* record, uint32_t index, const int32_t* value);
    uint32_t (*Get)(IocPropertiesRecord* record, uint32_t index, int32_t* value);
};
