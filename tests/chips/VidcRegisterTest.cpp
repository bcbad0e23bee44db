// The two VIDC register decoders, written through the bus as the guest writes them:
// colours, the VIDC1 palette fan-out at 8 bits per pixel, the VIDC20 palette address,
// timing words to geometry and line time, depths, and the sound settings.
#include <gtest/gtest.h>

#include <functional>

#include "VideoSoundMachine.h"
#include "chips/Vidc1.h"
#include "chips/Vidc20.h"

namespace {

constexpr uint32_t VIDC = VidcBase::WINDOW_BASE;

// Puts one VIDC, of either kind, on a bus with test peers. Tests write words as the guest does,
// then read the results from the chip's own record, its accessors and the sound renderer's log.
// Settings have to go into `m.settings` before Start.
template <typename Chip>
struct ChipUnderTest {
    explicit ChipUnderTest(bool with_sound = true)
    {
        m.Add(new TestInterrupts);
        m.Add(new TestIocControl);
        m.Add(new TestScheduler);
        m.Add(new TestRenderer);
        // Without sound the `sound` pointer stays null, so a test built that way can check only
        // the chip itself, not a log.
        if (with_sound)
            sound = m.Add(new LoggingSoundRenderer);
        chip = m.Add(new Chip);
    }
    void Start()
    {
        m.Start();
        // Reset itself raises several change words, so they are cleared here. What a test then
        // sees in Changes comes from its own writes.
        ClearChanges();
    }
    void Write(uint32_t value) { m.Write(VIDC, value); }
    // A reference to the live record, not a copy: ClearChanges resets the chip's own change words
    // through it.
    VidcRecord& V() { return *chip->VidcInterface(); }
    void ClearChanges()
    {
        VidcRecord& v = V();
        v.palette_changed = v.any_changed = v.frame_size_changed = v.windows_changed = 0;
        v.cursor_colours_changed = v.border_colour_changed = v.cursor_changed = v.depth_changed = 0;
    }
    // The change words as a string of 0s and 1s in record order.
    std::string Changes()
    {
        // The positions are palette, any, frame size, windows, cursor colours, border colour,
        // cursor, depth. For example "01000100" means that any and border colour are set. A new
        // word must go into both this list and ClearChanges, and it lengthens every expected
        // string.
        const VidcRecord& v = V();
        std::string s;
        for (uint32_t w : {v.palette_changed, v.any_changed, v.frame_size_changed, v.windows_changed,
                           v.cursor_colours_changed, v.border_colour_changed, v.cursor_changed, v.depth_changed})
            s += w != 0 ? '1' : '0';
        return s;
    }

    ChipMachine m;
    LoggingSoundRenderer* sound = nullptr;
    Chip* chip = nullptr;
};

// The VIDC1 word of a timing register: value t in data bits 14-23.
uint32_t Timing1(uint32_t reg, uint32_t t)
{
    // Timing1(0x80, 100) gives 0x80190000. A value above 1023 would spill out of bit 23 into the
    // register number.
    return reg << 24 | t << 14;
}

// ColourWord repeats each 4-bit part to fill a byte, so 0xA becomes 0xAA. HighNibbleBits spreads
// the four bits of k over a 12-bit colour: bit 0 goes to 0x008, bit 1 to 0x040, bit 2 to 0x080 and
// bit 3 to 0x800. So k = 5 gives 0x008 | 0x080 = 0x088.
TEST(Vidc1Registers, ColourTableDoublesEachNibble)
{
    EXPECT_EQ(Vidc1::ColourWord(0xABC), 0x00AABBCCu);
    EXPECT_EQ(Vidc1::ColourWord(0xFFF), 0x00FFFFFFu);
    EXPECT_EQ(Vidc1::ColourWord(0x000), 0u);
    EXPECT_EQ(Vidc1::ColourWord(0x00F), 0x000000FFu);
    const uint32_t expected[16] = {0x000, 0x008, 0x040, 0x048, 0x080, 0x088, 0x0C0, 0x0C8,
                                   0x800, 0x808, 0x840, 0x848, 0x880, 0x888, 0x8C0, 0x8C8};
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(Vidc1::HighNibbleBits(k), expected[k]) << k;
}

TEST(Vidc1Registers, Colours)
{
    struct Row {
        uint32_t value;
        // Picks the record field that the row is about, so that one loop can check different
        // fields.
        std::function<uint32_t(VidcRecord&)> field;
        uint32_t colour;
        const char* changes;
    };
    // The top byte selects the register in steps of 4: 0x08 is palette entry 2 and 0x3C is entry
    // 15, while 0x44 to 0x4C are cursor colours 1 to 3. Only the low 12 bits are colour:
    // 0x08FFF123 has bits 12-23 set and still gives 0x112233.
    const Row rows[] = {
        {0x4000000F, [](VidcRecord& v) { return v.border_colour; }, 0x000000FF, "01000100"},
        {0x44000F00, [](VidcRecord& v) { return v.cursor_colours[1]; }, 0x00FF0000, "01001000"},
        {0x480000F0, [](VidcRecord& v) { return v.cursor_colours[2]; }, 0x0000FF00, "01001000"},
        {0x4C000ABC, [](VidcRecord& v) { return v.cursor_colours[3]; }, 0x00AABBCC, "01001000"},
        {0x08FFF123, [](VidcRecord& v) { return v.palette[2]; }, 0x00112233, "11000000"},
        {0x3C000FFF, [](VidcRecord& v) { return v.palette[15]; }, 0x00FFFFFF, "11000000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        // A new machine for each row, so no colour or change word left by an earlier row can
        // satisfy a later one.
        ChipUnderTest<Vidc1> c;
        c.Start();
        c.Write(row.value);
        EXPECT_EQ(row.field(c.V()), row.colour);
        EXPECT_EQ(c.Changes(), row.changes);
        // Register 0x40, where a cursor colour 0 would sit, is the border colour, so entry 0 stays
        // zero in every row.
        EXPECT_EQ(c.V().cursor_colours[0], 0u);
    }
}

// At 8 bits per pixel one palette register feeds the 16 entries that share its low nibble;
// register 3 sets 3, 19, 35 and so on up to 243. The entry's high nibble supplies four of the
// colour bits through HighNibbleBits, and the written word supplies the rest.
TEST(Vidc1Registers, PaletteFansOutAtEightBitsPerPixel)
{
    ChipUnderTest<Vidc1> c;
    c.Start();
    c.Write(0xE000000C);  // depth code 3
    ASSERT_EQ(c.V().bits_per_pixel, 8);
    // 0x737 has all four of the bits in 0x8C8 clear, so whatever the entry number adds is visible.
    // Entry 3 adds nothing and gives 0x773377; entry 243 adds 0x8C8, which makes 0xFFF and so
    // 0xFFFFFF.
    c.Write(0x0C000737);  // palette register 3
    for (uint32_t n = 0; n < 256; ++n) {
        SCOPED_TRACE(n);
        if ((n & 15) == 3)
            EXPECT_EQ(c.V().palette[n], Vidc1::ColourWord(Vidc1::HighNibbleBits(n >> 4) | 0x737));
        else
            EXPECT_EQ(c.V().palette[n], 0u);
    }
    EXPECT_EQ(c.V().palette[3], 0x00773377u);
    EXPECT_EQ(c.V().palette[243], 0x00FFFFFFu);

    // A depth change alone leaves the palette; at 4 bits per pixel one entry changes.
    c.Write(0xE0000008);
    EXPECT_EQ(c.V().palette[243], 0x00FFFFFFu);
    // Entry 19 keeps its colour from the earlier fan-out, 0x008 | 0x737 = 0x73F, because this
    // write reaches entry 3 alone.
    c.Write(0x0C000111);
    EXPECT_EQ(c.V().palette[3], 0x00111111u);
    EXPECT_EQ(c.V().palette[19], Vidc1::ColourWord(Vidc1::HighNibbleBits(1) | 0x737));
}

TEST(Vidc1Registers, TimingWordsToGeometry)
{
    struct Row {
        uint32_t value;
        std::function<uint32_t(VidcRecord&)> field;
        uint32_t expected;
        const char* changes;
    };
    // Horizontal values count in pairs of pixels: frame width is 2t + 2, the border edges are 2t +
    // 1, and the display edges are 2t + 3 plus an offset that is 16 at the reset depth. The cursor
    // position has one more bit, hence the shift by 13, and adds 6. Vertical values are t + 1.
    // Words that decode to nothing still set the any word.
    const Row rows[] = {
        {Timing1(0x80, 100), [](VidcRecord& v) { return v.frame_width; }, 202, "01100000"},
        {Timing1(0x88, 10), [](VidcRecord& v) { return v.border_start; }, 21, "01010000"},
        {Timing1(0x8C, 100), [](VidcRecord& v) { return v.display_start; }, 219, "01010000"},  // 2t + 16 + 3
        {Timing1(0x90, 200), [](VidcRecord& v) { return v.display_end; }, 419, "01010000"},
        {Timing1(0x94, 300), [](VidcRecord& v) { return v.border_end; }, 601, "01010000"},
        {0x98000000 | 0x123 << 13, [](VidcRecord& v) { return v.cursor_x; }, 0x129, "01000010"},
        {Timing1(0xA0, 311), [](VidcRecord& v) { return v.frame_height; }, 312, "01100000"},
        {Timing1(0xA8, 5), [](VidcRecord& v) { return v.border_first_line; }, 6, "01010000"},
        {Timing1(0xAC, 40), [](VidcRecord& v) { return v.display_first_line; }, 41, "01010000"},
        {Timing1(0xB0, 295), [](VidcRecord& v) { return v.display_end_line; }, 296, "01010000"},
        {Timing1(0xB4, 1023), [](VidcRecord& v) { return v.border_end_line; }, 1024, "01010000"},
        {Timing1(0xB8, 10), [](VidcRecord& v) { return v.cursor_first_line; }, 11, "01000010"},
        {Timing1(0x84, 7), [](VidcRecord&) { return 0u; }, 0, "01000000"},  // sync width: kept only
        {Timing1(0x9C, 7), [](VidcRecord&) { return 0u; }, 0, "01000000"},  // interlace
        {0x41000FFF, [](VidcRecord& v) { return v.border_colour; }, 0, "01000000"},  // not decoded
        {0x50000FFF, [](VidcRecord&) { return 0u; }, 0, "01000000"},
        {0xFF000FFF, [](VidcRecord&) { return 0u; }, 0, "01000000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        ChipUnderTest<Vidc1> c;
        c.Start();
        c.Write(row.value);
        EXPECT_EQ(row.field(c.V()), row.expected);
        EXPECT_EQ(c.Changes(), row.changes);
    }
}

TEST(Vidc1Registers, RawTimingValuesAreKept)
{
    ChipUnderTest<Vidc1> c;
    c.Start();
    // Registers lie 4 apart from 0x80, in the order of the VidcTiming indices. A different value
    // for each shows up a store into the wrong slot.
    for (uint32_t i = 0; i < VidcTiming::Count; ++i)
        c.Write(Timing1(0x80 + 4 * i, 100 + i));
    for (uint32_t i = 0; i < VidcTiming::Count; ++i) {
        // Timing1 shifts by 14 but the cursor start is read from bit 13, so its raw value comes
        // out doubled: index 6 is written with 106 and holds 212.
        SCOPED_TRACE(i);
        // The horizontal cursor start keeps the 11-bit value (one more bit below).
        EXPECT_EQ(c.chip->TimingRaw(i), i == VidcTiming::HorizontalCursorStart ? 2 * (100 + i) : 100 + i);
    }
    c.m.machine->Reset();
    for (uint32_t i = 0; i < VidcTiming::Count; ++i)
        EXPECT_EQ(c.chip->TimingRaw(i), 0u);
}

// A depth change reworks the display edges from the kept raw values, without new timing writes.
// The offset drops from 16 to 2, so the start goes from 219 to 205 and the end from 619 to 2 x 300
// + 2 + 3 = 605.
TEST(Vidc1Registers, ControlRecomputesTheDisplayWindowForTheDepth)
{
    ChipUnderTest<Vidc1> c;
    c.Start();
    c.Write(Timing1(0x8C, 100));
    c.Write(Timing1(0x90, 300));
    EXPECT_EQ(c.V().display_start, 219u);
    c.ClearChanges();
    c.Write(0xE000000C);  // 8 bits per pixel
    EXPECT_EQ(c.V().display_start, 205u);  // 2 x 100 + 2 + 3
    EXPECT_EQ(c.V().display_end, 605u);
    EXPECT_EQ(c.Changes(), "01010001");
    // The same depth again moves nothing.
    c.ClearChanges();
    c.Write(0xE000000C);
    // The windows word is set only when the edges really move, while the depth word is set by the
    // control write even if the depth is the same.
    EXPECT_EQ(c.Changes(), "01000001");
}

// The height is the raw end minus the raw start, or 0 when the end lies before the start. Both raw
// values are kept, so a write to either one reworks it: with end 20, start 10 gives 10, start 25
// gives 0 and start 12 gives 8. The extra 1 in the first line plays no part.
TEST(Vidc1Registers, CursorHeight)
{
    ChipUnderTest<Vidc1> c;
    c.Start();
    c.Write(Timing1(0xB8, 10));
    c.Write(Timing1(0xBC, 5));
    EXPECT_EQ(c.V().cursor_height, 0u);
    c.Write(Timing1(0xBC, 20));
    EXPECT_EQ(c.V().cursor_height, 10u);
    EXPECT_EQ(c.V().cursor_first_line, 11u);
    c.Write(Timing1(0xB8, 25));
    EXPECT_EQ(c.V().cursor_height, 0u);
    c.Write(Timing1(0xB8, 12));
    EXPECT_EQ(c.V().cursor_height, 8u);
}

TEST(Vidc1Registers, LineTimeFromHorizontalCycleAndPixelRate)
{
    struct Row {
        uint32_t selector;
        uint32_t pixel_clock, line_time;
    };
    // Horizontal cycle 511: 1024 pixels a line.
    const Row rows[] = {{0, 4, 256}, {1, 6, 170}, {2, 8, 128}, {3, 12, 85}};
    // The line time is the frame width divided by the pixel clock, rounded down: 1024 / 6 gives
    // 170 and 1024 / 12 gives 85. The selector is written first, so the horizontal cycle write
    // already works with the new pixel clock.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.selector);
        ChipUnderTest<Vidc1> c;
        c.Start();
        c.Write(0xE0000000 | row.selector);
        c.Write(Timing1(0x80, 511));
        EXPECT_EQ(c.V().frame_width, 1024u);
        EXPECT_EQ(c.chip->PixelClock(), row.pixel_clock);
        EXPECT_EQ(c.chip->TimingDivisor(), 1u);
        EXPECT_EQ(c.chip->LineTime(), row.line_time);
        EXPECT_EQ(c.V().clock_selector, row.selector);
    }
}

// The sound period is the written value plus 2, so 0x30 gives 0x32, which is 50. The rate is sent
// as an interval of 50 x 24 = 1200 with the VIDC clock as the byte count.
TEST(Vidc1Registers, SoundFrequencyAndStereo)
{
    ChipUnderTest<Vidc1> c;
    c.Start();
    c.Write(0xC0000030);
    c.Write(0x60000005);
    c.Write(0x64000003);
    c.Write(0x7C00000F);
    c.Write(0x80000000 | 511 << 14);  // any timing recompute sends the rate again
    // The stereo registers are rotated by one: 0x60 is channel 7, 0x64 is channel 0 and 0x7C is
    // channel 6. Only the low three bits of the position count, so 0xF arrives as 7.
    const std::vector<std::string> expected = {"rate 1200 24", "stereo 7 5", "stereo 0 3", "stereo 6 7",
                                               "rate 1200 24"};
    EXPECT_EQ(c.sound->log, expected);
    EXPECT_EQ(c.chip->SoundPeriod(), 0x32u);

    // The clock scales the rate.
    c.V().SetVidcClock(c.chip->VidcInterface(), 48);
    // Changing the clock sends the rate at once. The interval stays 1200 and the byte count
    // doubles with the clock, as does the pixel clock, from 4 to 8.
    EXPECT_EQ(c.sound->log.back(), "rate 1200 48");
    EXPECT_EQ(c.chip->PixelClock(), 8u);
}

// The period is still stored when nobody listens. The VIDC20 differs: without a sound renderer it
// ignores the sound write altogether.
TEST(Vidc1Registers, WithoutSoundChannelTheSoundCallsAreSkipped)
{
    ChipUnderTest<Vidc1> c(false);
    c.Start();
    c.Write(0xC0000030);
    c.Write(0x60000005);
    EXPECT_EQ(c.chip->SoundPeriod(), 0x32u);
    EXPECT_EQ(c.Changes(), "01000000");
}

TEST(Vidc1Registers, ReadsAndNarrowWritesPassDown)
{
    ChipUnderTest<Vidc1> c;
    c.Start();
    PhysicalBusMasterRecord* bus = c.m.Master();
    bus->WriteByte(bus, VIDC >> 12, 0, 0x40);
    bus->WriteHalf(bus, VIDC >> 12, 0, 0x4000);
    // Not even the any word is set, so byte and halfword writes never reach the decoder.
    EXPECT_EQ(c.Changes(), "00000000");
    EXPECT_EQ(bus->RawReadWord(bus, VIDC >> 12, 0), 0xFFFFFFFFu);
    // Anywhere in the window decodes the same.
    bus->WriteWord(bus, (VIDC + 0x1FF000) >> 12, 0xFFC, 0x4000000F);
    EXPECT_EQ(c.V().border_colour, 0x000000FFu);
}

// Reset loads its own geometry instead of deriving it from the cleared raw values: raw 0 would
// give a frame width of 2, not 252. The line time is likewise a fixed start value, since 252
// pixels at a pixel clock of 4 would take 63 ticks.
TEST(Vidc1Registers, ResetState)
{
    ChipUnderTest<Vidc1> c;
    c.Start();
    c.Write(0x4000000F);
    c.Write(0xE000000C);
    c.Write(Timing1(0xA0, 20));
    c.ClearChanges();
    c.sound->log.clear();
    c.m.machine->Reset();
    EXPECT_EQ(c.V().border_colour, 0u);
    EXPECT_EQ(c.V().bits_per_pixel, 1);
    EXPECT_EQ(c.V().clock_selector, 0);
    EXPECT_EQ(c.V().frame_height, 399u);
    EXPECT_EQ(c.V().frame_width, 252u);
    EXPECT_EQ(c.chip->LineTime(), 256u);
    EXPECT_EQ(c.chip->SoundPeriod(), 1u);
    EXPECT_EQ(c.chip->Flyback(), 1u);
    EXPECT_EQ(c.Changes(), "11011110");  // frame size and depth words untouched
    EXPECT_TRUE(c.sound->log.empty()) << "reset pushes nothing to the sound renderer";
}

// The synthesiser setting outlives a single chip, so it is put back to V = R = 1 both before and
// after each test. Otherwise the line times here would depend on which tests ran earlier. The log
// and change words are cleared last, to hide the set-up write.
class Vidc20Registers : public testing::Test {
protected:
    Vidc20Registers()
    {
        c.Start();
        c.Write(0xD0000000);  // synthesiser V = R = 1 (shared by every VIDC20)
        c.sound->log.clear();
        c.ClearChanges();
    }
    ~Vidc20Registers() override { c.Write(0xD0000000); }

    ChipUnderTest<Vidc20> c;
};

// The address write only moves the pointer and leaves the palette word clear. Each colour write
// then stores 24 bits and steps the pointer, which goes from 255 back to 0. Bits 24-27 of a colour
// write are ignored, as the 0x0F word shows.
TEST_F(Vidc20Registers, PaletteAddressAutoIncrementsAndWraps)
{
    c.Write(0x100000FF);
    EXPECT_EQ(c.Changes(), "01000000");
    c.Write(0x00123456);
    c.Write(0x0F654321);
    EXPECT_EQ(c.V().palette[255], 0x00123456u);
    EXPECT_EQ(c.V().palette[0], 0x00654321u);
    EXPECT_EQ(c.chip->PaletteAddress(), 1);
    EXPECT_EQ(c.Changes(), "11000000");
}

TEST_F(Vidc20Registers, ColoursAndUndecodedGroups)
{
    struct Row {
        uint32_t value;
        std::function<uint32_t(VidcRecord&)> field;
        uint32_t expected;
        const char* changes;
    };
    // The top nibble alone selects a colour group, so the 0xF in 0x4FABCDEF has no effect, and the
    // 24 bits are stored as they are. In groups 8 and 9 bits 24-27 select a sub-register instead.
    const Row rows[] = {
        {0x4FABCDEF, [](VidcRecord& v) { return v.border_colour; }, 0xABCDEF, "01000100"},
        {0x50112233, [](VidcRecord& v) { return v.cursor_colours[1]; }, 0x112233, "01001000"},
        {0x60445566, [](VidcRecord& v) { return v.cursor_colours[2]; }, 0x445566, "01001000"},
        {0x7F778899, [](VidcRecord& v) { return v.cursor_colours[3]; }, 0x778899, "01001000"},
        {0x20FFFFFF, [](VidcRecord&) { return 0u; }, 0, "01000000"},
        {0x30FFFFFF, [](VidcRecord&) { return 0u; }, 0, "01000000"},
        {0xA0FFFFFF, [](VidcRecord&) { return 0u; }, 0, "01000000"},
        {0xC0FFFFFF, [](VidcRecord&) { return 0u; }, 0, "01000000"},
        {0xF0FFFFFF, [](VidcRecord&) { return 0u; }, 0, "01000000"},
        {0x87000123, [](VidcRecord&) { return 0u; }, 0, "01000000"},  // horizontal sub 7
        {0x98000123, [](VidcRecord&) { return 0u; }, 0, "01000000"},  // vertical sub 8
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        c.ClearChanges();
        c.Write(row.value);
        EXPECT_EQ(row.field(c.V()), row.expected);
        EXPECT_EQ(c.Changes(), row.changes);
    }
    EXPECT_TRUE(c.sound->log.empty());
}

TEST_F(Vidc20Registers, TimingWordsToGeometry)
{
    struct Row {
        uint32_t value;
        std::function<uint32_t(VidcRecord&)> field;
        uint32_t expected;
        const char* changes;
    };
    const Row rows[] = {
        {0x80000000 | 1016, [](VidcRecord& v) { return v.frame_width; }, 1024, "01100000"},
        {0x82000000 | 100, [](VidcRecord& v) { return v.border_start; }, 112, "01010000"},
        {0x83000000 | 100, [](VidcRecord& v) { return v.display_start; }, 118, "01010000"},
        {0x84000000 | 900, [](VidcRecord& v) { return v.display_end; }, 918, "01010000"},
        {0x85000000 | 950, [](VidcRecord& v) { return v.border_end; }, 962, "01010000"},
        {0x86000000 | 0x1FFF, [](VidcRecord& v) { return v.cursor_x; }, 0x1FFF + 17, "01000010"},
        {0x90000000 | 0x1FFF, [](VidcRecord& v) { return v.frame_height; }, 0x2001, "01100000"},
        {0x92000000 | 30, [](VidcRecord& v) { return v.border_first_line; }, 31, "01010000"},
        {0x93000000 | 40, [](VidcRecord& v) { return v.display_first_line; }, 41, "01010000"},
        {0x94000000 | 520, [](VidcRecord& v) { return v.display_end_line; }, 521, "01010000"},
        {0x95000000 | 530, [](VidcRecord& v) { return v.border_end_line; }, 531, "01010000"},
        {0x96000000 | 200, [](VidcRecord& v) { return v.cursor_first_line; }, 201, "01000010"},
        {0x97000000 | 232, [](VidcRecord& v) { return v.cursor_height; }, 32, "01000010"},
        {0x96000000 | 240, [](VidcRecord& v) { return v.cursor_height; }, 0, "01000010"},
        {0x81000000 | 0xE007, [](VidcRecord&) { return 0u; }, 0, "01000000"},  // sync width
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        c.ClearChanges();
        c.Write(row.value);
        EXPECT_EQ(row.field(c.V()), row.expected);
        EXPECT_EQ(c.Changes(), row.changes);
    }
    // The row wrote 0xE007; the bits above the low 13 are dropped, leaving 7.
    EXPECT_EQ(c.chip->TimingRaw(VidcTiming::HorizontalSyncWidth), 7u) << "13-bit value";
    EXPECT_EQ(c.chip->TimingRaw(VidcTiming::VerticalCursorEnd), 232u);
    EXPECT_EQ(c.chip->TimingRaw(VidcTiming::HorizontalInterlace), 0u);
}

TEST_F(Vidc20Registers, DepthFromControl)
{
    // The code sits in bits 5-7. Codes 0 to 4 double the depth each time and 6 means 32; codes 5
    // and 7 fall back to 1.
    const uint8_t depths[8] = {1, 2, 4, 8, 16, 1, 32, 1};
    for (uint32_t code = 0; code < 8; ++code) {
        SCOPED_TRACE(code);
        c.ClearChanges();
        c.Write(0xE0000000 | code << 5);
        EXPECT_EQ(c.V().bits_per_pixel, depths[code]);
        EXPECT_EQ(c.Changes(), "01000001");
    }
}

TEST_F(Vidc20Registers, LineTimeFromClocks)
{
    struct Row {
        const char* what;
        uint32_t synth;    // frequency synthesiser word
        uint32_t control;  // control word
        uint32_t pixel_clock, divisor, line_time;
    };
    // Horizontal cycle 1016: 1024 pixels a line, written after the clocks.
    const Row rows[] = {
        {"VIDC clock, divider 1", 0xD0000000, 0xE0000000, 12, 1, 85},
        {"VIDC clock, divider 2", 0xD0000000, 0xE0000004, 12, 2, 170},
        {"synthesiser V 2 R 3", 0xD0000102, 0xE0000000, 24, 3, 128},
        {"divider 8, R 2", 0xD0000001, 0xE000001C, 12, 16, 1365},
        {"host clock (hclk 24), divider 3", 0xD0000102, 0xE0000009, 12, 3, 256},
        {"clock source 2 is the VIDC clock", 0xD0000000, 0xE0000002, 12, 1, 85},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        c.Write(row.synth);
        c.Write(row.control);
        c.Write(0x80000000 | 1016);
        EXPECT_EQ(c.chip->PixelClock(), row.pixel_clock);
        EXPECT_EQ(c.chip->TimingDivisor(), row.divisor);
        EXPECT_EQ(c.chip->LineTime(), row.line_time);
    }
    EXPECT_TRUE(c.sound->log.empty()) << "timing sends no sound rate";
}

// With divider 0 the line time would work out as 0 ticks; it is held at 1, and the batch at one
// line or more, so a raster event still has a delay.
TEST_F(Vidc20Registers, HorizontalCycleBeforeAnyControlWriteGivesOneTickLines)
{
    c.Write(0x80000000 | 1016);
    EXPECT_EQ(c.V().clock_selector, 0) << "reset leaves divider 0";
    EXPECT_EQ(c.chip->LineTime(), 1u);
    EXPECT_GE(c.chip->LineBatch(), 1u);
}

TEST_F(Vidc20Registers, SoundRates)
{
    c.Write(0xB1000000);  // sound control: external clock, 8-bit
    c.Write(0xB0000030);  // sound frequency 0x30: period 0x32, still external
    c.Write(0xB1000003);  // internal clock, 16-bit
    c.Write(0xB0000010);  // period 0x12
    // A control write sends the format and then the rate; a frequency write sends the rate only.
    // On the external clock the rate is 2500 and the clock divided by 100, here 441, whatever the
    // period. The period is stored all the same, so the switch to the internal clock at once gives
    // 50 and 1.
    const std::vector<std::string> expected = {"format 0", "rate 2500 441", "rate 2500 441", "format 1",
                                               "rate 50 1", "rate 18 1"};
    EXPECT_EQ(c.sound->log, expected);
    EXPECT_EQ(c.chip->SoundInterval(), 18u);
    EXPECT_EQ(c.chip->SoundBytes(), 1u);
    EXPECT_EQ(c.chip->SixteenBitSound(), 1u);
}

TEST(Vidc20Settings, SoundClockAndHostClockKeys)
{
    ChipUnderTest<Vidc20> c;
    c.m.settings.SetInt("Vidc20", "SoundClock", 48000, 0);
    c.m.settings.SetInt("Vidc20", "hclk", 64, 0);
    c.Start();
    c.Write(0xD0000000);
    c.Write(0xB1000002);
    // 48000 / 100 = 480, in place of the 441 that the default sound clock gives.
    EXPECT_EQ(c.sound->log.back(), "rate 2500 480");
    c.Write(0xE0000001);  // host clock, divider 1
    c.Write(0x80000000 | 1016);
    // The host clock is halved to get the pixel clock: 64 / 2 = 32, and 1024 pixels then take 32
    // ticks.
    EXPECT_EQ(c.chip->PixelClock(), 32u);
    EXPECT_EQ(c.chip->LineTime(), 32u);
}

TEST(Vidc20Settings, WithoutSoundChannelTheSoundWriteIsDropped)
{
    ChipUnderTest<Vidc20> c(false);
    c.Start();
    c.Write(0xB0000030);
    c.Write(0xB1000000);
    // Both values are still those of reset: the frequency write would have given a period of 0x32,
    // and the control write would have selected clock 0.
    EXPECT_EQ(c.chip->SoundPeriod(), 4u);
    EXPECT_EQ(c.chip->SoundClockSelect(), 1u);
    EXPECT_EQ(c.Changes(), "01000000");
}

// A clock of 1 leaves no whole pixel clock after halving, so 1 is used and a line takes 1024 / 1
// ticks. The second control write meets the same condition again and must stay silent.
TEST(Vidc20Settings, ClockTooSlowForAnyPixelClockUsesOneWithAMessage)
{
    ChipUnderTest<Vidc20> c;
    c.m.settings.SetInt("Vidc20", "VidcClock", 1, 0);
    c.Start();
    c.Write(0xD0000000);
    c.Write(0xE0000000);
    c.Write(0x80000000 | 1016);
    EXPECT_EQ(c.chip->PixelClock(), 1u);
    EXPECT_EQ(c.chip->LineTime(), 1024u);
    c.Write(0xE0000000);
    const std::string all = c.m.console.All();
    const size_t first = all.find("VIDC: the clock of 1 MHz");
    ASSERT_NE(first, std::string::npos) << all;
    EXPECT_EQ(all.find("VIDC: the clock", first + 1), std::string::npos) << "reported once";
}

// Reset is only partial here. The period, sound clock select and sample size return to 4, 1 and
// 16-bit, replacing the 0x32, external and 8-bit written above. The palette address and clock
// source keep the guest's values.
TEST(Vidc20Settings, ResetKeepsPaletteAddressAndClockSource)
{
    ChipUnderTest<Vidc20> c;
    c.Start();
    EXPECT_EQ(c.V().clock_selector, 0);
    c.Write(0x10000042);
    c.Write(0xE0000001);
    c.Write(0xB0000030);
    c.Write(0xB1000000);
    c.m.machine->Reset();
    EXPECT_EQ(c.chip->PaletteAddress(), 0x42);
    EXPECT_EQ(c.chip->ClockSource(), 1);
    EXPECT_EQ(c.chip->SoundPeriod(), 4u);
    EXPECT_EQ(c.chip->SoundClockSelect(), 1u);
    EXPECT_EQ(c.chip->SixteenBitSound(), 1u);
    // The interval still belongs to the external clock although the select is internal again,
    // because reset works out no new rate.
    EXPECT_EQ(c.chip->SoundInterval(), 2500u) << "the last rate sent is kept";
}

} // namespace
