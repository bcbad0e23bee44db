// Vidc1: the Archimedes video and sound controller ("Vidc1").
//
// The guest writes 32-bit words into the VIDC window: bits 24-31 name the register, the
// rest is its data. Sixteen palette registers, border and three cursor colours (12-bit
// colours, 4 bits per component), the horizontal and vertical timing registers (10-bit
// values in data bits 14-23; the horizontal cursor start has 11 bits), eight stereo
// image registers, the sound frequency and the control register (pixel rate and depth).
// Write-only: reads and narrower writes pass down the bus.
#pragma once

#include <cstdint>

#include "chips/VidcBase.h"

class Vidc1 : public VidcBase {
public:
    // Register numbers (value bits 24-31).
    static constexpr uint32_t REG_PALETTE = 0x00;  // 0x00-0x3C, index = register / 4
    static constexpr uint32_t REG_BORDER = 0x40;
    static constexpr uint32_t REG_CURSOR_COLOUR1 = 0x44;  // 0x44, 0x48, 0x4C
    static constexpr uint32_t REG_STEREO7 = 0x60;
    static constexpr uint32_t REG_STEREO0 = 0x64;  // 0x64-0x7C: stereo images 0-6
    static constexpr uint32_t REG_TIMING = 0x80;   // 0x80-0xBC: the 16 timing registers
    static constexpr uint32_t REG_SOUND_FREQUENCY = 0xC0;
    static constexpr uint32_t REG_CONTROL = 0xE0;

    Vidc1();
    ~Vidc1() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    int Reset() override;
    void RecomputeTiming() override;
    void WriteWord(uint32_t page, uint32_t offset, uint32_t value) override;

    // The 32-bit register write; page and offset are ignored.
    void Write32(uint32_t page, uint32_t offset, uint32_t value);
    // Palette register `index` (0-15) := 12-bit colour data. At 8 bits per pixel the
    // register feeds the 16 entries whose low nibble is the index.
    void SetPaletteEntry(uint32_t index, uint32_t data);

    uint32_t SoundPeriod() const { return m_sound_period; }

    // Colour word 0x00BBGGRR of 12-bit colour n (red bits 0-3, green 4-7, blue 8-11).
    static uint32_t ColourWord(uint32_t colour);
    // The colour bits that pixel bits 4-7 supply at 8 bits per pixel.
    static uint32_t HighNibbleBits(uint32_t k);

private:
    void WriteTiming(uint32_t index, uint32_t data);
    void SetDisplayWindow();

    uint32_t m_sound_period;
};
