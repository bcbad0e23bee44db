// VIDC1 register decoding.
//
// Horizontal values count pairs of pixels with fixed offsets; the display window also
// depends on the depth (the chip's pixel pipeline is 16 / bpp pixels deep), so a control
// write moves it. At 8 bits per pixel the sixteen palette registers supply only part of
// each colour: pixel bits 4-7 supply red bit 3, green bits 2-3 and blue bit 3, so each
// register feeds sixteen of the 256 palette entries.
//
// Where this differs from the bare design: a control write that moves the display window
// also sets the windows change word, so the renderer does not keep the old window.
#include "chips/Vidc1.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 4096> MakeColourTable()
{
    std::array<uint32_t, 4096> table{};
    for (uint32_t n = 0; n < 4096; ++n)
        table[n] = ((n & 0xF) * 0x11) | ((((n >> 4) & 0xF) * 0x11) << 8) | ((((n >> 8) & 0xF) * 0x11) << 16);
    return table;
}

constexpr std::array<uint32_t, 4096> s_colour_table = MakeColourTable();

constexpr uint32_t s_high_nibble_bits[16] = {0x000, 0x008, 0x040, 0x048, 0x080, 0x088, 0x0C0, 0x0C8,
                                             0x800, 0x808, 0x840, 0x848, 0x880, 0x888, 0x8C0, 0x8C8};

static_assert(s_colour_table[0xABC] == 0x00AABBCC);

} // namespace

ComponentClass& Vidc1::Class()
{
    static ComponentClass c(&MakeComponent<Vidc1>, "Vidc1");
    return c;
}

ComponentClassRecord* Vidc1::GetClass()
{
    return Class().Record();
}

Vidc1::Vidc1() : m_sound_period(1) {}

Vidc1::~Vidc1() = default;

uint32_t Vidc1::ColourWord(uint32_t colour)
{
    return s_colour_table[colour & 0xFFF];
}

uint32_t Vidc1::HighNibbleBits(uint32_t k)
{
    return s_high_nibble_bits[k & 15];
}

int Vidc1::Reset()
{
    VidcBase::Reset();
    for (uint32_t& raw : m_timing)
        raw = 0;
    m_sound_period = 1;
    return 1;
}

void Vidc1::RecomputeTiming()
{
    static constexpr uint32_t DIVIDERS[4] = {6, 4, 3, 2};  // 8, 12, 16, 24 MHz at 24 MHz
    SetClocks(m_vidc_clock / DIVIDERS[m_vidc.clock_selector & 3], 1);
    if (m_sound != nullptr)
        m_sound->SetSampleRate(m_sound, 24 * m_sound_period, m_vidc_clock);
}

void Vidc1::WriteWord(uint32_t page, uint32_t offset, uint32_t value)
{
    Write32(page, offset, value);
}

void Vidc1::SetPaletteEntry(uint32_t index, uint32_t data)
{
    index &= 15;
    if (m_vidc.bits_per_pixel == 8) {
        for (uint32_t k = 0; k < 16; ++k)
            m_vidc.palette[index + 16 * k] = s_colour_table[s_high_nibble_bits[k] | (data & 0x737)];
    } else {
        m_vidc.palette[index] = s_colour_table[data & 0xFFF];
    }
    m_vidc.palette_changed = 1;
}

void Vidc1::SetDisplayWindow()
{
    const uint32_t pipeline = 16 / m_vidc.bits_per_pixel + 3;
    const uint32_t start = 2 * m_timing[VidcTiming::HorizontalDisplayStart] + pipeline;
    const uint32_t end = 2 * m_timing[VidcTiming::HorizontalDisplayEnd] + pipeline;
    if (start != m_vidc.display_start || end != m_vidc.display_end)
        m_vidc.windows_changed = 1;
    m_vidc.display_start = start;
    m_vidc.display_end = end;
}

void Vidc1::WriteTiming(uint32_t index, uint32_t data)
{
    const uint32_t t = (data >> 14) & 0x3FF;
    m_timing[index] = t;
    switch (index) {
    case VidcTiming::HorizontalCycle:
        m_vidc.frame_width = 2 * t + 2;
        RecomputeTiming();
        m_raster_line = 0;
        m_vidc.frame_size_changed = 1;
        break;
    case VidcTiming::HorizontalBorderStart:
        m_vidc.border_start = 2 * t + 1;
        m_vidc.windows_changed = 1;
        break;
    case VidcTiming::HorizontalBorderEnd:
        m_vidc.border_end = 2 * t + 1;
        m_vidc.windows_changed = 1;
        break;
    case VidcTiming::HorizontalDisplayStart:
        m_vidc.display_start = 2 * t + 16 / m_vidc.bits_per_pixel + 3;
        m_vidc.windows_changed = 1;
        break;
    case VidcTiming::HorizontalDisplayEnd:
        m_vidc.display_end = 2 * t + 16 / m_vidc.bits_per_pixel + 3;
        m_vidc.windows_changed = 1;
        break;
    case VidcTiming::HorizontalCursorStart: {
        const uint32_t h = (data >> 13) & 0x7FF;
        m_timing[index] = h;
        m_vidc.cursor_x = h + 6;
        m_vidc.cursor_changed = 1;
        break;
    }
    default:  // horizontal sync width, interlace: kept only
        if (index >= VidcTiming::VerticalCycle)
            ApplyVerticalTiming(index, t, 1);
        break;
    }
}

void Vidc1::Write32(uint32_t, uint32_t, uint32_t value)
{
    const uint32_t reg = value >> 24;
    const uint32_t data = value & 0x1FFFFFF;
    m_vidc.any_changed = 1;
    if ((reg & 3) != 0)
        return;  // only whole register numbers decode
    if (reg <= 0x3C) {
        SetPaletteEntry(reg / 4, data);
    } else if (reg == REG_BORDER) {
        m_vidc.border_colour = s_colour_table[data & 0xFFF];
        m_vidc.border_colour_changed = 1;
    } else if (reg >= REG_CURSOR_COLOUR1 && reg <= REG_CURSOR_COLOUR1 + 8) {
        m_vidc.cursor_colours[(reg - REG_BORDER) / 4] = s_colour_table[data & 0xFFF];
        m_vidc.cursor_colours_changed = 1;
    } else if (reg == REG_STEREO7) {
        if (m_sound != nullptr)
            m_sound->SetStereoPosition(m_sound, 7, data & 7);
    } else if (reg >= REG_STEREO0 && reg <= 0x7C) {
        if (m_sound != nullptr)
            m_sound->SetStereoPosition(m_sound, (reg - REG_STEREO0) / 4, data & 7);
    } else if (reg >= REG_TIMING && reg <= 0xBC) {
        WriteTiming((reg - REG_TIMING) / 4, data);
    } else if (reg == REG_SOUND_FREQUENCY) {
        m_sound_period = (data & 0xFF) + 2;
        RecomputeTiming();
    } else if (reg == REG_CONTROL) {
        m_vidc.clock_selector = static_cast<uint8_t>(data & 3);
        m_vidc.bits_per_pixel = static_cast<uint8_t>(1u << ((data >> 2) & 3));
        SetDisplayWindow();
        RecomputeTiming();
        m_vidc.depth_changed = 1;
    }
}
