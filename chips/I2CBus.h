// I2CBus: the machine's I2C bus at the level of its two lines. Whoever masters the bus
// sets SCL and SDA through "I2CBusMaster" and samples SDA back; the bus follows START
// and STOP (SDA falling / rising while SCL is high), shifts the address and data bytes
// most significant bit first on the rising clock, answers the acknowledge clocks and
// calls the device attached at the addressed slot ("I2CBus": Attach, Detach, 128
// slots by address byte >> 1). It is the sub-component of IocI2CBus and is not a
// registered class.
//
// Lifecycle: Initialise publishes "I2CBus" and "I2CBusMaster". No reset touches the
// bus state: the next START resynchronises it.
#pragma once

#include <cstdint>

#include "framework/Component.h"
#include "framework/I2CDevice.h"

// "I2CBusMaster": the lines as the master drives and samples them.
struct I2CBusMasterRecord {
    InterfaceRecord head;
    // Line levels, nonzero = high.
    void (*SetLines)(I2CBusMasterRecord* record, uint32_t scl, uint32_t sda);
    // The SDA level the bus presents: 0 pulled low, 1 released.
    uint32_t (*ReadSda)(I2CBusMasterRecord* record);
};

class I2CBus : public Component {
public:
    enum State : int32_t {
        IDLE = 0,
        STARTED = 1,
        ADDRESS = 2,
        ADDRESS_ACK = 3,
        TRANSMIT = 4,     // the device sends
        MASTER_ACK = 5,
        RECEIVE = 6,      // the device receives
        RECEIVE_ACK = 7,
    };
    static constexpr uint32_t SLOTS = 128;

    I2CBus();
    ~I2CBus() override;

    int Initialise() override;

    uint32_t Attach(I2CDeviceRecord* device, uint8_t address);
    uint32_t Detach(I2CDeviceRecord* device, uint8_t address);
    void SetLines(uint32_t scl, uint32_t sda);
    uint32_t ReadSda() const;

    int32_t BusState() const { return m_state; }

private:
    void ClockRises(bool sda);
    void ClockFalls();

    I2CBusRecord m_bus_record;
    I2CBusMasterRecord m_master_record;
    int32_t m_state;
    int32_t m_last_sda;
    int32_t m_last_scl;
    int32_t m_ack_bit;
    uint8_t m_shift;
    int32_t m_bit_count;
    I2CDeviceRecord* m_device;
    I2CDeviceRecord* m_slots[SLOTS];
};
