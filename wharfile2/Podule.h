// Podule: the base of an emulated expansion card. It claims the card's interrupt lines
// (IRQ line 13, FIQ line 6, both records named "Interrupt"), takes a slot from the I/O
// controller's "PoduleManager", and maps the card's address spaces on the physical bus:
// the IOC space four times (once per IOC access speed), the MEMC space when the type has
// bit 4, the EASI space when it has bit 2. Every bus access to a space becomes one call
// of the nine virtual handlers, with the offset within the space and the width in bytes
// (a half-word or byte write passes its value masked to that width).
//
// Lifecycle:
//   Initialise  "podule" (slot 0-7, -1 = the manager chooses), "poduletype"; makes the
//               space devices
//   Connect     "IRQInterrupt" and "FIQInterrupt" required; claims the lines; registers
//               with "PoduleManager" (or needs a fixed slot without one); "PhysicalBus"
//               required; maps the spaces
//   Disconnect  releases the lines, unregisters the slot, unmaps the spaces; Connect may
//               follow again
//   Finalise    deletes the space devices
//
// Emulation thread only.
#pragma once

#include <cstdint>

#include "chips/InterruptLine.h"
#include "chips/IocRecords.h"
#include "framework/Component.h"
#include "framework/PhysicalBus.h"

class Podule;

// One address space of a card as the bus sees it. The bus record comes first, so the
// record the bus hands back is the device.
struct PoduleSpaceDevice {
    enum Space : uint32_t { IOC = 0, MEMC = 1, EASI = 2 };

    BusDevice record;  // name "", owner this device
    Podule* podule;
    PhysicalBusRecord* bus;  // set while mapped
    Space space;
    uint32_t first_page;
    uint32_t page_count;
};

class Podule : public Component {
public:
    // Podule type bits.
    static constexpr uint32_t HAS_EASI = 2;
    static constexpr uint32_t HAS_MEMC = 4;
    static constexpr uint32_t SLOTS = 8;
    static constexpr uint32_t IOC_SPEEDS = 4;
    static constexpr uint32_t IOC_SPEED_STRIDE = 0x80000;
    static constexpr uint32_t IOC_PAGES = 4;
    static constexpr uint32_t MEMC_PAGES = 4;
    static constexpr uint32_t EASI_PAGES = 0x1000;

    // Space bases of slot n (0-7).
    static constexpr uint32_t IocSpaceBase(uint32_t n)
    {
        return n < 4 ? 0x03240000 + n * 0x4000 : 0x03270000 + (n - 4) * 0x4000;
    }
    static constexpr uint32_t MemcSpaceBase(uint32_t n)
    {
        return n < 4 ? 0x03000000 + n * 0x4000 : 0x03030000 + (n - 4) * 0x4000;
    }
    static constexpr uint32_t EasiSpaceBase(uint32_t n) { return 0x08000000 + n * 0x01000000; }

    explicit Podule(uint32_t podule_type);
    ~Podule() override;

    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    int Finalise() override;

    // The space handlers: offset within the space, width 4, 2 or 1. Reads answer all
    // ones and hooks no pointer unless a card overrides them.
    virtual void IocWrite(uint32_t offset, uint32_t value, uint32_t width);
    virtual uint32_t IocRead(uint32_t offset, uint32_t width);
    // Host address of the space's page (page index within the space) for direct access,
    // or null; the bus may keep it until the card invalidates the page.
    virtual uint8_t* IocHook(uint32_t page, uint32_t flag);
    virtual void MemcWrite(uint32_t offset, uint32_t value, uint32_t width);
    virtual uint32_t MemcRead(uint32_t offset, uint32_t width);
    virtual uint8_t* MemcHook(uint32_t page, uint32_t flag);
    virtual void EasiWrite(uint32_t offset, uint32_t value, uint32_t width);
    virtual uint32_t EasiRead(uint32_t offset, uint32_t width);
    virtual uint8_t* EasiHook(uint32_t page, uint32_t flag);

    // The card's interrupt: shared assertion of IRQ line 13 / FIQ line 6.
    void RaiseIrq();
    void LowerIrq();
    void RaiseFiq();
    void LowerFiq();
    // Drops cached direct pointers into the page (index within the space) of every
    // mapped device of the space: flags bit 0 the bus's first notification, bit 1 its
    // second.
    void InvalidateIocPages(uint32_t page, uint32_t flags);
    void InvalidateMemcPages(uint32_t page, uint32_t flags);
    void InvalidateEasiPages(uint32_t page, uint32_t flags);
    // The slot held in the podule record (-1 before a slot is known).
    int32_t Number() const { return m_podule_record.podule_number; }

private:
    void Invalidate(PoduleSpaceDevice* device, uint32_t page, uint32_t flags);
    PoduleSpaceDevice* MakeDevice(PoduleSpaceDevice::Space space);
    void DeleteDevices();

    uint32_t m_podule_type;
    int32_t m_podule_number;
    InterruptLine m_irq_line;
    InterruptLine m_fiq_line;
    InterruptRecord* m_irq;
    InterruptRecord* m_fiq;
    PoduleSpaceDevice* m_ioc[IOC_SPEEDS];
    PoduleSpaceDevice* m_memc;
    PoduleSpaceDevice* m_easi;
    PoduleRecord m_podule_record;
    PoduleManagerRecord* m_manager;  // set while registered
};
