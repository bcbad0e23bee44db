// I2CDevice: the base of devices on the emulated I2C bus (the clock chip with its CMOS
// RAM). It reads its address byte from "address", attaches its "I2CDevice" record to
// the "I2CBus" under that address when the machine connects and detaches it when it
// disconnects. The bus calls the record, which calls the virtual operations below; the
// defaults never acknowledge, send 0 and ignore what they are sent.
#pragma once

#include <cstdint>

#include "framework/Component.h"

// Handed to the bus, never published.
struct I2CDeviceRecord {
    InterfaceRecord head;  // name "I2CDevice"
    uint8_t (*ReadByte)(I2CDeviceRecord* record);
    void (*WriteByte)(I2CDeviceRecord* record, uint8_t value);
    // The address byte as the master sent it (read/write bit included); nonzero
    // acknowledges.
    uint32_t (*Start)(I2CDeviceRecord* record, uint8_t address);
    void (*Stop)(I2CDeviceRecord* record);
};

// "I2CBus": published by the I/O controller's I2C bus. A device sits in slot
// (address byte >> 1) of 128.
struct I2CBusRecord {
    InterfaceRecord head;
    // 1 attached; 0 when the slot already holds a device.
    uint32_t (*Attach)(I2CBusRecord* record, I2CDeviceRecord* device, uint8_t address);
    // 1 when the slot held that device (it is emptied); else 0.
    uint32_t (*Detach)(I2CBusRecord* record, I2CDeviceRecord* device, uint8_t address);
};

class I2CDevice : public Component {
public:
    I2CDevice();
    ~I2CDevice() override;

    // Reads "address" (low 8 bits; default the current address, which a derived class
    // may set in its constructor).
    int Initialise() override;
    // Attaches to "I2CBus"; 0 without a bus or when the slot is taken.
    int Connect() override;
    int Disconnect() override;

    // The record operations. (Named apart from Component's Start and Stop.)
    virtual uint8_t ReadByte();
    virtual void WriteByte(uint8_t value);
    virtual uint32_t StartTransfer(uint8_t address);
    virtual void StopTransfer();

    I2CDeviceRecord* DeviceRecord() { return &m_record_i2c; }
    I2CBusRecord* Bus() const { return m_bus; }
    uint8_t Address() const { return m_address; }

protected:
    I2CDeviceRecord m_record_i2c;
    I2CBusRecord* m_bus;
    uint8_t m_address;
};
