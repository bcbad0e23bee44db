// The I2C bus as its two wires. Data changes while SCL is low; a change of SDA while
// SCL is high is a START (falling) or a STOP (rising). Every byte is eight clocks, most
// significant bit first, and a ninth clock in which the receiver pulls SDA low to
// acknowledge. The device's byte for a read is fetched at the first rising clock of
// the byte and driven bit by bit while SCL is high.
//
// Checks and limits: a ninth rising clock inside a byte (a master that
// skipped a falling edge) shifts nothing instead of shifting by a negative count.
#include "chips/I2CBus.h"

namespace {

I2CBus* OwnerOf(void* record)
{
    return static_cast<I2CBus*>(static_cast<InterfaceRecord*>(record)->owner);
}

uint32_t OpAttach(I2CBusRecord* r, I2CDeviceRecord* device, uint8_t address)
{
    return OwnerOf(r)->Attach(device, address);
}

uint32_t OpDetach(I2CBusRecord* r, I2CDeviceRecord* device, uint8_t address)
{
    return OwnerOf(r)->Detach(device, address);
}

void OpSetLines(I2CBusMasterRecord* r, uint32_t scl, uint32_t sda)
{
    OwnerOf(r)->SetLines(scl, sda);
}

uint32_t OpReadSda(I2CBusMasterRecord* r)
{
    return OwnerOf(r)->ReadSda();
}

} // namespace

I2CBus::I2CBus()
    : m_state(IDLE), m_last_sda(1), m_last_scl(1), m_ack_bit(1), m_shift(0), m_bit_count(0), m_device(nullptr),
      m_slots{}
{
    m_bus_record = {{sizeof m_bus_record, "I2CBus", this}, &OpAttach, &OpDetach};
    m_master_record = {{sizeof m_master_record, "I2CBusMaster", this}, &OpSetLines, &OpReadSda};
}

I2CBus::~I2CBus() = default;

int I2CBus::Initialise()
{
    PublishInterface(&m_bus_record);
    PublishInterface(&m_master_record);
    return 1;
}

uint32_t I2CBus::Attach(I2CDeviceRecord* device, uint8_t address)
{
    I2CDeviceRecord*& slot = m_slots[address >> 1];
    if (slot != nullptr)
        return 0;
    slot = device;
    return 1;
}

uint32_t I2CBus::Detach(I2CDeviceRecord* device, uint8_t address)
{
    I2CDeviceRecord*& slot = m_slots[address >> 1];
    if (slot != device || device == nullptr)
        return 0;
    slot = nullptr;
    if (m_device == device)
        m_device = nullptr;  // never call a device that has left
    return 1;
}

void I2CBus::SetLines(uint32_t scl_level, uint32_t sda_level)
{
    const int32_t scl = scl_level != 0 ? 1 : 0;
    const int32_t sda = sda_level != 0 ? 1 : 0;
    if (m_last_scl != 0 && scl != 0) {
        if (sda < m_last_sda) {
            m_state = STARTED;  // a repeated START too
        } else if (sda > m_last_sda) {
            if (m_device != nullptr)
                m_device->Stop(m_device);
            m_state = IDLE;
        }
    } else if (m_last_scl == 0 && scl != 0) {
        ClockRises(sda != 0);
    } else if (m_last_scl != 0 && scl == 0) {
        ClockFalls();
    }
    m_last_scl = scl;
    m_last_sda = sda;
}

void I2CBus::ClockRises(bool sda)
{
    switch (m_state) {
    case ADDRESS:
    case RECEIVE:
        if (m_bit_count > 0) {
            --m_bit_count;
            m_shift = static_cast<uint8_t>(m_shift | (sda ? 1u : 0u) << m_bit_count);
        }
        break;
    case TRANSMIT:
        if (m_bit_count == 8 && m_device != nullptr)
            m_shift = m_device->ReadByte(m_device);
        if (m_bit_count > 0)
            --m_bit_count;
        break;
    case MASTER_ACK:
        m_ack_bit = sda ? 1 : 0;
        break;
    default:
        break;
    }
}

void I2CBus::ClockFalls()
{
    switch (m_state) {
    case STARTED:
        m_shift = 0;
        m_bit_count = 8;
        m_state = ADDRESS;
        break;
    case ADDRESS:
        if (m_bit_count == 0) {
            m_device = m_slots[m_shift >> 1];
            const uint32_t ack = m_device != nullptr ? m_device->Start(m_device, m_shift) : 0;
            m_state = ack != 0 ? ADDRESS_ACK : IDLE;
        }
        break;
    case ADDRESS_ACK:
        m_state = (m_shift & 1) != 0 ? TRANSMIT : RECEIVE;
        m_shift = 0;
        m_bit_count = 8;
        break;
    case TRANSMIT:
        if (m_bit_count == 0)
            m_state = MASTER_ACK;
        break;
    case MASTER_ACK:
        if (m_ack_bit == 0) {
            m_bit_count = 8;
            m_state = TRANSMIT;
        } else {
            m_state = IDLE;
        }
        break;
    case RECEIVE:
        if (m_bit_count == 0) {
            if (m_device != nullptr) {
                m_device->WriteByte(m_device, m_shift);
                m_state = RECEIVE_ACK;
            } else {
                m_state = IDLE;
            }
        }
        break;
    case RECEIVE_ACK:
        m_shift = 0;
        m_bit_count = 8;
        m_state = RECEIVE;
        break;
    default:
        break;
    }
}

uint32_t I2CBus::ReadSda() const
{
    if (m_last_scl == 0)
        return 1;
    switch (m_state) {
    case ADDRESS_ACK:
    case RECEIVE_ACK:
        return 0;
    case TRANSMIT:
        return m_bit_count < 8 ? (m_shift >> m_bit_count) & 1u : 1u;
    default:
        return 1;
    }
}
