/*
 * Routes the bus's calls on a plain record to the virtual operations of an I2CDevice. Each record
 * function recovers the object from the head's owner and forwards to it. Initialise has to run
 * before Connect, since the configured address picks the slot, and Disconnect passes the same
 * address to release it.
 */
#include "framework/I2CDevice.h"

namespace {

I2CDevice* OwnerOf(I2CDeviceRecord* record)
{
    return static_cast<I2CDevice*>(record->head.owner);
}

uint8_t OpReadByte(I2CDeviceRecord* record)
{
    return OwnerOf(record)->ReadByte();
}

void OpWriteByte(I2CDeviceRecord* record, uint8_t value)
{
    OwnerOf(record)->WriteByte(value);
}

uint32_t OpStart(I2CDeviceRecord* record, uint8_t address)
{
    return OwnerOf(record)->StartTransfer(address);
}

void OpStop(I2CDeviceRecord* record)
{
    OwnerOf(record)->StopTransfer();
}

} // namespace

I2CDevice::I2CDevice() : m_bus(nullptr), m_address(0)
{
    m_record_i2c = {};
    m_record_i2c.head = {sizeof m_record_i2c, "I2CDevice", this};
    m_record_i2c.ReadByte = &OpReadByte;
    m_record_i2c.WriteByte = &OpWriteByte;
    m_record_i2c.Start = &OpStart;
    m_record_i2c.Stop = &OpStop;
}

I2CDevice::~I2CDevice() = default;

int I2CDevice::Initialise()
{
    // The cast keeps the low 8 bits: a setting of 0x1A0 becomes 0xA0.
    m_address = static_cast<uint8_t>(GetInt("address", m_address));
    return 1;
}

int I2CDevice::Connect()
{
    if (FindPeers({Required(m_bus, "I2CBus")}) == 0)
        return 0;
    // A refused Attach leaves m_bus set, so Disconnect still calls Detach, which empties the slot
    // only if it holds this device.
    return m_bus->Attach(m_bus, &m_record_i2c, m_address) != 0 ? 1 : 0;
}

int I2CDevice::Disconnect()
{
    if (m_bus != nullptr) {
        m_bus->Detach(m_bus, &m_record_i2c, m_address);
        m_bus = nullptr;
    }
    return 1;
}

uint8_t I2CDevice::ReadByte()
{
    return 0;
}

void I2CDevice::WriteByte(uint8_t) {}

uint32_t I2CDevice::StartTransfer(uint8_t)
{
    return 0;
}

void I2CDevice::StopTransfer() {}
