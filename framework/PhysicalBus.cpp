// The physical bus. An access is one table index and one indirect call through the head
// record of the page (a hooked access adds the hook call); mapping happens while devices
// connect, or now and then from a device handler, never per access.
#include "framework/PhysicalBus.h"

#include <new>

#include "framework/Module.h"

namespace {

// ---- "PhysicalBus" ----

PhysicalBus* BusOf(PhysicalBusRecord* record)
{
    // The constructor stores the PhysicalBus pointer itself as the owner, so this cast gets the
    // same pointer back.
    return static_cast<PhysicalBus*>(record->head.owner);
}

uint32_t OpMapDevice(PhysicalBusRecord* record, BusDevice* device, uint32_t first, uint32_t count)
{
    return BusOf(record)->MapDevice(device, first, count);
}

uint32_t OpUnmapDevice(PhysicalBusRecord* record, BusDevice* device, uint32_t first, uint32_t count)
{
    return BusOf(record)->UnmapDevice(device, first, count);
}

void OpNotifyListenerA(PhysicalBusRecord* record, uint32_t page)
{
    BusOf(record)->NotifyListenerA(page);
}

void OpNotifyListenerB(PhysicalBusRecord* record, uint32_t page)
{
    BusOf(record)->NotifyListenerB(page);
}

uint32_t OpMapDeviceList(PhysicalBusRecord* record, BusDevice** devices, uint32_t count, uint32_t first,
                         uint32_t priority)
{
    return BusOf(record)->MapDeviceList(devices, count, first, priority);
}

uint32_t OpUnmapDeviceList(PhysicalBusRecord* record, BusDevice** devices, uint32_t count, uint32_t first)
{
    return BusOf(record)->UnmapDeviceList(devices, count, first);
}

// ---- "PhysicalBusMaster" ----

inline BusDevice* HeadOf(PhysicalBusMasterRecord* record, uint32_t page)
{
    return static_cast<PhysicalBus*>(record->head.owner)->Head(page);
}

// The hooked accesses fetch the head once and use it for both calls, so the hook answer comes from
// the record that handled the access, even if its handler changes the page's mapping. The data
// handler runs first, so the hook is asked after the access has taken effect. The result is null
// when each record in the chain only forwards.
uint8_t* OpWriteWord(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset, uint32_t value)
{
    BusDevice* h = HeadOf(record, page);
    h->WriteWord(h, page, offset, value);
    return h->WriteHook(h, page);
}

uint8_t* OpWriteHalf(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset, uint32_t value)
{
    BusDevice* h = HeadOf(record, page);
    h->WriteHalf(h, page, offset, value);
    return h->WriteHook(h, page);
}

uint8_t* OpWriteByte(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset, uint32_t value)
{
    BusDevice* h = HeadOf(record, page);
    h->WriteByte(h, page, offset, value);
    return h->WriteHook(h, page);
}

// The hook's answer takes up the return value, so the data goes out through the pointer.
uint8_t* OpReadWord(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset, uint32_t* out)
{
    BusDevice* h = HeadOf(record, page);
    *out = h->ReadWord(h, page, offset);
    return h->ReadHook(h, page);
}

uint8_t* OpReadHalf(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset, uint16_t* out)
{
    BusDevice* h = HeadOf(record, page);
    *out = h->ReadHalf(h, page, offset);
    return h->ReadHook(h, page);
}

uint8_t* OpReadByte(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset, uint8_t* out)
{
    BusDevice* h = HeadOf(record, page);
    *out = h->ReadByte(h, page, offset);
    return h->ReadHook(h, page);
}

// Asks for the hook without an access, so no data handler runs.
uint8_t* OpReadHook(PhysicalBusMasterRecord* record, uint32_t page)
{
    BusDevice* h = HeadOf(record, page);
    return h->ReadHook(h, page);
}

uint8_t* OpWriteHook(PhysicalBusMasterRecord* record, uint32_t page)
{
    BusDevice* h = HeadOf(record, page);
    return h->WriteHook(h, page);
}

// The raw accesses run the data handler alone and never ask for a hook, which leaves the return
// value free for the data on reads.
void OpRawWriteWord(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset, uint32_t value)
{
    BusDevice* h = HeadOf(record, page);
    h->WriteWord(h, page, offset, value);
}

void OpRawWriteHalf(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset, uint32_t value)
{
    BusDevice* h = HeadOf(record, page);
    h->WriteHalf(h, page, offset, value);
}

void OpRawWriteByte(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset, uint32_t value)
{
    BusDevice* h = HeadOf(record, page);
    h->WriteByte(h, page, offset, value);
}

uint32_t OpRawReadWord(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset)
{
    BusDevice* h = HeadOf(record, page);
    return h->ReadWord(h, page, offset);
}

uint16_t OpRawReadHalf(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset)
{
    BusDevice* h = HeadOf(record, page);
    return h->ReadHalf(h, page, offset);
}

uint8_t OpRawReadByte(PhysicalBusMasterRecord* record, uint32_t page, uint32_t offset)
{
    BusDevice* h = HeadOf(record, page);
    return h->ReadByte(h, page, offset);
}

void OpSetListener(PhysicalBusMasterRecord* record, BusListenerRecord* listener)
{
    static_cast<PhysicalBus*>(record->head.owner)->SetListener(listener);
}

void OpClearListener(PhysicalBusMasterRecord* record, BusListenerRecord* listener)
{
    static_cast<PhysicalBus*>(record->head.owner)->ClearListener(listener);
}

uint32_t OpGetWidth(PhysicalBusMasterRecord* record)
{
    return static_cast<PhysicalBus*>(record->head.owner)->Width();
}

} // namespace

namespace BusForward {

// The next record is passed as the handler's own record argument, so each handler sees the record
// it was called through, while page and offset stay unchanged. A write that gets past the last
// record is dropped.
void WriteWord(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value)
{
    if (BusDevice* next = record->next)
        next->WriteWord(next, page, offset, value);
}

void WriteHalf(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value)
{
    if (BusDevice* next = record->next)
        next->WriteHalf(next, page, offset, value);
}

void WriteByte(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value)
{
    if (BusDevice* next = record->next)
        next->WriteByte(next, page, offset, value);
}

// A read that gets past the last record yields all ones in its own width: 0xFFFFFFFF, 0xFFFF or
// 0xFF.
uint32_t ReadWord(BusDevice* record, uint32_t page, uint32_t offset)
{
    BusDevice* next = record->next;
    return next != nullptr ? next->ReadWord(next, page, offset) : 0xFFFFFFFFu;
}

uint16_t ReadHalf(BusDevice* record, uint32_t page, uint32_t offset)
{
    BusDevice* next = record->next;
    return next != nullptr ? next->ReadHalf(next, page, offset) : 0xFFFF;
}

uint8_t ReadByte(BusDevice* record, uint32_t page, uint32_t offset)
{
    BusDevice* next = record->next;
    return next != nullptr ? next->ReadByte(next, page, offset) : 0xFF;
}

uint8_t* ReadHook(BusDevice* record, uint32_t page)
{
    BusDevice* next = record->next;
    return next != nullptr ? next->ReadHook(next, page) : nullptr;
}

uint8_t* WriteHook(BusDevice* record, uint32_t page)
{
    BusDevice* next = record->next;
    return next != nullptr ? next->WriteHook(next, page) : nullptr;
}

} // namespace BusForward

// Handlers are called without a null test, both by the master operations and by the forwarding
// functions, so a record needs this before an access reaches it. Handlers already set are kept: a
// device that sets only ReadWord answers word reads itself, and a byte read goes on to the record
// below it.
void FillForwardingHandlers(BusDevice* device)
{
    if (device->WriteWord == nullptr)
        device->WriteWord = &BusForward::WriteWord;
    if (device->WriteHalf == nullptr)
        device->WriteHalf = &BusForward::WriteHalf;
    if (device->WriteByte == nullptr)
        device->WriteByte = &BusForward::WriteByte;
    if (device->ReadWord == nullptr)
        device->ReadWord = &BusForward::ReadWord;
    if (device->ReadHalf == nullptr)
        device->ReadHalf = &BusForward::ReadHalf;
    if (device->ReadByte == nullptr)
        device->ReadByte = &BusForward::ReadByte;
    if (device->ReadHook == nullptr)
        device->ReadHook = &BusForward::ReadHook;
    if (device->WriteHook == nullptr)
        device->WriteHook = &BusForward::WriteHook;
}

ComponentClass& PhysicalBus::Class()
{
    // Built on the first call, so a caller that runs during static construction still gets a
    // finished object.
    static ComponentClass c(&MakeComponent<PhysicalBus>, "PhysicalBus");
    return c;
}

ComponentClassRecord* PhysicalBus::GetClass()
{
    return Class().Record();
}

// The records are members whose owner fields point at this object, so they are valid only while it
// exists and stays at the same address.
PhysicalBus::PhysicalBus() : m_listener(nullptr), m_width(0), m_page_count(0)
{
    m_bus_record = {};
    m_bus_record.head = {sizeof m_bus_record, "PhysicalBus", this};
    m_bus_record.MapDevice = &OpMapDevice;
    m_bus_record.UnmapDevice = &OpUnmapDevice;
    m_bus_record.NotifyListenerA = &OpNotifyListenerA;
    m_bus_record.NotifyListenerB = &OpNotifyListenerB;
    m_bus_record.MapDeviceList = &OpMapDeviceList;
    m_bus_record.UnmapDeviceList = &OpUnmapDeviceList;

    // The bus's own record ends the chain of every page. It only forwards and has no next record,
    // so on a page without devices a word read gives 0xFFFFFFFF, a write is lost and the hooks are
    // null.
    m_own = {};
    // In a device record head.size holds the priority within the chain, not a byte size as in the
    // two published records.
    m_own.head = {OWN_PRIORITY, "", this};
    m_own.next = nullptr;
    FillForwardingHandlers(&m_own);

    m_master_record = {};
    m_master_record.head = {sizeof m_master_record, "PhysicalBusMaster", this};
    m_master_record.WriteWord = &OpWriteWord;
    m_master_record.WriteHalf = &OpWriteHalf;
    m_master_record.WriteByte = &OpWriteByte;
    m_master_record.ReadWord = &OpReadWord;
    m_master_record.ReadHalf = &OpReadHalf;
    m_master_record.ReadByte = &OpReadByte;
    m_master_record.ReadHook = &OpReadHook;
    m_master_record.WriteHook = &OpWriteHook;
    m_master_record.RawWriteWord = &OpRawWriteWord;
    m_master_record.RawWriteHalf = &OpRawWriteHalf;
    m_master_record.RawWriteByte = &OpRawWriteByte;
    m_master_record.RawReadWord = &OpRawReadWord;
    m_master_record.RawReadHalf = &OpRawReadHalf;
    m_master_record.RawReadByte = &OpRawReadByte;
    m_master_record.SetListener = &OpSetListener;
    m_master_record.ClearListener = &OpClearListener;
    m_master_record.GetWidth = &OpGetWidth;
}

PhysicalBus::~PhysicalBus() = default;

int PhysicalBus::Initialise()
{
    // The value from "buswidth" is the fallback for "width", so "width" wins when both are set.
    // The fallback for "buswidth" is the width of the previous Initialise, which Finalise keeps,
    // or 0 on the first run, which the range check refuses.
    int32_t width = GetInt("buswidth", static_cast<int32_t>(m_width));
    width = GetInt("width", width);
    if (width < 12 || width > 32) {
        ConsolePrintf("PhysicalBus: bus width %d is not between 12 and 32\n", width);
        return 0;
    }
    // Pages are 4096 bytes, hence the 12 bits taken off. The range check keeps the shift between 0
    // and 20: width 12 gives 1 page, width 29 gives 131072 and width 32 gives 1048576.
    const uint32_t pages = uint32_t{1} << (width - 12);
    BusDevice** table = new (std::nothrow) BusDevice*[pages];
    if (table == nullptr) {
        ConsolePrintf("PhysicalBus: no memory for %u pages\n", pages);
        return 0;
    }
    // Each entry starts at the bus's own record, so every page has a head to call.
    for (uint32_t i = 0; i < pages; ++i)
        table[i] = &m_own;
    // Members change only after the width and the memory are settled, so a refusal above leaves
    // them as they were.
    m_width = static_cast<uint32_t>(width);
    m_table.reset(table);
    m_page_count = pages;
    m_own.next = nullptr;
    m_mapped.clear();

    // Published last, so a bus that refuses to initialise has published nothing in this call.
    PublishInterface(&m_bus_record);
    PublishInterface(&m_master_record);
    return 1;
}

int PhysicalBus::Finalise()
{
    // With a count of 0 InTable refuses every range and the unmap operations touch no page. The
    // table holds only pointers, so the device records themselves are not freed.
    m_page_count = 0;
    m_table.reset();
    m_mapped.clear();
    return 1;
}

bool PhysicalBus::InTable(uint32_t first_page, uint32_t page_count) const
{
    // Subtracting avoids the overflow of first_page + page_count. With 0x100 pages and first_page
    // 0xF0, a count of 0x10 fits and 0x11 does not; a count of 0xFFFFFFFF is refused too, though
    // the sum would wrap to 0xEF. The first test keeps the subtraction from going below zero.
    return first_page < m_page_count && page_count <= m_page_count - first_page;
}

bool PhysicalBus::IsMapped(BusDevice* device) const
{
    return device == &m_own || m_mapped.count(device) != 0;
}

bool PhysicalBus::IsShared(BusDevice* device) const
{
    // The own record is not counted in m_mapped, yet it lies on every page.
    if (device == &m_own)
        return true;
    auto it = m_mapped.find(device);
    return it != m_mapped.end() && it->second > 1;
}

void PhysicalBus::NoteMapped(BusDevice* device, uint32_t pages)
{
    // A count of 0 must not create an entry, because IsMapped goes by the presence of the key
    // alone.
    if (pages != 0)
        m_mapped[device] += pages;
}

void PhysicalBus::NoteUnmapped(BusDevice* device, uint32_t pages)
{
    auto it = m_mapped.find(device);
    if (it == m_mapped.end())
        return;
    // The entry goes when its last page does, so a stored count is never 0 and never wraps.
    if (it->second > pages)
        it->second -= pages;
    else
        m_mapped.erase(it);
}

void PhysicalBus::ReportMapFailure(uint32_t first_page, uint32_t page_count)
{
    ConsolePrintf("Failed to map device at 0x%x, range 0x%x\n", first_page, page_count);
}

uint32_t PhysicalBus::MapDevice(BusDevice* device, uint32_t first_page, uint32_t page_count)
{
    // An already mapped record is left alone, since a new next pointer would change the chain on
    // its pages. Otherwise the table stays as it is and the record is not counted as mapped, so it
    // can still be mapped later.
    if (page_count == 0) {
        // Nothing to place; the record is prepared as for a mapping.
        if (IsMapped(device))
            return 1;
        device->next = Head(first_page);
        device->head.size = DEVICE_PRIORITY;
        FillForwardingHandlers(device);
        return 1;
    }
    // A record has a single next pointer, so it cannot be placed a second time while it is mapped.
    if (!InTable(first_page, page_count) || IsMapped(device)) {
        ReportMapFailure(first_page, page_count);
        return 0;
    }
    // For the same reason all pages of the range must have the same head, which becomes the one
    // record below the device. The whole range is checked before the table is written, so a
    // refusal changes nothing.
    BusDevice* const below = m_table[first_page];
    for (uint32_t page = first_page + 1; page < first_page + page_count; ++page) {
        if (m_table[page] != below) {
            ReportMapFailure(first_page, page_count);
            return 0;
        }
    }
    for (uint32_t page = first_page; page < first_page + page_count; ++page)
        m_table[page] = device;
    device->next = below;
    device->head.size = DEVICE_PRIORITY;
    FillForwardingHandlers(device);
    NoteMapped(device, page_count);
    return 1;
}

uint32_t PhysicalBus::UnmapDevice(BusDevice* device, uint32_t first_page, uint32_t page_count)
{
    for (uint32_t i = 0; i < page_count; ++i) {
        const uint32_t page = first_page + i;
        // The first test catches a page number that wrapped past 32 bits. The device's next
        // pointer is left set, because Unlink needs it again for each further page and any pages
        // still mapped go on using it.
        if (page < first_page || page >= m_page_count)
            break;
        Unlink(device, page, true);
    }
    return 1;
}

// Places devices[i] on page first_page + i, one page each, all or none.
uint32_t PhysicalBus::MapDeviceList(BusDevice** devices, uint32_t count, uint32_t first_page, uint32_t priority)
{
    if (count == 0)
        return 1;
    if (!InTable(first_page, count)) {
        ReportMapFailure(first_page, count);
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        BusDevice* device = devices[i];
        if (IsMapped(device)) {
            // Takes back the i records already placed. A device listed twice ends here as well:
            // for {A, B, A} the third entry finds A mapped, so A and B are unlinked and the call
            // returns 0.
            UnmapDeviceList(devices, i, first_page);
            ReportMapFailure(first_page, count);
            return 0;
        }
        // Higher priorities sit nearer the head; a new record goes in front of records
        // of its own priority. It never goes behind a record that other pages share
        // (the bus's own record, a device mapped over several pages): that record has
        // one next word for all its pages.
        BusDevice** link = &m_table[first_page + i];
        // The strict comparison puts the newcomer before its equals: adding priority 20 to
        // unshared records of 30 and 20 gives 30, new 20, old 20.
        while (*link != nullptr && !IsShared(*link) && (*link)->head.size > priority)
            link = &(*link)->next;
        // Must come before the link is overwritten, as the link holds the only reference to the
        // rest of the chain.
        device->next = *link;
        device->head.size = priority;
        FillForwardingHandlers(device);
        *link = device;
        NoteMapped(device, 1);
    }
    return 1;
}

uint32_t PhysicalBus::UnmapDeviceList(BusDevice** devices, uint32_t count, uint32_t first_page)
{
    for (uint32_t i = 0; i < count; ++i) {
        BusDevice* device = devices[i];
        const uint32_t page = first_page + i;
        if (page >= first_page && page < m_page_count)
            Unlink(device, page, false);
        // Cleared even when the page lies outside the table; each record has just one page here,
        // so no later step needs the pointer.
        device->next = nullptr;
    }
    return 1;
}

void PhysicalBus::Unlink(BusDevice* device, uint32_t page, bool stop_at_own)
{
    BusDevice* above = nullptr;
    // Walking by the address of each link lets the head in the table and a next pointer further
    // down be replaced in the same way. A device that is not in the chain changes nothing.
    for (BusDevice** link = &m_table[page]; *link != nullptr; above = *link, link = &(*link)->next) {
        if (stop_at_own && *link == &m_own)
            return;
        if (*link == device) {
            *link = device->next;
            // Below a record that other pages share, it has left all of that record's
            // pages at once.
            auto shared = above != nullptr ? m_mapped.find(above) : m_mapped.end();
            // Example: D is mapped on pages 4 to 7 and E over it on 4 and 5. Unmapping D at page 4
            // rewrites E's next pointer, which removes D from page 5 too, so 2 is taken off its
            // count of 4. Page 5 then finds nothing, and pages 6 and 7 take off 1 each.
            NoteUnmapped(device, shared != m_mapped.end() ? shared->second : 1);
            return;
        }
    }
}

void PhysicalBus::NotifyListenerA(uint32_t page)
{
    if (m_listener != nullptr)
        m_listener->NotifyA(m_listener, page);
}

void PhysicalBus::NotifyListenerB(uint32_t page)
{
    if (m_listener != nullptr)
        m_listener->NotifyB(m_listener, page);
}

void PhysicalBus::ClearListener(BusListenerRecord* listener)
{
    // A listener that has since been replaced does not remove its successor.
    if (m_listener == listener)
        m_listener = nullptr;
}
