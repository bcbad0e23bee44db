/*
 * Connects a bus record made of plain function pointers to a C++ object with virtual methods. The
 * constructor points the record's eight slots at thunks, which find the object through the
 * record's owner and call its virtual method of the same name; the default methods here pass the
 * access to the record below. Initialise has to succeed before Connect can map anything, since it
 * finds the bus and settles the page range. Disconnect unmaps that same range.
 */
#include "framework/PhysicalBusDevice.h"

namespace {

PhysicalBusDevice* OwnerOf(BusDevice* record)
{
    return static_cast<PhysicalBusDevice*>(record->head.owner);
}

void ThunkWriteWord(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value)
{
    OwnerOf(record)->WriteWord(page, offset, value);
}

void ThunkWriteHalf(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value)
{
    OwnerOf(record)->WriteHalf(page, offset, value);
}

void ThunkWriteByte(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value)
{
    OwnerOf(record)->WriteByte(page, offset, value);
}

uint32_t ThunkReadWord(BusDevice* record, uint32_t page, uint32_t offset)
{
    return OwnerOf(record)->ReadWord(page, offset);
}

uint16_t ThunkReadHalf(BusDevice* record, uint32_t page, uint32_t offset)
{
    return OwnerOf(record)->ReadHalf(page, offset);
}

uint8_t ThunkReadByte(BusDevice* record, uint32_t page, uint32_t offset)
{
    return OwnerOf(record)->ReadByte(page, offset);
}

uint8_t* ThunkReadHook(BusDevice* record, uint32_t page)
{
    return OwnerOf(record)->ReadHook(page);
}

uint8_t* ThunkWriteHook(BusDevice* record, uint32_t page)
{
    return OwnerOf(record)->WriteHook(page);
}

} // namespace

// Shifting drops the low 12 bits: base 0x3200000 with range 0x10000 gives first page 0x3200 and 16
// pages. A range below 0x1000 gives no pages.
PhysicalBusDevice::PhysicalBusDevice(uint32_t base, uint32_t range)
    : m_bus(nullptr), m_base(base), m_range(range), m_first_page(base >> 12), m_page_count(range >> 12)
{
    m_device = {};
    m_device.head = {sizeof m_device, "", this};
    m_device.next = nullptr;
    m_device.WriteWord = &ThunkWriteWord;
    m_device.WriteHalf = &ThunkWriteHalf;
    m_device.WriteByte = &ThunkWriteByte;
    m_device.ReadWord = &ThunkReadWord;
    m_device.ReadHalf = &ThunkReadHalf;
    m_device.ReadByte = &ThunkReadByte;
    m_device.ReadHook = &ThunkReadHook;
    m_device.WriteHook = &ThunkWriteHook;
}

PhysicalBusDevice::~PhysicalBusDevice() = default;

int PhysicalBusDevice::Initialise()
{
    m_bus = FindRecord<PhysicalBusRecord>("PhysicalBus");
    if (m_bus == nullptr)
        return 0;
    // The current values serve as defaults, so a derived class can set m_range before calling
    // this, as Ram does with its size.
    m_base = static_cast<uint32_t>(GetInt("base", static_cast<int32_t>(m_base)));
    m_range = static_cast<uint32_t>(GetInt("range", static_cast<int32_t>(m_range)));
    m_first_page = m_base >> 12;
    m_page_count = m_range >> 12;
    return 1;
}

int PhysicalBusDevice::Connect()
{
    if (m_bus == nullptr)
        return 0;
    return m_bus->MapDevice(m_bus, &m_device, m_first_page, m_page_count) != 0 ? 1 : 0;
}

int PhysicalBusDevice::Disconnect()
{
    if (m_bus != nullptr)
        m_bus->UnmapDevice(m_bus, &m_device, m_first_page, m_page_count);
    return 1;
}

// Calls the forwarder rather than the record's own slot, which would come back here through the
// thunk without end.
void PhysicalBusDevice::WriteWord(uint32_t page, uint32_t offset, uint32_t value)
{
    BusForward::WriteWord(&m_device, page, offset, value);
}

void PhysicalBusDevice::WriteHalf(uint32_t page, uint32_t offset, uint32_t value)
{
    BusForward::WriteHalf(&m_device, page, offset, value);
}

void PhysicalBusDevice::WriteByte(uint32_t page, uint32_t offset, uint32_t value)
{
    BusForward::WriteByte(&m_device, page, offset, value);
}

uint32_t PhysicalBusDevice::ReadWord(uint32_t page, uint32_t offset)
{
    return BusForward::ReadWord(&m_device, page, offset);
}

uint16_t PhysicalBusDevice::ReadHalf(uint32_t page, uint32_t offset)
{
    return BusForward::ReadHalf(&m_device, page, offset);
}

uint8_t PhysicalBusDevice::ReadByte(uint32_t page, uint32_t offset)
{
    return BusForward::ReadByte(&m_device, page, offset);
}

// A device that overrides the reads but not this hook hands out the pointer of the record below,
// and accesses through that pointer bypass its reads.
uint8_t* PhysicalBusDevice::ReadHook(uint32_t page)
{
    return BusForward::ReadHook(&m_device, page);
}

uint8_t* PhysicalBusDevice::WriteHook(uint32_t page)
{
    return BusForward::WriteHook(&m_device, page);
}
