// The VIDC hands out 1, 2, 4 or 8 bits per pixel through a 256-entry palette, or 16 and
// 32 bits per pixel whose channel bytes also go through the palette (16 bpp: red bits
// 0-7, green 4-11, blue 8-15; 32 bpp: bytes 0, 1 and 2). Everything is table driven: a
// guest byte of 1-8 bpp pixels becomes up to 64 output bytes with one lookup, a 16-bit
// pixel one lookup in the 512 KB table (or three in the small ones), a 32-bit pixel
// three. Table entries carry two host pixels when the picture is doubled sideways.
//
// Checks and limits: a line never reads outside the video window (a read
// position outside it restarts at the window start, a wrapped remainder is at most the
// window), and the pointer never reads past its rows nor writes outside the buffer.
#include "winUI/ScanLineConverters.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

// Writes the first U bytes of `source`: a fixed-width store for the width classes 0-2
// (2, 4 and 8 bytes), word, half-word and byte moves for any other count.
template <uint32_t Width>
inline void Put(uint8_t* destination, const uint8_t* source, uint32_t count)
{
    // For classes 0 to 2 the count is ignored, so the caller must pick the class that matches it.
    // The constant size lets each copy become a single store.
    if constexpr (Width == 0) {
        std::memcpy(destination, source, 2);
    } else if constexpr (Width == 1) {
        std::memcpy(destination, source, 4);
    } else if constexpr (Width == 2) {
        std::memcpy(destination, source, 8);
    } else {
        // The count is used up in falling sizes: 6 bytes go as 4 + 2, 3 bytes as 2 + 1, and 24
        // bytes as three times 8.
        while (count >= 8) {
            std::memcpy(destination, source, 8);
            destination += 8;
            source += 8;
            count -= 8;
        }
        if (count >= 4) {
            std::memcpy(destination, source, 4);
            destination += 4;
            source += 4;
            count -= 4;
        }
        if (count >= 2) {
            std::memcpy(destination, source, 2);
            destination += 2;
            source += 2;
            count -= 2;
        }
        if (count != 0)
            *destination = *source;
    }
}

// Gives 2, 4 and 8 for classes 0, 1 and 2, the inverse of WidthClass. Class 3 has no fixed size,
// so callers step by the run-time count instead.
template <uint32_t Width>
constexpr uint32_t FixedBytes()
{
    return 2u << Width;
}

}  // namespace

// Border runs: `count` pixels of P bytes. The width is decided once per run.
struct Runs {
    // With VDouble each pixel also goes one pitch further on, into the row below. The returned
    // pointer is where the run ended, and Converter::Run carries on from there with the display
    // data.
    template <bool VDouble, uint32_t Width>
    static uint8_t* FillAs(uint8_t* destination, ptrdiff_t pitch, const uint8_t* pixel, uint32_t bytes, uint32_t count)
    {
        const uint32_t step = Width < 3 ? FixedBytes<Width>() : bytes;
        for (uint32_t i = 0; i < count; ++i) {
            Put<Width>(destination, pixel, bytes);
            if constexpr (VDouble)
                Put<Width>(destination + pitch, pixel, bytes);
            destination += step;
        }
        return destination;
    }

    template <bool VDouble>
    static uint8_t* Fill(uint8_t* destination, ptrdiff_t pitch, const uint8_t* pixel, uint32_t bytes, uint32_t count)
    {
        // Pixels of 3 or 6 bytes, from a 24-bit host at scale 1 or 2, take the default branch.
        switch (bytes) {
        case 2:
            return FillAs<VDouble, 0>(destination, pitch, pixel, bytes, count);
        case 4:
            return FillAs<VDouble, 1>(destination, pitch, pixel, bytes, count);
        case 8:
            return FillAs<VDouble, 2>(destination, pitch, pixel, bytes, count);
        default:
            return FillAs<VDouble, 3>(destination, pitch, pixel, bytes, count);
        }
    }
};

// One routine is instantiated for each combination of depth, width class, row doubling and border,
// so these are settled at compile time and not tested per pixel. Width is the class of
// m_unit_bytes, not of a single pixel.
template <uint32_t Depth, uint32_t Width, bool VDouble, bool Border>
struct Converter {
    // Translates `bytes` of guest memory into units of U output bytes.
    static uint8_t* Translate(const ScanLineConverters& s, uint8_t* destination, ptrdiff_t pitch,
                              const uint8_t* source, size_t bytes)
    {
        // A unit is the output of one guest byte for the palette depths, of one half-word at 16
        // bpp and of one word at 32 bpp. The loops for 16 and 32 bpp stop before an incomplete
        // pixel at the end of the piece.
        const uint32_t unit = s.m_unit_bytes;
        const uint32_t step = Width < 3 ? FixedBytes<Width>() : unit;
        if constexpr (Depth == ScanLineConverters::DEPTH_PALETTE) {
            for (size_t i = 0; i < bytes; ++i) {
                const uint8_t* out = s.m_byte_expansion[source[i]];
                Put<Width>(destination, out, unit);
                if constexpr (VDouble)
                    Put<Width>(destination + pitch, out, unit);
                destination += step;
            }
        } else if constexpr (Depth == ScanLineConverters::DEPTH_LARGE16) {
            const uint64_t* table = s.m_large_table.get();
            for (size_t i = 0; i + 2 <= bytes; i += 2) {
                // Guest half-words are stored low byte first, so bytes 34 12 (hex) look up entry
                // 0x1234. Put then writes the first `unit` bytes of the entry in memory order,
                // which relies on a little-endian host.
                const uint64_t value = table[source[i] | source[i + 1] << 8];
                Put<Width>(destination, reinterpret_cast<const uint8_t*>(&value), unit);
                if constexpr (VDouble)
                    Put<Width>(destination + pitch, reinterpret_cast<const uint8_t*>(&value), unit);
                destination += step;
            }
        } else if constexpr (Depth == ScanLineConverters::DEPTH_32) {
            for (size_t i = 0; i + 4 <= bytes; i += 4) {
                // The three table values occupy separate bits of the host pixel, so OR joins them.
                // The fourth guest byte is not used.
                const uint64_t value = s.m_bpal[source[i + 2]] | s.m_gpal[source[i + 1]] | s.m_rpal[source[i]];
                Put<Width>(destination, reinterpret_cast<const uint8_t*>(&value), unit);
                if constexpr (VDouble)
                    Put<Width>(destination + pitch, reinterpret_cast<const uint8_t*>(&value), unit);
                destination += step;
            }
        } else {
            for (size_t i = 0; i + 2 <= bytes; i += 2) {
                const uint32_t lo = source[i];
                const uint32_t hi = source[i + 1];
                // Green straddles both bytes: its low four bits are the top of lo, its high four
                // the bottom of hi. Masking without shifting gives an index with the two nibbles
                // swapped, and BuildPalette stores m_gpal in that order for this mode. Green 0x5A
                // arrives as 0xA0 in lo and 0x05 in hi, so entry 0xA5 is read.
                const uint64_t value = s.m_gpal[(lo & 0xF0) | (hi & 0x0F)] | s.m_bpal[hi] | s.m_rpal[lo];
                Put<Width>(destination, reinterpret_cast<const uint8_t*>(&value), unit);
                if constexpr (VDouble)
                    Put<Width>(destination + pitch, reinterpret_cast<const uint8_t*>(&value), unit);
                destination += step;
            }
        }
        return destination;
    }

    // Draws the left border, the display data and the right border from left to right, each
    // starting where the last one ended. It leaves line.current at the next line's data and
    // line.row at the next free row, so one call per line walks down the picture.
    static void Run(ScanLineConverters& s)
    {
        ScanLineConverters::LineContext& line = s.m_line;
        const ptrdiff_t pitch = line.pitch;
        uint8_t* destination = line.row;
        if constexpr (Border) {
            // The positions are unsigned, so the comparison keeps an inverted pair from wrapping
            // to a huge count.
            const uint32_t count = line.display_start > line.border_start ? line.display_start - line.border_start : 0;
            destination = Runs::Fill<VDouble>(destination, pitch, s.m_border_pixel, s.m_pixel_bytes, count);
        }

        // The line from the video ring [start, end).
        const uint8_t* start = line.window_start;
        const uint8_t* end = line.window_end;
        const uint8_t* current = line.current;
        // A position equal to end is let through, because the wrapping branch below handles it
        // with a first piece of zero bytes.
        if (current < start || current > end) [[unlikely]]
            current = start;
        const size_t n = line.line_length;
        // The test is strict so that a line ending exactly at the window's end takes the other
        // branch, which resets current to start. With 10 bytes left and a line of 30, that branch
        // translates 10 bytes, then 20 from the start, and leaves current at start + 20.
        if (current + n < end) {
            destination = Translate(s, destination, pitch, current, n);
            current += n;
        } else {
            const size_t first = current < end ? static_cast<size_t>(end - current) : 0;
            destination = Translate(s, destination, pitch, current, first);
            // An empty window supplies no data. The position then just returns to start.
            if (end > start) {
                size_t rest = n - first;
                const size_t window = static_cast<size_t>(end - start);
                if (rest > window) [[unlikely]]
                    rest = window;  // a line longer than the window reads it once
                destination = Translate(s, destination, pitch, start, rest);
                current = start + rest;
                if (current == end)
                    current = start;
            } else {
                current = start;
            }
        }
        line.current = current;

        if constexpr (Border) {
            const uint32_t count = line.border_end > line.display_end ? line.border_end - line.display_end : 0;
            Runs::Fill<VDouble>(destination, pitch, s.m_border_pixel, s.m_pixel_bytes, count);
        }
        // A doubled line has filled two rows, so it steps over both.
        line.row += pitch * (VDouble ? 2 : 1);
    }
};

// Fills a whole line from border_start to border_end with the border colour. It moves the row on
// but leaves line.current alone, so no guest data is consumed.
template <uint32_t Width, bool VDouble>
struct Filler {
    static void Run(ScanLineConverters& s)
    {
        ScanLineConverters::LineContext& line = s.m_line;
        const uint32_t count = line.border_end > line.border_start ? line.border_end - line.border_start : 0;
        Runs::FillAs<VDouble, Width>(line.row, line.pitch, s.m_border_pixel, s.m_pixel_bytes, count);
        line.row += static_cast<ptrdiff_t>(line.pitch) * (VDouble ? 2 : 1);
    }
};

namespace {

using LineConverter = ScanLineConverters::LineConverter;
using BorderFiller = ScanLineConverters::BorderFiller;

// Index = border x 64 + depth class + vertical x 8 + horizontal x 4 + width class; the
// horizontal bit names the same routine as without it.
template <uint32_t Index>
constexpr LineConverter ConverterFor()
{
    // Bits 4 and 5 carry the depth class, so the DEPTH_ constants must fit in 0x30. Index 73 is 64
    // + 8 + 1: border, doubled rows, depth bits 0 and 4-byte units. Bit 2 is not looked at, so
    // indices 0 and 4 give the same routine.
    return &Converter<(Index & 0x30), (Index & 3), ((Index & 8) != 0), ((Index & 64) != 0)>::Run;
}

template <size_t... I>
constexpr std::array<LineConverter, sizeof...(I)> MakeConverters(std::index_sequence<I...>)
{
    return {ConverterFor<I>()...};
}

// Uses the same low four bits as the converter index, but here the width class is that of one
// border pixel.
template <uint32_t Index>
constexpr BorderFiller FillerFor()
{
    return &Filler<(Index & 3), ((Index & 8) != 0)>::Run;
}

template <size_t... I>
constexpr std::array<BorderFiller, sizeof...(I)> MakeFillers(std::index_sequence<I...>)
{
    return {FillerFor<I>()...};
}

// Shared by all ScanLineConverters objects and null until the first fill.
std::array<LineConverter, 128> s_converters;
std::array<BorderFiller, 16> s_fillers;

}  // namespace

void ScanLineConverters::FillLineConverterTable()
{
    // Entry 0 doubles as the mark that both tables are filled, since a filled entry is never null.
    if (s_converters[0] != nullptr)
        return;
    s_converters = MakeConverters(std::make_index_sequence<128>());
    s_fillers = MakeFillers(std::make_index_sequence<16>());
}

ScanLineConverters::LineConverter ScanLineConverters::ConverterAt(uint32_t index)
{
    FillLineConverterTable();
    // The mask keeps an index of any size inside the table.
    return s_converters[index & 127];
}

ScanLineConverters::BorderFiller ScanLineConverters::FillerAt(uint32_t index)
{
    FillLineConverterTable();
    return s_fillers[index & 15];
}

// The order matters: SelectLineConverter reads the routine tables directly and needs the
// m_pixel_bytes that ReadPixelFormat sets. The large table is 65536 entries of 8 bytes and starts
// zeroed.
ScanLineConverters::ScanLineConverters() : m_large_table(new uint64_t[65536]())
{
    FillLineConverterTable();
    ReadPixelFormat(32, 0xFF0000, 0x00FF00, 0x0000FF);
    SelectLineConverter(0, 0, 0);
}

void ScanLineConverters::MaskToBits(uint32_t mask, uint32_t& count, uint32_t& shift)
{
    // Finds the lowest run of set bits: 0x07E0 gives shift 5 and count 6. Bits above a gap are
    // ignored. An empty mask runs to bit 32 and gives count 0 and shift 0. Testing bit < 32 first
    // keeps the shift within the width of the mask.
    uint32_t bit = 0;
    while (bit < 32 && (mask & (1u << bit)) == 0)
        ++bit;
    shift = bit;
    while (bit < 32 && (mask & (1u << bit)) != 0)
        ++bit;
    count = bit - shift;
    if (shift == 32)
        shift = 0;
}

namespace {

// Channel byte i placed in a host pixel of that channel's width and position.
uint64_t Place(uint32_t i, uint32_t count, uint32_t shift)
{
    // A channel narrower than 8 bits loses its low bits: 200 in 5 bits at shift 11 becomes 25 <<
    // 11, or 0xC800. A wider one is shifted up, its low bits left zero. An absent channel adds
    // nothing.
    if (count == 0)
        return 0;
    const uint64_t value = count >= 8 ? static_cast<uint64_t>(i) << (count - 8) : i >> (8 - count);
    return value << shift;
}

}  // namespace

// Rebuilds the channel tables only. The palette entries, border pixel and pointer colours were
// converted with the old format, and m_unit_bytes and the chosen routines depend on m_pixel_bytes.
// After a change, SetPixelDepth, BuildPalette, SetBorderColour and SetCursorColours have to run
// again.
void ScanLineConverters::ReadPixelFormat(uint32_t bits_per_pixel, uint32_t red_mask, uint32_t green_mask,
                                         uint32_t blue_mask)
{
    if (bits_per_pixel != 16 && bits_per_pixel != 24 && bits_per_pixel != 32)
        return;  // not an RGB format we draw into
    m_host_bits = bits_per_pixel;
    m_host_bytes = bits_per_pixel / 8;
    MaskToBits(red_mask, m_red_count, m_red_shift);
    MaskToBits(green_mask, m_green_count, m_green_shift);
    MaskToBits(blue_mask, m_blue_count, m_blue_shift);
    for (uint32_t i = 0; i < 256; ++i) {
        uint64_t red = Place(i, m_red_count, m_red_shift);
        uint64_t green = Place(i, m_green_count, m_green_shift);
        uint64_t blue = Place(i, m_blue_count, m_blue_shift);
        // Each entry then holds the channel for two neighbouring host pixels, so one store draws
        // both: 0xF800 at 16 bits becomes 0xF800F800. At 32 bits the pair fills the whole 64-bit
        // entry.
        if (m_h_scale == 2) {
            red |= red << m_host_bits;
            green |= green << m_host_bits;
            blue |= blue << m_host_bits;
        }
        RedTable[i] = red;
        GreenTable[i] = green;
        BlueTable[i] = blue;
    }
    // Comes to 2, 3 or 4 bytes, or 4, 6 or 8 when doubled, so a pixel always fits the 8-byte
    // entries.
    m_pixel_bytes = m_host_bytes * m_h_scale;
}

// The input has red in its low byte, then green, then blue. The result is a single host pixel,
// whatever the horizontal scale; WriteTwice supplies the second copy.
uint32_t ScanLineConverters::ConvertColour(uint32_t colour) const
{
    return static_cast<uint32_t>(Place(colour & 0xFF, m_red_count, m_red_shift) |
                                 Place((colour >> 8) & 0xFF, m_green_count, m_green_shift) |
                                 Place((colour >> 16) & 0xFF, m_blue_count, m_blue_shift));
}

void ScanLineConverters::SetScales(uint32_t horizontal, uint32_t vertical)
{
    const uint32_t old_h = m_h_scale;
    // Any value other than 2 counts as 1.
    m_h_scale = horizontal == 2 ? 2 : 1;
    m_v_scale = vertical == 2 ? 2 : 1;
    if (m_h_scale != old_h) {
        // The channel tables hold doubled pixels only at horizontal scale 2.
        uint32_t red = 0, green = 0, blue = 0;
        // ReadPixelFormat takes masks but only counts and shifts are kept, so the masks are put
        // together again: 5 bits at shift 11 give 31 << 11, or 0xF800. An absent channel keeps
        // mask 0.
        if (m_red_count != 0)
            red = ((1u << m_red_count) - 1) << m_red_shift;
        if (m_green_count != 0)
            green = ((1u << m_green_count) - 1) << m_green_shift;
        if (m_blue_count != 0)
            blue = ((1u << m_blue_count) - 1) << m_blue_shift;
        ReadPixelFormat(m_host_bits, red, green, blue);
    }
    m_pixel_bytes = m_host_bytes * m_h_scale;
}

// Must agree with FixedBytes, or a routine would step by a different size than the unit it draws.
// Class 3 covers all other sizes, such as 3, 6, 16 or 64 bytes.
uint32_t ScanLineConverters::WidthClass(uint32_t bytes)
{
    switch (bytes) {
    case 2:
        return 0;
    case 4:
        return 1;
    case 8:
        return 2;
    default:
        return 3;
    }
}

// Needs the guest depth, host format and scales settled first, because the unit size and the
// routine both follow from them.
void ScanLineConverters::SetPixelDepth(uint32_t border_active, uint32_t stretch_active)
{
    switch (m_guest_bpp) {
    case 1:
    case 2:
    case 4:
    case 8:
        // A guest byte holds 8 / m_guest_bpp pixels. At 4 bpp with 2-byte pixels a unit is 4
        // bytes; at 1 bpp with 8-byte pixels it is 64, the largest.
        m_unit_bytes = m_pixel_bytes * 8 / m_guest_bpp;
        break;
    default:
        m_unit_bytes = m_pixel_bytes;
        break;
    }
    // When stretching, the routines that write single rows are chosen. The unit size above still
    // includes the horizontal scale.
    if (stretch_active)
        SelectLineConverter(border_active, 0, 0);
    else
        SelectLineConverter(border_active, m_h_scale > 1, m_v_scale > 1);
}

// The filler is classed by one pixel and the converter by one unit, so their width classes can
// differ: at 1 bpp with 2-byte pixels the filler is class 0, while the 16-byte unit is class 3.
void ScanLineConverters::SelectLineConverter(uint32_t border, uint32_t h, uint32_t v)
{
    m_border = border != 0;
    m_filler_index = (v ? 8 : 0) + (h ? 4 : 0) + WidthClass(m_pixel_bytes);
    uint32_t depth = DEPTH_PALETTE;
    if (m_guest_bpp == 16)
        depth = m_large16 ? DEPTH_LARGE16 : DEPTH_SMALL16;
    else if (m_guest_bpp == 32)
        depth = DEPTH_32;
    m_converter_index = (border ? 64 : 0) + depth + (v ? 8 : 0) + (h ? 4 : 0) + WidthClass(m_unit_bytes);
    m_converter = s_converters[m_converter_index];
    m_filler = s_fillers[m_filler_index];
}

namespace {

// A host pixel of B bytes written twice into an 8-byte entry.
void WriteTwice(uint8_t* entry, uint32_t pixel, uint32_t bytes)
{
    // Host pixels are 2 to 4 bytes, so two copies fit in 8. Scale 1 uses the first copy and scale
    // 2 both: 0xF800 at 2 bytes is stored as 00 F8 00 F8 and four zeros.
    std::memset(entry, 0, 8);
    std::memcpy(entry, &pixel, bytes);
    std::memcpy(entry + bytes, &pixel, bytes);
}

}  // namespace

// Reads 2, 4, 16 or 256 palette entries at the low depths and 256 at 16 and 32 bpp. Everything it
// makes depends on the host format and horizontal scale, so it must follow any change to those or
// to the guest depth.
void ScanLineConverters::BuildPalette(const uint32_t* palette)
{
    const uint32_t bpp = m_guest_bpp;
    const uint32_t p = m_pixel_bytes;
    if (bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8) {
        for (uint32_t i = 0; i < (1u << bpp); ++i)
            WriteTwice(m_palette_pixels[i], ConvertColour(palette[i]), m_host_bytes);
        const uint32_t mask = (1u << bpp) - 1;
        for (uint32_t b = 0; b < 256; ++b) {
            uint8_t* out = m_byte_expansion[b];
            // The leftmost pixel sits in the lowest bits of a guest byte. At 2 bpp, 0xE4 expands
            // to colours 0, 1, 2, 3 from left to right. Copying only p bytes packs the pixels with
            // no gaps, as Put expects.
            for (uint32_t k = 0; k < 8; k += bpp) {
                std::memcpy(out, m_palette_pixels[(b >> k) & mask], p);
                out += p;
            }
        }
        return;
    }
    if (bpp != 16 && bpp != 32)
        return;
    for (uint32_t i = 0; i < 256; ++i) {
        // Each channel byte of a pixel selects a palette entry and takes just its own channel from
        // it: red from the low byte, blue from the third.
        m_rpal[i] = RedTable[palette[i] & 0xFF];
        m_bpal[i] = BlueTable[(palette[i] >> 16) & 0xFF];
    }
    if (bpp == 16 && !m_large16) {
        // Swaps the nibbles of the index to match the way the small 16 bpp routine forms it: green
        // 0x5A is stored at 0xA5. The large table is not touched in this mode.
        for (uint32_t i = 0; i < 256; ++i)
            m_gpal[((i & 15) << 4) | (i >> 4)] = GreenTable[(palette[i] >> 8) & 0xFF];
        return;
    }
    for (uint32_t i = 0; i < 256; ++i)
        m_gpal[i] = GreenTable[(palette[i] >> 8) & 0xFF];
    if (bpp == 16) {
        uint64_t* table = m_large_table.get();
        // Neighbouring channels share four bits of the pixel: 0x1234 takes red from entry 0x34,
        // green from 0x23 and blue from 0x12. All 65536 entries are redone on every palette
        // change, a cost the small mode does not have.
        for (uint32_t v = 0; v < 65536; ++v)
            table[v] = m_bpal[(v >> 8) & 255] | m_gpal[(v >> 4) & 255] | m_rpal[v & 255];
    }
}

void ScanLineConverters::SetBorderColour(uint32_t colour)
{
    // Both copies are kept, so the same entry serves either horizontal scale. Fill and FillAs read
    // m_pixel_bytes of it.
    WriteTwice(m_border_pixel, ConvertColour(colour), m_host_bytes);
}

void ScanLineConverters::SetCursorColours(const uint32_t* colours)
{
    // Pointer value 0 is transparent, so colours[0] is not read, but the array must reach index 3.
    for (uint32_t i = 1; i < 4; ++i)
        WriteTwice(m_pointer_colours[i], ConvertColour(colours[i]), m_host_bytes);
}

// Moves past a line without drawing it, so that the next one drawn takes the right guest data and
// lands on the right row. With no current position nothing moves, not even the row.
void ScanLineConverters::SkipDisplayLine()
{
    LineContext& line = m_line;
    if (line.current == nullptr)
        return;
    line.row += static_cast<ptrdiff_t>(line.pitch) * m_v_scale;
    const uint8_t* start = line.window_start;
    const uint8_t* end = line.window_end;
    const uint8_t* current = line.current;
    if (current < start || current > end)
        current = start;
    const size_t left = static_cast<size_t>(end - current);
    // Strict as in Converter::Run, so a line that ends exactly at the window's end continues at
    // start.
    if (line.line_length < left) {
        current += line.line_length;
    } else if (end > start) {
        const size_t window = static_cast<size_t>(end - start);
        // With 10 bytes left in the window and a line of 30, the next line begins at start + 20. A
        // remainder of exactly one window comes back to start.
        current = start + (line.line_length - left) % window;
    } else {
        current = start;
    }
    line.current = current;
}

// Draws a pointer 32 pixels wide, with 8 bytes of data per row at 2 bits per pixel. Position and
// size are in host pixels, and each pointer pixel covers m_h_scale by m_v_scale of them. The
// caller must supply 8 x rows bytes of data.
void ScanLineConverters::DrawPointer(uint8_t* buffer, int32_t pitch, uint32_t width, uint32_t height, uint32_t x,
                                     uint32_t y, uint32_t rows, const uint8_t* data) const
{
    const uint32_t p = m_pixel_bytes;
    const uint32_t h = m_h_scale;
    const uint32_t v = m_v_scale;
    for (uint32_t r = 0; r < rows; ++r) {
        // The 64-bit sum cannot wrap, so a very large y is found to be below the buffer instead of
        // reappearing at the top.
        const uint64_t top = static_cast<uint64_t>(y) + static_cast<uint64_t>(r) * v;
        if (top >= height)
            break;
        uint32_t words[2];
        std::memcpy(words, data + 8 * r, 8);
        if ((words[0] | words[1]) == 0)
            continue;
        for (uint32_t px = 0; px < 32; ++px) {
            // Each word holds 16 pixels, the leftmost in its lowest bits. Pixel 17 is therefore in
            // bits 2 and 3 of the second word.
            const uint32_t n = (words[px >> 4] >> (2 * (px & 15))) & 3;
            if (n == 0)
                continue;
            const uint64_t left = static_cast<uint64_t>(x) + static_cast<uint64_t>(px) * h;
            // A doubled pixel that would only half fit at the right edge is left out, since the
            // copy below always writes both halves. Later pixels lie further right, so the row
            // ends here.
            if (left + h > width)
                break;
            // Rows are clipped one by one, so at the bottom edge a doubled pixel may show only its
            // upper row.
            for (uint32_t k = 0; k < v && top + k < height; ++k) {
                // `left` already includes the scale, so it is multiplied by the size of a single
                // host pixel: x 10, px 3 and scale 2 give 16, which is byte 64 at 4 bytes per
                // pixel.
                uint8_t* out = buffer + static_cast<ptrdiff_t>(pitch) * static_cast<ptrdiff_t>(top + k) +
                               static_cast<ptrdiff_t>(left * m_host_bytes);
                std::memcpy(out, m_pointer_colours[n], p);
            }
        }
    }
}

// Adds up the bytes one output row takes, following the same steps as Converter::Run. A line of 80
// guest bytes with 4-byte units is 320 bytes, and 16 border pixels of 2 bytes on each side make it
// 384. The second row of a doubled line is not counted.
uint32_t ScanLineConverters::RowBytes() const
{
    const LineContext& line = m_line;
    uint32_t units = line.line_length;
    if (m_guest_bpp == 16)
        units /= 2;
    else if (m_guest_bpp == 32)
        units /= 4;
    uint32_t bytes = units * m_unit_bytes;
    if (m_border) {
        if (line.display_start > line.border_start)
            bytes += (line.display_start - line.border_start) * m_pixel_bytes;
        if (line.border_end > line.display_end)
            bytes += (line.border_end - line.display_end) * m_pixel_bytes;
    }
    return bytes;
}
