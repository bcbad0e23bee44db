// Ram: a block of guest memory on the physical bus, mirrored across its range, with
// direct host pointers for reads and writes. The memory comes from the low arena, so a
// page's host address fits the software TLB's 32-bit entries.
//
// Settings: "size" (bytes, a power of two of at least 4096), "init" (a word to fill the
// memory with; 0x12233445 means no fill, and the memory starts zeroed), and the device
// base's "base" and "range" ("range" defaults to the size; a larger range repeats the
// memory).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "framework/PhysicalBusDevice.h"

class Ram final : public PhysicalBusDevice {
public:
    // The "init" value that leaves the memory as allocated.
    static constexpr uint32_t NO_FILL = 0x12233445;

    Ram(uint32_t base = 0, uint32_t size = 0);
    ~Ram() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    int Initialise() override;
    int Finalise() override;

    void WriteWord(uint32_t page, uint32_t offset, uint32_t value) override;
    void WriteHalf(uint32_t page, uint32_t offset, uint32_t value) override;
    void WriteByte(uint32_t page, uint32_t offset, uint32_t value) override;
    uint32_t ReadWord(uint32_t page, uint32_t offset) override;
    uint16_t ReadHalf(uint32_t page, uint32_t offset) override;
    uint8_t ReadByte(uint32_t page, uint32_t offset) override;
    uint8_t* ReadHook(uint32_t page) override;
    uint8_t* WriteHook(uint32_t page) override;

    // What a Ram that another component built is for, with the section and setting that
    // asked for it ("the video RAM of Iomd, asked for by ..."). When it refuses
    // Initialise, a line after its own message names it so ("The Ram at 0x2000000 is
    // ..."), so that the user does not look for it among the model's [Ram] sections.
    void SetPurpose(std::string purpose) { m_purpose = std::move(purpose); }

    uint8_t* Memory() const { return m_memory; }
    uint32_t Size() const { return m_size; }

    // Host address of byte 0 of a mapped page (the memory repeats across the range).
    uint8_t* PageAddress(uint32_t page) const { return m_memory + (((page - m_first_page) << 12) & m_mask); }

private:
    // Names the RAM by its purpose, when it has one; answers 0, Initialise's refusal.
    int Refuse();

    uint8_t* m_memory;
    uint32_t m_size;
    uint32_t m_mask;
    uint32_t m_fill;
    std::string m_purpose;
};
