// PhysicalBusDevice: the base of every memory-mapped device. It owns one BusDevice
// record, reads its physical "base" and "range" from its settings, maps the record over
// its pages when the machine connects and unmaps it when it disconnects. The record's
// eight handlers call the virtual access operations below; an access a derived class
// does not override goes on to the record beneath it on the page (all ones, ignored
// writes and no direct pointer on empty space).
//
// Handlers receive the absolute physical page; a device subtracts FirstPage() itself.
#pragma once

#include <cstdint>

#include "framework/Component.h"
#include "framework/PhysicalBus.h"

class PhysicalBusDevice : public Component {
public:
    PhysicalBusDevice(uint32_t base, uint32_t range);
    ~PhysicalBusDevice() override;

    // Finds "PhysicalBus" (0 without it) and reads "base" and "range".
    int Initialise() override;
    // Maps the record over the device's pages; 0 when the bus refuses.
    int Connect() override;
    // Unmaps the record.
    int Disconnect() override;

    virtual void WriteWord(uint32_t page, uint32_t offset, uint32_t value);
    virtual void WriteHalf(uint32_t page, uint32_t offset, uint32_t value);
    virtual void WriteByte(uint32_t page, uint32_t offset, uint32_t value);
    virtual uint32_t ReadWord(uint32_t page, uint32_t offset);
    virtual uint16_t ReadHalf(uint32_t page, uint32_t offset);
    virtual uint8_t ReadByte(uint32_t page, uint32_t offset);
    virtual uint8_t* ReadHook(uint32_t page);
    virtual uint8_t* WriteHook(uint32_t page);

    BusDevice* Device() { return &m_device; }
    PhysicalBusRecord* Bus() const { return m_bus; }
    uint32_t Base() const { return m_base; }
    uint32_t Range() const { return m_range; }
    uint32_t FirstPage() const { return m_first_page; }
    uint32_t PageCount() const { return m_page_count; }

protected:
    BusDevice m_device;
    PhysicalBusRecord* m_bus;
    uint32_t m_base;
    uint32_t m_range;
    uint32_t m_first_page;
    uint32_t m_page_count;
};
