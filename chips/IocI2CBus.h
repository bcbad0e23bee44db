// IocI2CBus (class "IocI2CBus"): the I2C bus master wired to the IOC control register.
// The guest bit-bangs the bus: control bit 1 is SCL and bit 0 is SDA; every write of
// the register sets both lines, and a read shows bit 0 low while the bus pulls SDA low
// (an acknowledge, or a 0 bit that a device sends). It owns its I2CBus, which it lists
// as a sub-component so that the bus publishes "I2CBus" and "I2CBusMaster".
//
// Lifecycle: Initialise lists the bus, then the control client's Initialise ("IocControlMask",
// default 0x03); Connect and Disconnect are the client's; Reset releases SDA; Finalise
// takes the bus off the machine and deletes it.
#pragma once

#include <cstdint>

#include "chips/I2CBus.h"
#include "chips/IocControlClient.h"

class IocI2CBus : public IocControlClient {
public:
    static constexpr uint8_t SCL_MASK = 0x02;
    static constexpr uint8_t SDA_MASK = 0x01;

    IocI2CBus();
    ~IocI2CBus() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    int Initialise() override;
    int Finalise() override;
    int Reset() override;

    void ControlWritten(uint8_t value) override;
    uint8_t ControlRead() override;

    I2CBus* Bus() const { return m_bus; }

private:
    uint8_t m_scl_mask;
    uint8_t m_sda_mask;
    I2CBus* m_bus;
};
