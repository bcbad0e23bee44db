// IocControlClient: the base of devices on the IOC control-register lines (the I2C bus
// master, the ID chip). Its client record joins the "IocControl" list at Connect: every
// guest write of the control register reaches ControlWritten, and every guest read is
// the register ANDed with each client's ControlRead, so a client pulls its bits low by
// answering 0 in them and 1 everywhere else.
//
// Lifecycle: Initialise reads "IocControlMask" (default the constructor's mask);
// Connect needs "IocControl" (0 without it) and adds the client; Disconnect removes it.
// Subclasses extend Initialise and Connect and call these steps.
#pragma once

#include <cstdint>

#include "chips/IocRecords.h"
#include "framework/Component.h"

class IocControlClient : public Component {
public:
    explicit IocControlClient(uint8_t default_mask);
    ~IocControlClient() override;

    int Initialise() override;
    int Connect() override;
    int Disconnect() override;

    // Every byte the guest writes to the control register; the default ignores it.
    virtual void ControlWritten(uint8_t value);
    // At every guest read of the control register; the default answers the read value
    // (0xFF: no bit pulled low).
    virtual uint8_t ControlRead();

    IocControlClientRecord* ClientRecord() { return &m_client; }
    uint8_t Mask() const { return m_mask; }
    uint8_t InverseMask() const { return m_inverse_mask; }

protected:
    IocControlClientRecord m_client;
    uint8_t m_mask;
    uint8_t m_read_value;
    uint8_t m_inverse_mask;
};
