// The scan-line converters against a slow reference that works pixel by pixel through
// the palette and ConvertColour: every depth class, host format, doubling and border
// (all 64 line converters and 8 border fillers), over lines that wrap in the video ring.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "winUI/ScanLineConverters.h"

namespace {

// A host pixel layout as ReadPixelFormat takes it: bits per pixel and one mask per channel. The
// name is used only in the failure trace.
struct HostFormat {
    const char* name;
    uint32_t bits, red, green, blue;
};

// The two 16-bit hosts have the same pixel size and differ only in their masks, so a converter
// that ignored the masks would fail on one of them.
const HostFormat HOSTS[] = {
    {"565", 16, 0xF800, 0x07E0, 0x001F},
    {"555", 16, 0x7C00, 0x03E0, 0x001F},
    {"888", 24, 0xFF0000, 0x00FF00, 0x0000FF},
    {"8888", 32, 0xFF0000, 0x00FF00, 0x0000FF},
};

struct GuestDepth {
    uint32_t bpp;
    uint32_t large16;
};

// 16 bpp is listed twice, with large16 set and clear, so both settings of SetLarge16bitPalette are
// compared with the same reference. The reference itself never looks at large16.
const GuestDepth DEPTHS[] = {{1, 1}, {2, 1}, {4, 1}, {8, 1}, {16, 1}, {16, 0}, {32, 1}};

// Output buffers are filled with this before drawing. Bytes that should stay untouched are
// compared too, so a stray write shows up unless it happens to write this same value.
const uint8_t GUARD = 0xA5;

// The host pixel of guest pixel value `value`, worked out from the palette one channel
// at a time (the guest formats as the VIDC defines them).
uint32_t ReferencePixel(const ScanLineConverters& s, const uint32_t* palette, uint32_t bpp, uint32_t value)
{
    // At these depths the pixel value is itself the palette index. GuestPixel has masked it to bpp
    // bits, so it stays below 256.
    if (bpp <= 8)
        return s.ConvertColour(palette[value]);
    uint32_t red, green, blue;
    // The three indices are overlapping 8-bit windows starting at bits 0, 4 and 8. Value 0x0123
    // takes red from entry 0x23, green from 0x12 and blue from 0x01, and uses just that one
    // channel of each entry.
    if (bpp == 16) {
        red = palette[value & 255] & 0xFF;
        green = (palette[(value >> 4) & 255] >> 8) & 0xFF;
        blue = (palette[(value >> 8) & 255] >> 16) & 0xFF;
    } else {
        // Each of the low three bytes indexes the palette for its own channel; bits 24 to 31 are
        // not used.
        red = palette[value & 255] & 0xFF;
        green = (palette[(value >> 8) & 255] >> 8) & 0xFF;
        blue = (palette[(value >> 16) & 255] >> 16) & 0xFF;
    }
    // Puts the channels back in the palette's own layout, red in the low byte and blue in bits 16
    // to 23, which is what ConvertColour takes.
    return s.ConvertColour(red | green << 8 | blue << 16);
}

// Guest pixel `index` of a line whose bytes are `bytes`.
uint32_t GuestPixel(const std::vector<uint8_t>& bytes, uint32_t bpp, uint32_t index)
{
    if (bpp <= 8) {
        // Pixels are packed from the lowest bit up. With bpp 2, index 5 starts at bit 10, so it is
        // read from byte 1, shifted down by 2 and masked with 3. These depths divide 8, so a pixel
        // never spans two bytes.
        const uint32_t bit = index * bpp;
        return (bytes[bit / 8] >> (bit % 8)) & ((1u << bpp) - 1);
    }
    // Starts at zero because a 16-bit pixel fills only two of the four bytes. The copy yields the
    // right value on a little-endian machine.
    uint32_t value = 0;
    std::memcpy(&value, &bytes[index * bpp / 8], bpp / 8);
    return value;
}

// Writes `h` copies of one host pixel side by side. Only the first `bytes` bytes of `pixel` in
// memory are copied, so a 24-bit host gets three bytes per pixel, the low three on a little-endian
// machine.
void PutPixel(std::vector<uint8_t>& buffer, size_t offset, uint32_t pixel, uint32_t bytes, uint32_t h)
{
    for (uint32_t k = 0; k < h; ++k)
        std::memcpy(&buffer[offset + k * bytes], &pixel, bytes);
}

// Horizontal layout in display pixels before any doubling: left border 1 to 4, display 4 to 36,
// right border 36 to 39, each end exclusive. The two borders are both three pixels wide.
struct Scene {
    uint32_t width = 32;  // display pixels
    uint32_t border_start = 1, display_start = 4;
    uint32_t display_end() const { return display_start + width; }
    uint32_t border_end() const { return display_end() + 3; }
};

// Holds one combination of host, depth, scales and border with its random palette and guest
// memory, and renders the same lines through the converters and through the reference. The line
// context keeps pointers into m_window, so that vector must not be resized after Fast has set
// them.
class ConverterFixture {
public:
    ConverterFixture(const HostFormat& host, const GuestDepth& depth, uint32_t h, uint32_t v, uint32_t border)
        : m_host(host), m_depth(depth), m_h(h), m_v(v), m_border(border)
    {
        // The seed comes from the parameters alone, so a failing combination gets the same palette
        // and pixels on every run.
        std::mt19937 random(host.bits * 1000 + depth.bpp * 10 + depth.large16 + h * 3 + v * 5 + border * 7);
        for (uint32_t& colour : m_palette)
            colour = random() & 0xFFFFFF;
        m_border_colour = random() & 0xFFFFFF;
        // From 4 bytes at 1 bpp to 128 at 32 bpp.
        m_line_length = m_scene.width * depth.bpp / 8;
        // The ring holds two and a half lines; the first line starts three quarters in,
        // so the second one wraps and the third continues after the wrapped part.
        m_window.resize(m_line_length * 5 / 2);
        for (uint8_t& byte : m_window)
            byte = static_cast<uint8_t>(random());
        // At 1 bpp the line is 4 bytes, the ring 10 and the start 3: the first line reads bytes 3
        // to 6, the second 7 to 9 and then 0, the third 1 to 4.
        m_start_offset = m_line_length * 3 / 4;

        m_s.SetScales(h, v);
        m_s.ReadPixelFormat(host.bits, host.red, host.green, host.blue);
        m_s.SetGuestDepth(depth.bpp);
        m_s.SetLarge16bitPalette(depth.large16);
        m_s.SetPixelDepth(border, 0);
        m_s.BuildPalette(m_palette);
        m_s.SetBorderColour(m_border_colour);

        m_bytes = host.bits / 8;
        // Each row is wider than what is drawn. With the border on and h 1, 38 pixels are written
        // into a pitch of 44, so the last six must remain guard bytes.
        m_pitch = (m_scene.border_end() * h + 5) * m_bytes;
        // Two lines' worth of rows below the last drawn one stay as guard, to catch writes past
        // the end.
        m_rows = (LINES + 2) * v;
    }

    static constexpr uint32_t LINES = 3;

    // Runs the fast converter over LINES lines.
    std::vector<uint8_t> Fast()
    {
        std::vector<uint8_t> buffer(m_pitch * m_rows, GUARD);
        ScanLineConverters::LineContext& line = m_s.Line();
        line.row = buffer.data();
        line.pitch = static_cast<int32_t>(m_pitch);
        line.line_length = m_line_length;
        line.display_start = m_scene.display_start;
        line.display_end = m_scene.display_end();
        line.border_start = m_scene.border_start;
        line.border_end = m_scene.border_end();
        line.window_start = m_window.data();
        line.window_end = m_window.data() + m_window.size();
        line.current = m_window.data() + m_start_offset;
        // Nothing in the context is touched between calls, so ConvertLine itself has to advance
        // both `row` and `current`, wrapping the latter.
        for (uint32_t i = 0; i < LINES; ++i)
            m_s.ConvertLine();
        // Saved as offsets so that the test can compare them with expected distances instead of
        // handling pointers.
        m_end_offset = static_cast<size_t>(line.current - m_window.data());
        m_end_row = static_cast<size_t>(line.row - buffer.data());
        return buffer;
    }

    // The same lines pixel by pixel.
    std::vector<uint8_t> Reference() const
    {
        std::vector<uint8_t> buffer(m_pitch * m_rows, GUARD);
        // ConvertColour is shared with the code under test, so a mistake in it would cancel out
        // here. ConvertColourPlacesTheTopBitsOfEachChannel checks it against fixed values instead.
        const uint32_t border_pixel = m_s.ConvertColour(m_border_colour);
        size_t offset = m_start_offset;
        for (uint32_t i = 0; i < LINES; ++i) {
            std::vector<uint8_t> bytes(m_line_length);
            // Collects the line byte by byte with a modulo, so the pixel code below sees a
            // contiguous line and needs no wrap handling.
            for (uint32_t k = 0; k < m_line_length; ++k)
                bytes[k] = m_window[(offset + k) % m_window.size()];
            offset = (offset + m_line_length) % m_window.size();
            for (uint32_t row = 0; row < m_v; ++row) {
                // Output starts at the beginning of the row whatever `first` is: the row pointer
                // stands for the first pixel drawn, not for display pixel 0. With the border off,
                // the first display pixel therefore lands at byte 0.
                size_t out = (i * m_v + row) * m_pitch;
                const uint32_t first = m_border ? m_scene.border_start : m_scene.display_start;
                const uint32_t last = m_border ? m_scene.border_end() : m_scene.display_end();
                for (uint32_t x = first; x < last; ++x) {
                    uint32_t pixel = border_pixel;
                    if (x >= m_scene.display_start && x < m_scene.display_end())
                        pixel = ReferencePixel(m_s, m_palette, m_depth.bpp,
                                               GuestPixel(bytes, m_depth.bpp, x - m_scene.display_start));
                    PutPixel(buffer, out, pixel, m_bytes, m_h);
                    out += m_bytes * m_h;
                }
            }
        }
        return buffer;
    }

    // Reuses the line context but sets only the fields given here, and overwrites m_end_row.
    // EndRow must therefore be checked for Fast before this is called.
    std::vector<uint8_t> FastBorderLines()
    {
        std::vector<uint8_t> buffer(m_pitch * m_rows, GUARD);
        ScanLineConverters::LineContext& line = m_s.Line();
        line.row = buffer.data();
        line.pitch = static_cast<int32_t>(m_pitch);
        line.border_start = m_scene.border_start;
        line.border_end = m_scene.border_end();
        for (uint32_t i = 0; i < LINES; ++i)
            m_s.FillBorderLine();
        m_end_row = static_cast<size_t>(line.row - buffer.data());
        return buffer;
    }

    // Does not consult m_border: a border line is expected to fill the whole span from
    // border_start to border_end even when the fixture was built with border 0.
    std::vector<uint8_t> ReferenceBorderLines() const
    {
        std::vector<uint8_t> buffer(m_pitch * m_rows, GUARD);
        const uint32_t border_pixel = m_s.ConvertColour(m_border_colour);
        for (uint32_t i = 0; i < LINES * m_v; ++i) {
            size_t out = i * m_pitch;
            for (uint32_t x = m_scene.border_start; x < m_scene.border_end(); ++x) {
                PutPixel(buffer, out, border_pixel, m_bytes, m_h);
                out += m_bytes * m_h;
            }
        }
        return buffer;
    }

    ScanLineConverters& S() { return m_s; }
    size_t EndOffset() const { return m_end_offset; }
    size_t EndRow() const { return m_end_row; }
    size_t Pitch() const { return m_pitch; }
    // With the 1 bpp figures, (3 + 3 * 4) % 10 gives 5, one byte past the last one read.
    size_t ExpectedEndOffset() const { return (m_start_offset + LINES * m_line_length) % m_window.size(); }

private:
    HostFormat m_host;
    GuestDepth m_depth;
    uint32_t m_h, m_v, m_border;
    Scene m_scene;
    ScanLineConverters m_s;
    uint32_t m_palette[256];
    uint32_t m_border_colour;
    uint32_t m_line_length;
    std::vector<uint8_t> m_window;
    size_t m_start_offset;
    size_t m_end_offset = 0;
    size_t m_end_row = 0;
    uint32_t m_bytes;
    size_t m_pitch;
    size_t m_rows;
};

// Returns an empty string when the buffers match, so a failed EXPECT_EQ prints the first differing
// position instead of dumping both buffers. `reference` must be at least as long as `fast`; the
// fixture makes them the same size.
std::string FirstDifference(const std::vector<uint8_t>& fast, const std::vector<uint8_t>& reference, size_t pitch)
{
    for (size_t i = 0; i < fast.size(); ++i)
        if (fast[i] != reference[i])
            return "row " + std::to_string(i / pitch) + " byte " + std::to_string(i % pitch) + ": fast " +
                   std::to_string(fast[i]) + ", reference " + std::to_string(reference[i]);
    return "";
}

}  // namespace

TEST(ScanLineConverters, EveryConverterAndFillerMatchesThePixelByPixelReference)
{
    // Sets drop repeats, so their final sizes count the distinct routines that the 224
    // combinations selected.
    std::set<ScanLineConverters::LineConverter> converters;
    std::set<ScanLineConverters::BorderFiller> fillers;
    for (const HostFormat& host : HOSTS)
        for (const GuestDepth& depth : DEPTHS)
            for (uint32_t h = 1; h <= 2; ++h)
                for (uint32_t v = 1; v <= 2; ++v)
                    for (uint32_t border = 0; border <= 1; ++border) {
                        SCOPED_TRACE(std::string("host ") + host.name + ", bpp " + std::to_string(depth.bpp) +
                                     (depth.bpp == 16 ? (depth.large16 ? " large" : " small") : "") + ", h " +
                                     std::to_string(h) + ", v " + std::to_string(v) + ", border " +
                                     std::to_string(border));
                        ConverterFixture fixture(host, depth, h, v, border);
                        converters.insert(fixture.S().SelectedConverter());
                        fillers.insert(fixture.S().SelectedFiller());
                        const std::vector<uint8_t> fast = fixture.Fast();
                        const std::vector<uint8_t> reference = fixture.Reference();
                        EXPECT_EQ(FirstDifference(fast, reference, fixture.Pitch()), "");
                        EXPECT_EQ(fixture.EndOffset(), fixture.ExpectedEndOffset());
                        // Each guest line must move the row pointer down by v host rows, doubled
                        // rows included.
                        EXPECT_EQ(fixture.EndRow(), ConverterFixture::LINES * v * fixture.Pitch());

                        const std::vector<uint8_t> fast_border = fixture.FastBorderLines();
                        EXPECT_EQ(FirstDifference(fast_border, fixture.ReferenceBorderLines(), fixture.Pitch()), "");
                        EXPECT_EQ(fixture.EndRow(), ConverterFixture::LINES * v * fixture.Pitch());
                    }
    // These totals hold for the whole sweep, so removing a host or depth from the tables can break
    // them even if every comparison passes.
    EXPECT_EQ(converters.size(), 64u);
    EXPECT_EQ(fillers.size(), 8u);
}

// Clearing bit 2 of the index must not change the routine; index 5, for example, has to give the
// same one as index 1. That leaves at most 64 distinct converters among 128 indices and 8 fillers
// among 16, the totals expected by the sweep above.
TEST(ScanLineConverters, TheHorizontalBitNamesTheSameRoutine)
{
    for (uint32_t index = 0; index < 128; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(ScanLineConverters::ConverterAt(index), ScanLineConverters::ConverterAt(index & ~4u));
    }
    for (uint32_t index = 0; index < 16; ++index)
        EXPECT_EQ(ScanLineConverters::FillerAt(index), ScanLineConverters::FillerAt(index & ~4u));
}

// The count is the length of the lowest run and the shift is its starting bit. 0x0F0F gives 4 and
// 0 because the second run, at bit 8, is ignored; an empty mask gives 0 for both.
TEST(ScanLineConverters, MaskToBitsFindsTheLowestRunOfSetBits)
{
    struct Row {
        uint32_t mask, count, shift;
    } rows[] = {
        {0xF800, 5, 11}, {0x07E0, 6, 5}, {0x001F, 5, 0}, {0x7C00, 5, 10},
        {0xFF0000, 8, 16}, {0xFF000000, 8, 24}, {0, 0, 0}, {0x0F0F, 4, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mask);
        // Neither 99 appears in the table, so an output left unwritten, as might happen for mask
        // 0, fails the test.
        uint32_t count = 99, shift = 99;
        ScanLineConverters::MaskToBits(row.mask, count, shift);
        EXPECT_EQ(count, row.count);
        EXPECT_EQ(shift, row.shift);
    }
}

// Colours have red in the low byte. Channels are cut to their top bits: blue 0x80 on a five-bit
// channel becomes 0x80 >> 3, or 0x10. With eight-bit channels nothing is lost and only the order
// changes, so 0x123456 becomes 0x563412.
TEST(ScanLineConverters, ConvertColourPlacesTheTopBitsOfEachChannel)
{
    struct Row {
        const char* host;
        uint32_t bits, red, green, blue;
        uint32_t colour, pixel;
    } rows[] = {
        {"565 white", 16, 0xF800, 0x07E0, 0x001F, 0xFFFFFF, 0xFFFF},
        {"565 red", 16, 0xF800, 0x07E0, 0x001F, 0x0000FF, 0xF800},
        {"565 green", 16, 0xF800, 0x07E0, 0x001F, 0x00FF00, 0x07E0},
        {"565 blue 0x80", 16, 0xF800, 0x07E0, 0x001F, 0x800000, 0x0010},
        {"555 green", 16, 0x7C00, 0x03E0, 0x001F, 0x00FF00, 0x03E0},
        {"8888", 32, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0x563412},
        {"888", 24, 0xFF0000, 0x00FF00, 0x0000FF, 0xABCDEF, 0xEFCDAB},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        ScanLineConverters s;
        s.ReadPixelFormat(row.bits, row.red, row.green, row.blue);
        EXPECT_EQ(s.ConvertColour(row.colour), row.pixel);
    }
}

namespace {

// A 565 host, 1:1, one line of `bytes` at the window start.
struct OneLine {
    // The line context inside `s` points into `window` and `out`. A test that reassigns either
    // vector must set the matching pointers again before converting.
    ScanLineConverters s;
    // Starts all zero. Tests fill in the entries they need and then call BuildPalette, which the
    // constructor does not do.
    uint32_t palette[256] = {};
    std::vector<uint8_t> window;
    std::vector<uint8_t> out;

    OneLine(uint32_t bpp, uint32_t large16, std::vector<uint8_t> bytes, uint32_t width)
    {
        s.ReadPixelFormat(16, 0xF800, 0x07E0, 0x001F);
        s.SetGuestDepth(bpp);
        s.SetLarge16bitPalette(large16);
        s.SetPixelDepth(0, 0);
        // The bytes must be in place before the context below takes pointers to them.
        window = std::move(bytes);
        out.assign(width * 2 + 16, GUARD);
        ScanLineConverters::LineContext& line = s.Line();
        line.row = out.data();
        // The pitch is the whole buffer, so one converted line leaves `row` at its end. Converting
        // again requires resetting `row` first.
        line.pitch = static_cast<int32_t>(out.size());
        line.line_length = static_cast<uint32_t>(window.size());
        line.display_start = 0;
        line.display_end = width;
        line.window_start = window.data();
        line.window_end = window.data() + window.size();
        line.current = window.data();
    }
    uint16_t Pixel(uint32_t i) const
    {
        uint16_t value;
        std::memcpy(&value, &out[i * 2], 2);
        return value;
    }
};

}  // namespace

// Bit 0 of 0x01 is set, so pixel 0 takes entry 1 and the other seven take entry 0. Taking the high
// bit first would put the blue pixel at the far end.
TEST(ScanLineConverters, OneBitPerPixelOnASixteenBitHostTakesBitZeroFirst)
{
    OneLine one(1, 1, {0x01}, 8);
    one.palette[0] = 0x0000FF;  // red
    one.palette[1] = 0xFF0000;  // blue
    one.s.BuildPalette(one.palette);
    // One guest byte holds eight pixels, and at two bytes each they come to 16 bytes of output,
    // exactly the width of this line.
    EXPECT_EQ(one.s.OutputUnitBytes(), 16u);
    one.s.ConvertLine();
    EXPECT_EQ(one.Pixel(0), 0x001F);
    for (uint32_t i = 1; i < 8; ++i)
        EXPECT_EQ(one.Pixel(i), 0xF800) << i;
    EXPECT_EQ(one.out[16], GUARD);
}

// The bytes 0x23, 0x01 form the value 0x0123. Each entry used has only its own channel set, so
// white appears only if all three are looked up correctly: 0xF8 fills five bits and 0xFC fills
// six.
TEST(ScanLineConverters, SixteenBitPixelsTakeRedGreenAndBlueFromThreePaletteEntries)
{
    for (uint32_t large = 0; large <= 1; ++large) {
        SCOPED_TRACE(large ? "large table" : "small tables");
        OneLine one(16, large, {0x23, 0x01}, 1);
        one.palette[0x23] = 0x0000F8;  // red from entry 0x23
        one.palette[0x12] = 0x00FC00;  // green from entry 0x12
        one.palette[0x01] = 0xF80000;  // blue from entry 0x01
        one.s.BuildPalette(one.palette);
        one.s.ConvertLine();
        EXPECT_EQ(one.Pixel(0), 0xFFFF);
        // Clearing entry 0x23 must remove red and nothing else, which leaves green and blue at
        // full: 0x07FF.
        one.palette[0x23] = 0;
        one.s.BuildPalette(one.palette);
        // The first conversion moved both pointers on, so they go back to the start to draw the
        // same pixel again.
        one.s.Line().row = one.out.data();
        one.s.Line().current = one.window.data();
        one.s.ConvertLine();
        EXPECT_EQ(one.Pixel(0), 0x07FF);
    }
}

// Every entry carries just one channel, so reading the bytes in another order would leave a
// channel dark. Entry 0xFF is black, so a converter that used the fourth byte for a channel would
// also miss 0xFFFF.
TEST(ScanLineConverters, ThirtyTwoBitPixelsIgnoreTheFourthByte)
{
    OneLine one(32, 1, {0x33, 0x22, 0x11, 0xFF}, 1);
    one.palette[0x33] = 0x0000F8;
    one.palette[0x22] = 0x00FC00;
    one.palette[0x11] = 0xF80000;
    one.palette[0xFF] = 0x000000;
    one.s.BuildPalette(one.palette);
    one.s.ConvertLine();
    EXPECT_EQ(one.Pixel(0), 0xFFFF);
}

TEST(ScanLineConverters, APaletteChangeBetweenLinesTakesEffectFromTheNextLine)
{
    OneLine one(8, 1, {0x05, 0x05}, 2);
    // The new buffer makes the row pointer set by the constructor stale, so it is pointed at the
    // new storage next.
    one.out.assign(64, GUARD);
    one.s.Line().row = one.out.data();
    one.s.Line().pitch = 8;
    // One byte per line makes the two lines start at window bytes 0 and 1. Both hold 0x05, so only
    // the palette change can make their first pixels differ.
    one.s.Line().line_length = 1;
    one.palette[5] = 0x0000FF;
    one.s.BuildPalette(one.palette);
    one.s.ConvertLine();
    one.palette[5] = 0xFF0000;
    one.s.BuildPalette(one.palette);
    one.s.ConvertLine();
    uint16_t first, second;
    std::memcpy(&first, &one.out[0], 2);
    std::memcpy(&second, &one.out[8], 2);
    EXPECT_EQ(first, 0xF800);
    EXPECT_EQ(second, 0x001F);
}

// Value 2 maps to green, 0x07E0, and value 1 to red, so any green pixel in the output betrays a
// read from outside the window. Untouched guard bytes read as 0xA5A5 and do not trigger the check.
TEST(ScanLineConverters, ALineLongerThanTheWindowNeverReadsOutsideIt)
{
    // Memory around the window holds pixel value 2; the window holds 1.
    std::vector<uint8_t> memory(64, 2);
    std::fill(memory.begin() + 16, memory.begin() + 24, 1);
    ScanLineConverters s;
    s.ReadPixelFormat(16, 0xF800, 0x07E0, 0x001F);
    s.SetGuestDepth(8);
    s.SetPixelDepth(0, 0);
    uint32_t palette[256] = {};
    palette[1] = 0x0000FF;
    palette[2] = 0x00FF00;
    s.BuildPalette(palette);
    struct Row {
        const char* name;
        // The window is bytes 16 to 23, so the three cases start inside it, before it and after
        // it. ConvertLine has to cope with a read position that is already out of range.
        size_t current;  // offset into memory
    } rows[] = {{"inside", 20}, {"below the window", 2}, {"above the window", 40}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> out(64, GUARD);
        ScanLineConverters::LineContext& line = s.Line();
        line.row = out.data();
        line.pitch = 64;
        // Twenty bytes from an 8-byte window need more than one wrap, so a single split at the
        // window's end is not enough.
        line.line_length = 20;  // more than the 8-byte window
        line.display_start = 0;
        line.display_end = 20;
        line.window_start = memory.data() + 16;
        line.window_end = memory.data() + 24;
        line.current = memory.data() + row.current;
        s.ConvertLine();
        for (size_t i = 0; i < 64; i += 2) {
            uint16_t pixel;
            std::memcpy(&pixel, &out[i], 2);
            EXPECT_NE(pixel, 0x07E0) << "pixel " << i / 2 << " came from outside the window";
        }
        // Whatever the starting position, the read position left for the next line must be back
        // inside the window; window_end itself is not allowed.
        EXPECT_GE(line.current, line.window_start);
        EXPECT_LT(line.current, line.window_end);
    }
}

// Skipping moves the state as a drawn line would: v rows down, here 2 * 100 bytes, and line_length
// bytes on through the 40-byte window. From 23 it reaches 39 without wrapping; from 24 it lands
// exactly on the end and must become 0; from 30, 46 wraps to 6.
TEST(ScanLineConverters, SkipDisplayLineMovesRowAndReadPositionWithTheWrap)
{
    std::vector<uint8_t> window(40);
    ScanLineConverters s;
    s.SetScales(1, 2);
    ScanLineConverters::LineContext& line = s.Line();
    std::vector<uint8_t> rows_buffer(256);
    uint8_t* row = rows_buffer.data();
    line.row = row;
    line.pitch = 100;
    line.line_length = 16;
    line.window_start = window.data();
    line.window_end = window.data() + 40;
    struct Row {
        size_t from, to;
    } rows[] = {{0, 16}, {23, 39}, {24, 0}, {30, 6}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.from);
        line.row = row;
        line.current = window.data() + r.from;
        s.SkipDisplayLine();
        EXPECT_EQ(line.current, window.data() + r.to);
        EXPECT_EQ(line.row, row + 200);
    }
    // With no read position the skip must do nothing at all, so the row pointer stays put too.
    line.current = nullptr;
    line.row = row;
    s.SkipDisplayLine();
    EXPECT_EQ(line.row, row);
}

// Pointer data has two 32-bit words per row, 32 pixels of two bits, lowest bits first. Doubling
// puts pointer pixel n at x 4 + 2n and pointer row r at y 2 + 2r, so pixel 16 shows at x 36 and
// row 2 at y 6 and 7.
TEST(ScanLineConverters, DrawPointerOverlaysColoursAndClipsToTheBuffer)
{
    ScanLineConverters s;  // 32-bit host
    s.SetScales(2, 2);
    s.ReadPixelFormat(32, 0xFF0000, 0x00FF00, 0x0000FF);
    const uint32_t colours[4] = {0, 0x0000FF, 0x00FF00, 0xFF0000};
    s.SetCursorColours(colours);
    const uint32_t width = 40, height = 10;
    // The four spare pixels per row catch drawing past `width`, which would otherwise spill into
    // the next row unnoticed.
    const int32_t pitch = (width + 4) * 4;
    std::vector<uint8_t> buffer(pitch * (height + 2), GUARD);
    // Row 0: pixel 0 colour 1, pixel 1 colour 2, pixel 16 colour 3. Row 1 empty. Row 2:
    // every pixel colour 3.
    const uint32_t data[6] = {0x00000009, 0x00000003, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF};
    s.DrawPointer(buffer.data(), pitch, width, height, 4, 2, 3, reinterpret_cast<const uint8_t*>(data));
    auto pixel = [&](uint32_t x, uint32_t y) {
        uint32_t value;
        std::memcpy(&value, &buffer[y * pitch + x * 4], 4);
        return value;
    };
    const uint32_t guard = 0xA5A5A5A5;
    EXPECT_EQ(pixel(4, 2), 0xFF0000u);
    EXPECT_EQ(pixel(5, 3), 0xFF0000u);
    EXPECT_EQ(pixel(6, 2), 0x00FF00u);
    EXPECT_EQ(pixel(8, 2), guard);  // colour 0 is transparent
    EXPECT_EQ(pixel(36, 2), 0x0000FFu);
    EXPECT_EQ(pixel(38, 2), guard);  // pixel 17: no colour
    for (uint32_t x = 0; x < width; ++x)
        EXPECT_EQ(pixel(x, 4), guard) << x;  // the empty row draws nothing
    EXPECT_EQ(pixel(4, 6), 0x0000FFu);
    // Row 2 would run to x 68 when doubled. It has to be drawn up to the last column, 39, and cut
    // there.
    EXPECT_EQ(pixel(39, 7), 0x0000FFu);
    // Nothing right of the buffer's width or below its height.
    for (uint32_t y = 0; y < height + 2; ++y)
        for (uint32_t x = width; x < width + 4; ++x)
            EXPECT_EQ(pixel(x, y), guard) << x << "," << y;
    // With a height of 1, even the second copy of the doubled first row falls outside, so every
    // byte after the first row must keep its guard value.
    std::vector<uint8_t> low(pitch * 3, GUARD);
    s.DrawPointer(low.data(), pitch, width, 1, 0, 0, 3, reinterpret_cast<const uint8_t*>(data));
    for (size_t i = pitch; i < low.size(); ++i)
        ASSERT_EQ(low[i], GUARD) << i;
}
