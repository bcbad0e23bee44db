// VIDC20 register decoding.
//
// Timing values count pixels and lines with the chip's fixed pipeline offsets. The pixel
// clock comes from the host clock (clock source 1) or from the VIDC clock through the
// frequency synthesiser; the control register's divider and the synthesiser's R make the
// timing divisor, so pixel clock / divisor is pixels per scheduler tick. The sound rate
// is the chip's internal one (one byte every period microseconds) or the external sound
// clock, handed to the sound renderer in 2.5 ms blocks.
#include "chips/Vidc20.h"

// Each guest word reaches Write32, which decodes it and either updates the shared record and
// raises its change words or passes it to a group helper. The renderer later picks up those
// changes at the frame wrap. Writes to the horizontal total, synthesiser and control register also
// go through RecomputeTiming into the base's line time and batch size. Sound writes bypass the
// record and go straight to the sound channel.
uint32_t Vidc20::s_synth_r = 1;
uint32_t Vidc20::s_synth_v = 1;

ComponentClass& Vidc20::Class()
{
    static ComponentClass c(&MakeComponent<Vidc20>, "Vidc20");
    return c;
}

ComponentClassRecord* Vidc20::GetClass()
{
    return Class().Record();
}

Vidc20::Vidc20()
    : m_palette_address(0),
      m_clock_source(0),
      m_host_clock(24),
      m_sound_clock(44100),
      m_sound_period(4),
      m_sound_interval(0),
      m_sound_bytes(0),
      m_sound_clock_select(1),
      m_sixteen_bit_sound(1)
{
    // The base constructor leaves the selector 0, which as a divider would make the timing divisor
    // 0 and shrink the line time to its one-tick minimum.
    m_vidc.clock_selector = 1;
}

Vidc20::~Vidc20() = default;

int Vidc20::Initialise()
{
    m_host_clock = static_cast<uint32_t>(GetInt("hclk", 24));
    m_sound_clock = static_cast<uint32_t>(GetInt("SoundClock", 44100));
    return VidcBase::Initialise();
}

int Vidc20::Reset()
{
    VidcBase::Reset();
    // The base clears only the decoded record. A stale raw cursor start or end would otherwise
    // enter the next cursor height calculation.
    for (uint32_t& raw : m_timing)
        raw = 0;
    m_sound_period = 4;
    m_sound_clock_select = 1;
    m_sixteen_bit_sound = 1;
    return 1;
}

// With a VIDC clock of 24, V 11, R 6 and divider 1, the pixel clock is 12 x 11 = 132 and the
// divisor 6, so 22 pixels per tick; a 1024-pixel line takes 1024 x 6 / 132 = 46 ticks, rounded
// down.
void Vidc20::RecomputeTiming()
{
    const uint32_t divider = m_vidc.clock_selector;
    if (m_clock_source == 1)
        SetClocks(m_host_clock / 2, divider);
    else
        SetClocks(m_vidc_clock / 2 * s_synth_v, divider * s_synth_r);
}

void Vidc20::WriteWord(uint32_t page, uint32_t offset, uint32_t value)
{
    Write32(page, offset, value);
}

void Vidc20::WriteHorizontal(uint32_t sub, uint32_t t)
{
    if (sub > VidcTiming::HorizontalCursorStart)
        return;
    m_timing[sub] = t;
    switch (sub) {
    case VidcTiming::HorizontalCycle:
        // The width must be stored first, because RecomputeTiming derives the line time from it.
        m_vidc.frame_width = t + 8;
        RecomputeTiming();
        m_raster_line = 0;
        m_vidc.frame_size_changed = 1;
        break;
    case VidcTiming::HorizontalBorderStart:
        m_vidc.border_start = t + 12;
        m_vidc.windows_changed = 1;
        break;
    case VidcTiming::HorizontalDisplayStart:
        m_vidc.display_start = t + 18;
        m_vidc.windows_changed = 1;
        break;
    case VidcTiming::HorizontalDisplayEnd:
        m_vidc.display_end = t + 18;
        m_vidc.windows_changed = 1;
        break;
    case VidcTiming::HorizontalBorderEnd:
        m_vidc.border_end = t + 12;
        m_vidc.windows_changed = 1;
        break;
    case VidcTiming::HorizontalCursorStart:
        m_vidc.cursor_x = t + 17;
        m_vidc.cursor_changed = 1;
        break;
    default:  // sync width: kept only
        break;
    }
}

void Vidc20::WriteVertical(uint32_t sub, uint32_t t)
{
    if (sub > VidcTiming::VerticalCursorEnd - VidcTiming::VerticalCycle)
        return;
    // The raw value is stored before it is applied: cursor start and end each read the other's raw
    // register to work out the height, so they may arrive in either order.
    m_timing[VidcTiming::VerticalCycle + sub] = t;
    ApplyVerticalTiming(VidcTiming::VerticalCycle + sub, t, 2);
}

void Vidc20::WriteSound(uint32_t sub, uint32_t value)
{
    if (m_sound == nullptr)
        return;
    if (sub == 0) {
        m_sound_period = (value & 0xFF) + 2;
    } else {
        m_sound_clock_select = value & 1;
        m_sixteen_bit_sound = (value >> 1) & 1;
        m_sound->SetSampleFormat(m_sound, m_sixteen_bit_sound != 0 ? 1 : 0);
    }
    // Both registers end here, since rate and clock selection persist between writes. At 44100 Hz
    // the external branch gives 441 bytes per 2500 microseconds, which is four bytes per sample
    // period.
    if (m_sound_clock_select == 1) {
        m_sound_interval = m_sound_period;
        m_sound_bytes = 1;
    } else {
        m_sound_interval = 2500;
        m_sound_bytes = m_sound_clock / 100;
    }
    m_sound->SetSampleRate(m_sound, m_sound_interval, m_sound_bytes);
}

void Vidc20::WriteControl(uint32_t value)
{
    static constexpr uint8_t DEPTHS[8] = {1, 2, 4, 8, 16, 1, 32, 1};
    // The field 0-7 becomes a divider of 1-8, so it cannot make the divisor 0.
    m_vidc.clock_selector = static_cast<uint8_t>(((value >> 2) & 7) + 1);
    m_clock_source = static_cast<uint8_t>(value & 3);
    RecomputeTiming();
    m_vidc.bits_per_pixel = DEPTHS[(value >> 5) & 7];
    m_vidc.depth_changed = 1;
}

void Vidc20::Write32(uint32_t, uint32_t, uint32_t value)
{
    const uint32_t group = value >> 28;
    const uint32_t sub = (value >> 24) & 0xF;
    const uint32_t t = value & 0x1FFF;
    m_vidc.any_changed = 1;
    switch (group) {
    case GROUP_PALETTE_DATA:
        m_vidc.palette[m_palette_address] = value & 0xFFFFFF;
        // The 8-bit address wraps from 255 to 0, which keeps the index inside the 256 entries.
        m_palette_address = static_cast<uint8_t>(m_palette_address + 1);
        m_vidc.palette_changed = 1;
        break;
    case GROUP_PALETTE_ADDRESS:
        m_palette_address = static_cast<uint8_t>(value);
        break;
    case GROUP_BORDER:
        m_vidc.border_colour = value & 0xFFFFFF;
        m_vidc.border_colour_changed = 1;
        break;
    case GROUP_CURSOR_COLOUR1:
    case GROUP_CURSOR_COLOUR1 + 1:
    case GROUP_CURSOR_COLOUR1 + 2:
        // Groups 5 to 7 fill entries 1 to 3; entry 0 stays transparent.
        m_vidc.cursor_colours[group - GROUP_CURSOR_COLOUR1 + 1] = value & 0xFFFFFF;
        m_vidc.cursor_colours_changed = 1;
        break;
    case GROUP_HORIZONTAL:
        WriteHorizontal(sub, t);
        break;
    case GROUP_VERTICAL:
        WriteVertical(sub, t);
        break;
    case GROUP_SOUND:
        WriteSound(sub, value);
        break;
    case GROUP_SYNTHESISER:
        s_synth_v = ((value >> 8) & 0x3F) + 1;
        s_synth_r = (value & 0x3F) + 1;
        RecomputeTiming();
        break;
    case GROUP_CONTROL:
        WriteControl(value);
        break;
    default:  // 0x2, 0x3, stereo images, external register, data control
        break;
    }
}
