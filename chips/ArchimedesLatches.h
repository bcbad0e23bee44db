// ArchimedesLatches ("ArchimedesLatches"): the two output latches of the Archimedes on
// the IOC's external bus (one page, "base" default 0x3350000), and the registry of the
// devices that listen to them.
//
// A byte write at offset 0x18 (latch B) or 0x40 (latch A) calls Changed(record, 0,
// value, 0) of the newest listener registered at that offset; a word write does the
// same with bits 16-23, where the IOC puts a byte. Other accesses go on to the next
// device on the page.
//
// Records: "ArchimedesLatches" (LatchRecords.h).
// Lifecycle:
//   Initialise  publishes the record, then reads "base" and "range" as every bus device
//   Connect     maps the page
#pragma once

#include <cstdint>
#include <vector>

#include "chips/LatchRecords.h"
#include "framework/PhysicalBusDevice.h"

class ArchimedesLatches : public PhysicalBusDevice {
public:
    static constexpr uint32_t BASE = 0x3350000;

    ArchimedesLatches();
    ~ArchimedesLatches() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    int Initialise() override;

    void WriteWord(uint32_t page, uint32_t offset, uint32_t value) override;
    void WriteByte(uint32_t page, uint32_t offset, uint32_t value) override;

    uint32_t Register(LatchListenerRecord* listener, uint32_t address);
    uint32_t Unregister(LatchListenerRecord* listener, uint32_t address);

    ArchimedesLatchesRecord* LatchesRecord() { return &m_record_latches; }

private:
    struct Chain {
        uint32_t address;
        LatchListenerRecord* newest;
    };

    // Calls the newest listener at the offset, if any.
    void Written(uint32_t offset, uint8_t value);
    Chain* Find(uint32_t address);

    ArchimedesLatchesRecord m_record_latches;
    std::vector<Chain> m_chains;
};
