// PhysicalBus: the machine's physical address space in 4 KB pages. Every page heads a
// chain of BusDevice records; an access goes to the head, whose handlers answer it or
// pass it down the chain. Devices map their records through the "PhysicalBus" record;
// bus masters (the software TLB, DMA, the renderer) read and write through the
// "PhysicalBusMaster" record and ask the hooks for direct host pointers to pages.
//
// Every operation takes a page number (address >> 12) and an offset within the page
// (address & 0xFFF) separately. A page beyond the table answers as empty space: all
// ones, ignored writes, no pointer. Everything runs on the emulation thread, without
// locks. Each bus has its own page table.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "framework/Component.h"

// A device's handlers for the pages it answers. The device owns the record and keeps it
// alive while it is mapped; the bus fills in the priority word, next and every null
// handler slot (with a handler that forwards to next) when it maps the record.
struct BusDevice {
    InterfaceRecord head;  // size becomes the priority when mapped; name ""; owner the device
    BusDevice* next;       // the record below this one on the page, or null
    void (*WriteWord)(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value);
    void (*WriteHalf)(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value);
    void (*WriteByte)(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value);
    uint32_t (*ReadWord)(BusDevice* record, uint32_t page, uint32_t offset);
    uint16_t (*ReadHalf)(BusDevice* record, uint32_t page, uint32_t offset);
    uint8_t (*ReadByte)(BusDevice* record, uint32_t page, uint32_t offset);
    // Host address of byte 0 of the page for direct access, or null.
    uint8_t* (*ReadHook)(BusDevice* record, uint32_t page);
    uint8_t* (*WriteHook)(BusDevice* record, uint32_t page);
};

// The bus's one listener (the software TLB). The bus calls NotifyA or NotifyB with the
// physical page whose cached direct access must be dropped.
struct BusListenerRecord {
    InterfaceRecord head;  // name ""
    void (*NotifyA)(BusListenerRecord* record, uint32_t page);
    void (*NotifyB)(BusListenerRecord* record, uint32_t page);
    void* spare;  // not used by the bus
};

// "PhysicalBus": what devices use.
struct PhysicalBusRecord {
    InterfaceRecord head;
    // 1 mapped; 0 refused (the pages do not share one head, lie outside the table, or the
    // record is already mapped), with a console message.
    uint32_t (*MapDevice)(PhysicalBusRecord* record, BusDevice* device, uint32_t first_page, uint32_t page_count);
    // Unlinks the record from each page of the range (searching each chain down to the
    // bus's own record); always 1.
    uint32_t (*UnmapDevice)(PhysicalBusRecord* record, BusDevice* device, uint32_t first_page, uint32_t page_count);
    // Pass the page to the listener's NotifyA / NotifyB; dropped without a listener.
    void (*NotifyListenerA)(PhysicalBusRecord* record, uint32_t page);
    void (*NotifyListenerB)(PhysicalBusRecord* record, uint32_t page);
    // One record per page from first_page on, placed in each chain by priority: in front
    // of the first record whose priority word is at or below `priority`, but never behind
    // a record that other pages share (the bus's own record, a device mapped over several
    // pages), whose one next word serves all of them. 0 when a page lies outside the table
    // or a record is already mapped (nothing stays mapped then).
    uint32_t (*MapDeviceList)(PhysicalBusRecord* record, BusDevice** devices, uint32_t count, uint32_t first_page,
                              uint32_t priority);
    // Unlinks each record from its page and clears its next; always 1.
    uint32_t (*UnmapDeviceList)(PhysicalBusRecord* record, BusDevice** devices, uint32_t count,
                                uint32_t first_page);
};

// "PhysicalBusMaster": what bus masters use. Hooked accesses perform the access and then
// return the page's hook answer; raw accesses only perform it.
struct PhysicalBusMasterRecord {
    InterfaceRecord head;
    uint8_t* (*WriteWord)(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset, uint32_t value);
    uint8_t* (*WriteHalf)(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset, uint32_t value);
    uint8_t* (*WriteByte)(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset, uint32_t value);
    uint8_t* (*ReadWord)(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset, uint32_t* out);
    uint8_t* (*ReadHalf)(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset, uint16_t* out);
    uint8_t* (*ReadByte)(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset, uint8_t* out);
    // A pointer from a hook (or a hooked access) may be kept until the listener is told
    // about the page.
    uint8_t* (*ReadHook)(PhysicalBusMasterRecord* record, uint32_t page);
    uint8_t* (*WriteHook)(PhysicalBusMasterRecord* record, uint32_t page);
    void (*RawWriteWord)(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset, uint32_t value);
    void (*RawWriteHalf)(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset, uint32_t value);
    void (*RawWriteByte)(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset, uint32_t value);
    uint32_t (*RawReadWord)(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset);
    uint16_t (*RawReadHalf)(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset);
    uint8_t (*RawReadByte)(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset);
    // One listener: SetListener replaces it; ClearListener forgets it only when it is that one.
    void (*SetListener)(PhysicalBusMasterRecord* record, BusListenerRecord* listener);
    void (*ClearListener)(PhysicalBusMasterRecord* record, BusListenerRecord* listener);
    uint32_t (*GetWidth)(PhysicalBusMasterRecord* record);
};

// The handlers that pass an access on to the record's next, with the same page, offset
// and value; with no next, writes do nothing, reads give all ones and hooks null.
namespace BusForward {
void WriteWord(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value);
void WriteHalf(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value);
void WriteByte(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value);
uint32_t ReadWord(BusDevice* record, uint32_t page, uint32_t offset);
uint16_t ReadHalf(BusDevice* record, uint32_t page, uint32_t offset);
uint8_t ReadByte(BusDevice* record, uint32_t page, uint32_t offset);
uint8_t* ReadHook(BusDevice* record, uint32_t page);
uint8_t* WriteHook(BusDevice* record, uint32_t page);
} // namespace BusForward

// Fills every null handler slot of the record with the BusForward handler of that slot.
void FillForwardingHandlers(BusDevice* device);

class PhysicalBus : public Component {
public:
    // The priority word of the bus's own record: list records below it lie behind it.
    static constexpr uint32_t OWN_PRIORITY = 36;
    // The priority word of a record mapped with MapDevice.
    static constexpr uint32_t DEVICE_PRIORITY = 16;

    PhysicalBus();
    ~PhysicalBus() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    // Publishes both records, reads "buswidth" and "width" and builds the page table.
    int Initialise() override;
    int Finalise() override;

    PhysicalBusMasterRecord* MasterRecord() { return &m_master_record; }
    BusDevice* OwnRecord() { return &m_own; }
    uint32_t Width() const { return m_width; }
    // Pages in the table; 0 before Initialise.
    uint32_t PageCount() const { return m_page_count; }
    // The head of the page's chain; a page outside the table answers as empty space.
    BusDevice* Head(uint32_t page) { return page < m_page_count ? m_table[page] : &m_own; }

    uint32_t MapDevice(BusDevice* device, uint32_t first_page, uint32_t page_count);
    uint32_t UnmapDevice(BusDevice* device, uint32_t first_page, uint32_t page_count);
    uint32_t MapDeviceList(BusDevice** devices, uint32_t count, uint32_t first_page, uint32_t priority);
    uint32_t UnmapDeviceList(BusDevice** devices, uint32_t count, uint32_t first_page);
    void NotifyListenerA(uint32_t page);
    void NotifyListenerB(uint32_t page);
    void SetListener(BusListenerRecord* listener) { m_listener = listener; }
    void ClearListener(BusListenerRecord* listener);

private:
    bool InTable(uint32_t first_page, uint32_t page_count) const;
    bool IsMapped(BusDevice* device) const;
    bool IsShared(BusDevice* device) const;
    void NoteMapped(BusDevice* device, uint32_t pages);
    void NoteUnmapped(BusDevice* device, uint32_t pages);
    // Takes the record out of the page's chain (searching down to the bus's own record
    // when stop_at_own, else to the end).
    void Unlink(BusDevice* device, uint32_t page, bool stop_at_own);
    void ReportMapFailure(uint32_t first_page, uint32_t page_count);

    PhysicalBusRecord m_bus_record;
    BusDevice m_own;
    PhysicalBusMasterRecord m_master_record;
    BusListenerRecord* m_listener;
    uint32_t m_width;

    std::unique_ptr<BusDevice*[]> m_table;
    uint32_t m_page_count;
    // How many page chains each mapped record is linked into, so that a record still
    // mapped somewhere is never mapped again (it has one next word).
    std::unordered_map<BusDevice*, uint32_t> m_mapped;
};
