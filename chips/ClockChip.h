// ClockChip (class "ClockChip"): the PCF8583 clock/calendar chip on the I2C bus at
// address byte 0xA0 ("address"). Its 256 registers live in "CmosRam": 0 control (bit
// 3 masks year and weekday), 1 hundredths, 2-6 seconds to month in BCD, 7 the timer
// byte, 8 on RAM. A write transfer's first byte sets the register pointer and further
// bytes go to consecutive registers; a read transfer continues from the pointer. The
// time registers show the host's UTC time whenever they are read: the first read of
// registers 2-7 in a read transfer, and after any write to registers 0-7, refills them.
//
// Lifecycle: Initialise presets the address 0xA0 and reads "address"; Connect needs
// "CmosRam" and attaches to "I2CBus".
#pragma once

#include <cstdint>

#include "chips/CmosRam.h"
#include "chips/HostCalendar.h"
#include "framework/I2CDevice.h"

class ClockChip : public I2CDevice {
public:
    static constexpr uint8_t DEFAULT_ADDRESS = 0xA0;
    enum Mode : uint8_t { IDLE = 0, READING = 2, WRITING = 3, AWAITING_POINTER = 0xA0 };

    // calendar: null for the host's clock; not owned.
    explicit ClockChip(HostCalendar* calendar = nullptr);
    ~ClockChip() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    int Initialise() override;
    int Connect() override;
    int Disconnect() override;

    uint8_t ReadByte() override;
    void WriteByte(uint8_t value) override;
    uint32_t StartTransfer(uint8_t address) override;
    void StopTransfer() override;

    uint8_t Pointer() const { return m_pointer; }

private:
    void RefreshTime();

    HostCalendar& m_calendar;
    uint8_t m_pointer;
    uint8_t m_mode;
    int32_t m_refresh;
    CmosRamRecord* m_cmos;
};
