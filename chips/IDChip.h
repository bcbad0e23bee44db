// IDChip (class "IDChip"): a one-wire silicon serial number on one bit of the IOC
// control register ("IocControlMask"; the default 0 leaves it unconnected). The guest
// bit-bangs the one-wire protocol: a reset pulse (low for more than 480 us) is answered
// by a 300 us presence pulse; eight write slots carry a command, least significant bit
// first; read ROM (0x33 or 0x0F) then gives the 64 ROM bits in read slots, and search
// ROM (0xF0) gives each bit, its complement, and takes the guest's direction bit. The
// ROM is family 0x01, serial 01 02 03 04 05 06, and the one-wire CRC-8 of those seven
// bytes. Slots are timed with a one-shot "Scheduler" event.
//
// Lifecycle: Initialise is the control client's; Connect needs "Scheduler", then adds
// the client; Reset waits for a reset pulse.
#pragma once

#include <cstdint>

#include "chips/IocControlClient.h"
#include "framework/Scheduler.h"

class IDChip : public IocControlClient {
public:
    // Ticks of the 2 MHz clock.
    static constexpr int64_t RESET_THRESHOLD = 960;  // a longer low pulse is a reset
    static constexpr uint32_t PRESENCE_PULSE = 600;
    static constexpr uint32_t READ_SLOT = 180;       // a ROM bit is driven this long
    static constexpr uint32_t WRITE_SAMPLE = 60;     // the line is sampled this late

    enum Phase : uint8_t {
        READ_ARMED = 0,
        WRITE_ARMED = 1,
        PRESENCE = 2,
        AWAITING_RESET = 3,
        READ_RUNNING = 4,
        WRITE_SAMPLING = 5,
    };
    enum RomState : uint8_t {
        AWAITING_COMMAND = 0,
        COMMAND = 1,
        READ_ROM = 2,
        SEARCH_BIT = 3,
        SEARCH_COMPLEMENT = 4,
        SEARCH_DIRECTION_SLOT = 5,
        SEARCH_DIRECTION = 6,
    };

    IDChip();
    ~IDChip() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    int Connect() override;
    int Disconnect() override;
    int Reset() override;
    int Finalise() override;

    void ControlWritten(uint8_t value) override;
    uint8_t ControlRead() override { return m_output; }

    const uint8_t* Rom() const { return m_rom; }
    uint8_t PhaseNow() const { return m_phase; }
    uint8_t State() const { return m_rom_state; }

    // The one-wire CRC-8 (x^8 + x^5 + x^4 + 1, least significant bit first).
    static uint8_t Crc8(const uint8_t* bytes, uint32_t count);

private:
    static uint32_t OnTimer(EventRecord* event, uint32_t lateness);
    void Timer();
    void StartTimer(uint32_t delay);
    void HostBit(uint32_t bit);
    uint32_t NextBit();
    uint8_t Level(uint32_t bit) const { return bit != 0 ? m_read_value : m_inverse_mask; }
    uint32_t RomBit(uint32_t index) const { return (m_rom[index >> 3] >> (index & 7)) & 1u; }
    void AwaitCommand();

    uint8_t m_rom[8];
    uint8_t m_phase;
    uint8_t m_line_level;
    uint8_t m_output;
    uint8_t m_pending;
    uint8_t m_rom_state;
    uint8_t m_command;
    uint8_t m_bit_index;
    uint8_t m_current_bit;
    uint64_t m_last_fall;
    SchedulerRecord* m_scheduler;
    EventRecord m_timer;
};
