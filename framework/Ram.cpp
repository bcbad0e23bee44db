// Word and half-word accesses ignore the low address bits below their width, as the
// memory does; so no access reaches past the page.
#include "framework/Ram.h"

#include <cstring>

#include "framework/Module.h"
#include "platform/LowArena.h"

namespace {

Ram* RamOf(BusDevice* record)
{
    return static_cast<Ram*>(record->head.owner);
}

// The record calls these directly: one call per access, no virtual dispatch.
void RamWriteWord(BusDevice* r, uint32_t page, uint32_t offset, uint32_t value)
{
    // Offset 0xFFF becomes 0xFFC, so the four bytes end exactly at the page's end. The mask also
    // drops bits above the page.
    std::memcpy(RamOf(r)->PageAddress(page) + (offset & 0xFFC), &value, 4);
}

void RamWriteHalf(BusDevice* r, uint32_t page, uint32_t offset, uint32_t value)
{
    // Narrowing first keeps the low 16 bits whatever the host's byte order: 0x12345678 stores
    // 0x5678.
    const uint16_t half = static_cast<uint16_t>(value);
    std::memcpy(RamOf(r)->PageAddress(page) + (offset & 0xFFE), &half, 2);
}

void RamWriteByte(BusDevice* r, uint32_t page, uint32_t offset, uint32_t value)
{
    RamOf(r)->PageAddress(page)[offset & 0xFFF] = static_cast<uint8_t>(value);
}

uint32_t RamReadWord(BusDevice* r, uint32_t page, uint32_t offset)
{
    uint32_t value;
    std::memcpy(&value, RamOf(r)->PageAddress(page) + (offset & 0xFFC), 4);
    return value;
}

uint16_t RamReadHalf(BusDevice* r, uint32_t page, uint32_t offset)
{
    uint16_t value;
    std::memcpy(&value, RamOf(r)->PageAddress(page) + (offset & 0xFFE), 2);
    return value;
}

uint8_t RamReadByte(BusDevice* r, uint32_t page, uint32_t offset)
{
    return RamOf(r)->PageAddress(page)[offset & 0xFFF];
}

// Serves both hook slots. With 1 MB mapped from page 0x2000, page 0x2105 lies 0x105000 into the
// range and wraps to 0x5000 in the memory.
uint8_t* RamHook(BusDevice* r, uint32_t page)
{
    return RamOf(r)->PageAddress(page);
}

} // namespace

ComponentClass& Ram::Class()
{
    static ComponentClass c(&MakeComponent<Ram>, "Ram");
    return c;
}

ComponentClassRecord* Ram::GetClass()
{
    return Class().Record();
}

Ram::Ram(uint32_t base, uint32_t size)
    : PhysicalBusDevice(base, size), m_memory(nullptr), m_size(size), m_mask(size - 1), m_fill(NO_FILL)
{
    // Replaces the thunks the base constructor installed, which would reach the same functions
    // through a virtual call.
    m_device.WriteWord = &RamWriteWord;
    m_device.WriteHalf = &RamWriteHalf;
    m_device.WriteByte = &RamWriteByte;
    m_device.ReadWord = &RamReadWord;
    m_device.ReadHalf = &RamReadHalf;
    m_device.ReadByte = &RamReadByte;
    m_device.ReadHook = &RamHook;
    m_device.WriteHook = &RamHook;
}

Ram::~Ram()
{
    platform::LowFree(m_memory);
}

int Ram::Initialise()
{
    m_size = static_cast<uint32_t>(GetInt("size", static_cast<int32_t>(m_size)));
    m_mask = m_size - 1;
    if (m_size == 0)
        return Refuse();
    // A power of two shares no bit with itself minus one: 0x3000 & 0x2FFF leaves 0x2000 and is
    // refused, 0x4000 & 0x3FFF leaves 0. PageAddress depends on this, as it wraps with the mask.
    if (m_size < 4096 || (m_size & m_mask) != 0) {
        ConsolePrintf("Ram size 0x%x is not a power of two of at least 4096 bytes\n", m_size);
        return Refuse();
    }
    // Set before the base's Initialise, which takes it as the default for "range".
    m_range = m_size;
    platform::LowFree(m_memory);
    m_memory = static_cast<uint8_t*>(platform::LowAllocate(m_size, platform::LowPool::ReadWrite));
    if (m_memory == nullptr) {
        // Whole megabytes, so a size below 1 MB prints 0. The base setting is read here because
        // the base class has not yet loaded it into m_base.
        ConsolePrintf("Failed to allocate memory for %dMb ram at 0x%x\n", static_cast<int>(m_size >> 20),
                      static_cast<uint32_t>(GetInt("base", static_cast<int32_t>(m_base))));
        return Refuse();
    }
    m_fill = static_cast<uint32_t>(GetInt("init", static_cast<int32_t>(m_fill)));
    // The size is a multiple of 4 by now, so the last word ends exactly at the end of the memory.
    if (m_fill != NO_FILL)
        for (uint32_t offset = 0; offset < m_size; offset += 4)
            std::memcpy(m_memory + offset, &m_fill, 4);
    // If this fails, the memory stays allocated until Finalise or the destructor frees it.
    return PhysicalBusDevice::Initialise();
}

int Ram::Refuse()
{
    if (!m_purpose.empty())
        ConsolePrintf("The Ram at 0x%x is %s\n", static_cast<uint32_t>(GetInt("base", static_cast<int32_t>(m_base))),
                      m_purpose.c_str());
    return 0;
}

int Ram::Finalise()
{
    platform::LowFree(m_memory);
    // Cleared so that the destructor does not free the block a second time.
    m_memory = nullptr;
    return 1;
}

// Goes through the record's handler, so a call on the object and one from the bus give the same
// result.
void Ram::WriteWord(uint32_t page, uint32_t offset, uint32_t value)
{
    RamWriteWord(&m_device, page, offset, value);
}

void Ram::WriteHalf(uint32_t page, uint32_t offset, uint32_t value)
{
    RamWriteHalf(&m_device, page, offset, value);
}

void Ram::WriteByte(uint32_t page, uint32_t offset, uint32_t value)
{
    RamWriteByte(&m_device, page, offset, value);
}

uint32_t Ram::ReadWord(uint32_t page, uint32_t offset)
{
    return RamReadWord(&m_device, page, offset);
}

uint16_t Ram::ReadHalf(uint32_t page, uint32_t offset)
{
    return RamReadHalf(&m_device, page, offset);
}

uint8_t Ram::ReadByte(uint32_t page, uint32_t offset)
{
    return RamReadByte(&m_device, page, offset);
}

uint8_t* Ram::ReadHook(uint32_t page)
{
    return PageAddress(page);
}

uint8_t* Ram::WriteHook(uint32_t page)
{
    return PageAddress(page);
}
