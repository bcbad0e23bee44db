// Vidc20: the Risc PC video and sound controller ("Vidc20").
//
// The guest writes 32-bit words into the VIDC window: bits 28-31 name the register group;
// the timing and sound groups take a sub-register number in bits 24-27 and a 13-bit
// value in bits 0-12. A palette with an auto-incrementing address, 24-bit border and
// cursor colours, the horizontal and vertical timing, the sound frequency and control,
// the frequency synthesiser (pixel rate = VIDC clock x V / R / divider) and the control
// register (clock source, divider, depth). Write-only: reads and narrower writes pass
// down the bus.
//
// Settings: "hclk" (host clock in MHz, default 24) and "SoundClock" (the external sound
// clock in Hz, default 44100), besides the VIDC base's.
#pragma once

#include <cstdint>

#include "chips/VidcBase.h"

class Vidc20 : public VidcBase {
public:
    // Register groups (value bits 28-31).
    static constexpr uint32_t GROUP_PALETTE_DATA = 0x0;
    static constexpr uint32_t GROUP_PALETTE_ADDRESS = 0x1;
    static constexpr uint32_t GROUP_BORDER = 0x4;
    static constexpr uint32_t GROUP_CURSOR_COLOUR1 = 0x5;  // 0x5, 0x6, 0x7
    static constexpr uint32_t GROUP_HORIZONTAL = 0x8;
    static constexpr uint32_t GROUP_VERTICAL = 0x9;
    static constexpr uint32_t GROUP_STEREO = 0xA;
    static constexpr uint32_t GROUP_SOUND = 0xB;
    static constexpr uint32_t GROUP_EXTERNAL = 0xC;
    static constexpr uint32_t GROUP_SYNTHESISER = 0xD;
    static constexpr uint32_t GROUP_CONTROL = 0xE;
    static constexpr uint32_t GROUP_DATA_CONTROL = 0xF;

    Vidc20();
    ~Vidc20() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    // Reads "hclk" and "SoundClock", then the base's settings.
    int Initialise() override;
    int Reset() override;
    void RecomputeTiming() override;
    void WriteWord(uint32_t page, uint32_t offset, uint32_t value) override;

    // The 32-bit register write; page and offset are ignored.
    void Write32(uint32_t page, uint32_t offset, uint32_t value);

    uint8_t PaletteAddress() const { return m_palette_address; }
    uint8_t ClockSource() const { return m_clock_source; }
    uint32_t SoundClock() const { return m_sound_clock; }
    uint32_t SoundPeriod() const { return m_sound_period; }
    uint32_t SoundInterval() const { return m_sound_interval; }
    uint32_t SoundBytes() const { return m_sound_bytes; }
    uint32_t SoundClockSelect() const { return m_sound_clock_select; }
    uint32_t SixteenBitSound() const { return m_sixteen_bit_sound; }

private:
    void WriteHorizontal(uint32_t sub, uint32_t t);
    void WriteVertical(uint32_t sub, uint32_t t);
    void WriteSound(uint32_t sub, uint32_t value);
    void WriteControl(uint32_t value);

    uint8_t m_palette_address;
    uint8_t m_clock_source;
    uint32_t m_host_clock;
    uint32_t m_sound_clock;
    uint32_t m_sound_period;
    uint32_t m_sound_interval;
    uint32_t m_sound_bytes;
    uint32_t m_sound_clock_select;
    uint32_t m_sixteen_bit_sound;

    // The frequency synthesiser's R and V, shared by every VIDC20 of the process and kept
    // across resets; 1 at program start.
    static uint32_t s_synth_r;
    static uint32_t s_synth_v;
};
