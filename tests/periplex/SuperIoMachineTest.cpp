// The super I/O chips on an Archimedes-style machine (ARM2, IOC): the 765-style floppy
// controller through its ports and DMA window on copies of real ADFS floppies (writes
// and read-only images in FloppyWriteTest.cpp, with the 1772's), the chip's
// configuration, word and window rules, and the IDE channel with IDE discs on real and
// made images.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "SuperIoMachine.h"
#include "arm/ArmProcessor.h"
#include "chips/ChipClasses.h"
#include "tools/armrun/ArmRunClasses.h"

using namespace super_io;

namespace {

const bool s_classes_made = (MakeArmRunClasses(), MakeChipClasses(), true);

constexpr uint32_t K = 1024;

struct Floppy {
    const char* name;
    uint8_t rate;     // the configuration control value the disc needs
    uint8_t sectors;  // per track, numbered from 0, 1,024 bytes each
};
constexpr Floppy FLOPPIES[] = {
    {"ADFS F 1600K.adl", 0, 10}, {"ADFS F+ 1600K.adl", 0, 10}, {"ADFS D 800K.adl", 2, 5},
    {"ADFS E 800K.adl", 2, 5},   {"ADFS E+ 800K.adl", 2, 5},
};

std::vector<uint8_t> Slice(const std::vector<uint8_t>& image, uint64_t offset, uint64_t length)
{
    if (offset + length > image.size())
        return {};
    return std::vector<uint8_t>(image.begin() + static_cast<ptrdiff_t>(offset),
                                image.begin() + static_cast<ptrdiff_t>(offset + length));
}

class FloppyControllerMachine : public SuperIoMachine {
protected:
    bool BuildFloppy(const char* chip, const std::string& image)
    {
        return Build(ArchimedesModel(chip, "[ImageFloppyDrive]\nfilename = \"" + image + "\"\n"));
    }
};

}  // namespace

// Every image at its own rate: (C, H, R) places read with the terminal count on the
// sector's last byte equal the file at ((C x 2 + H) x sectors + R) x 1024; the result
// names the next sector and the command interrupt is raised.
TEST_F(FloppyControllerMachine, RealFloppiesReadThroughTheDmaWindowAsTheFileHoldsThem)
{
    struct Place {
        uint8_t c, h, r;
    };
    const Place places[] = {{0, 0, 0}, {0, 1, 4}, {40, 0, 2}, {41, 1, 3}, {79, 0, 4}, {79, 1, 0}};
    int images = 0;
    for (const Floppy& f : FLOPPIES) {
        SCOPED_TRACE(f.name);
        if (!Copy(f.name, "floppy.adf"))
            continue;
        ++images;
        const std::vector<uint8_t> image = ReadFile(folder.File("floppy.adf"));
        ASSERT_TRUE(BuildFloppy("82c711", folder.File("floppy.adf"))) << console.All();
        FdcStart(f.rate);
        for (const Place& p : places) {
            SCOPED_TRACE(testing::Message() << "C " << int(p.c) << " H " << int(p.h) << " R " << int(p.r));
            EXPECT_EQ(FdcSeek(p.c, p.h), (std::vector<uint8_t>{0x20, p.c}));
            std::vector<uint8_t> data;
            const std::vector<uint8_t> result =
                FdcData(false, false, p.c, p.h, p.r, 3, static_cast<uint8_t>(f.sectors - 1), K, data);
            EXPECT_EQ(data, Slice(image, ((p.c * 2u + p.h) * f.sectors + p.r) * K, K));
            // The next sector's address: past the end of the track, sector 1 of the next
            // cylinder on head 0.
            const bool wraps = p.r + 1 >= f.sectors;
            const uint8_t next_c = static_cast<uint8_t>(wraps ? p.c + 1 : p.c);
            const uint8_t next_h = wraps ? 0 : p.h;
            const uint8_t next_r = static_cast<uint8_t>(wraps ? 1 : p.r + 1);
            EXPECT_EQ(result,
                      (std::vector<uint8_t>{static_cast<uint8_t>(next_h << 2), 0, 0, next_c, next_h, next_r, 3}));
            EXPECT_TRUE(result_irq);
            EXPECT_EQ(R8(Port(0x3F4)), 0x80);
        }
        // Without the terminal count the read goes on to the next sector; with multi-track
        // the end of head 0 continues on head 1 from sector 1.
        EXPECT_EQ(FdcSeek(7, 0), (std::vector<uint8_t>{0x20, 7}));
        std::vector<uint8_t> data;
        const uint8_t last = static_cast<uint8_t>(f.sectors - 1);
        const std::vector<uint8_t> result = FdcData(false, true, 7, 0, last, 3, last, 2 * K, data);
        std::vector<uint8_t> expected = Slice(image, ((7 * 2u + 0) * f.sectors + last) * K, K);
        const std::vector<uint8_t> next = Slice(image, ((7 * 2u + 1) * f.sectors + 1) * K, K);
        expected.insert(expected.end(), next.begin(), next.end());
        EXPECT_EQ(data, expected);
        EXPECT_EQ(result, (std::vector<uint8_t>{0x04, 0, 0, 7, 1, 2, 3}));
        EXPECT_TRUE(result_irq);
        EXPECT_EQ(ReadAt(IRQ_B) & IRQ_B_FLOPPY, 0);  // reading the result lowered it
        Down();
        EXPECT_EQ(ReadFile(folder.File("floppy.adf")), image);
    }
    if (images == 0)
        GTEST_SKIP() << "no ADFS floppy image in " << SharedDisc("");
}

// A 1600K disc at the double-density rate: the drive has no data; nothing moves.
TEST_F(FloppyControllerMachine, AnAdfsFDiscAtTheLowRateEndsWithNoData)
{
    if (!Copy("ADFS F 1600K.adl", "floppy.adf"))
        GTEST_SKIP() << "no ADFS F image";
    ASSERT_TRUE(BuildFloppy("82c711", folder.File("floppy.adf"))) << console.All();
    FdcStart(2);
    FdcSeek(3, 0);
    std::vector<uint8_t> data;
    bool saw_dma = false;
    const std::vector<uint8_t> result = FdcData(false, false, 3, 0, 1, 3, 9, K, data, &saw_dma);
    EXPECT_FALSE(saw_dma);
    EXPECT_TRUE(data.empty());
    ASSERT_EQ(result.size(), 7u);
    EXPECT_EQ(result[0], 0x40);
    EXPECT_EQ(result[1], 0x04);
}

// Formatting cylinder 0 of an empty file gives it nine 512-byte sectors of the fill byte;
// the headers come through the DMA window.
TEST_F(FloppyControllerMachine, FormattingAnEmptyFileMakesATrackThatReadsBack)
{
    const std::string image = folder.File("blank.adf");
    WriteFile(image, {});
    ASSERT_TRUE(BuildFloppy("82c711", image)) << console.All();
    FdcStart(2);
    FdcSeek(0, 0);
    Fdc({0x4D, 0x00, 2, 9, 0x54, 0xE5});
    EXPECT_EQ(R8(Port(0x3F4)), 0x90);
    for (uint8_t r = 1; r <= 9; ++r)
        for (uint8_t b : {uint8_t{0}, uint8_t{0}, r, uint8_t{2}})
            W8(DMA, b);
    EXPECT_EQ(Results(7), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadFile(image), std::vector<uint8_t>(9 * 512, 0xE5));
}

// The controller's answers without a disc: reset senses, version, invalid commands, the
// MSR in each phase, a seek the drive refuses, a size code beyond the buffer.
TEST_F(FloppyControllerMachine, ResetSensesStatusAndRefusals)
{
    ASSERT_TRUE(Build(ArchimedesModel("82c711", ""))) << console.All();
    // Phase 0 after a machine reset: commands are ignored.
    Fdc({0x10});
    EXPECT_EQ(R8(Port(0x3F4)), 0x90);
    EXPECT_EQ(Results(1), std::vector<uint8_t>{0});
    W8(Port(0x3F2), 0x00);
    EXPECT_EQ(R8(Port(0x3F4)), 0x90);  // held in reset
    W8(Port(0x3F2), 0x0C);
    EXPECT_EQ(R8(Port(0x3F4)), 0x80);
    EXPECT_NE(ReadAt(IRQ_B) & IRQ_B_FLOPPY, 0);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Fdc({0x08});
        EXPECT_EQ(R8(Port(0x3F4)), 0xD0);
        EXPECT_EQ(Results(2), (std::vector<uint8_t>{0xC0, 0}));
    }
    EXPECT_EQ(ReadAt(IRQ_B) & IRQ_B_FLOPPY, 0);
    struct Row {
        std::vector<uint8_t> command;
        std::vector<uint8_t> results;
    };
    const Row rows[] = {
        {{0x08}, {0x80}},                                                     // a fifth sense: nothing pending
        {{0x10}, {0x90}},                                                     // version
        {{0x0E}, {0x80}},                                                     // invalid
        {{0x1F}, {0x80}},                                                     // invalid
        {{0x03, 0xDF, 0x02}, {}},                                             // specify
        {{0x13, 0, 0, 0}, {}},                                                // configure
        {{0x04, 0x00}, {0x28}},                                               // sense drive status of the empty drive
        {{0x09, 0, 0, 0, 1, 2, 9, 0x1B, 0xFF}, {0x40, 0x02, 0, 0, 0, 0, 0}},  // write deleted
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "command " << int(row.command[0]));
        for (size_t i = 0; i < row.command.size(); ++i) {
            if (i == 1) {
                EXPECT_EQ(R8(Port(0x3F4)), 0x90);  // receiving the command
            }
            W8(Port(0x3F5), row.command[i]);
        }
        EXPECT_EQ(Results(row.results.size()), row.results);
        EXPECT_EQ(R8(Port(0x3F4)), 0x80);
    }
    // The empty drive refuses the seek: seek end and the PCN all the same.
    EXPECT_EQ(FdcSeek(5, 0), (std::vector<uint8_t>{0x20, 5}));
    // Recalibrating the empty drive fails: no seek end, the PCN stays.
    Fdc({0x07, 0x00});
    Fdc({0x08});
    EXPECT_EQ(Results(2), (std::vector<uint8_t>{0x00, 5}));
    // The empty drive has no data: ST0 bit 6, nothing moves.
    std::vector<uint8_t> data;
    bool saw_dma = false;
    std::vector<uint8_t> result = FdcData(false, false, 5, 0, 1, 2, 9, 512, data, &saw_dma);
    EXPECT_FALSE(saw_dma);
    ASSERT_EQ(result.size(), 7u);
    EXPECT_EQ(result[0], 0x40);
    // Interrupts off in the DOR: the result interrupt stays pending but the line is low.
    W8(Port(0x3F2), 0x14);
    Fdc({0x0F, 0, 1});
    EXPECT_EQ(ReadAt(IRQ_B) & IRQ_B_FLOPPY, 0);
    W8(Port(0x3F2), 0x1C);
    EXPECT_NE(ReadAt(IRQ_B) & IRQ_B_FLOPPY, 0);
    Fdc({0x08});
    EXPECT_EQ(Results(2), (std::vector<uint8_t>{0x20, 1}));
    EXPECT_EQ(ReadAt(IRQ_B) & IRQ_B_FLOPPY, 0);
}

// Size codes 6 and 7 would overflow the 4,096-byte buffer: no data, nothing moves.
TEST_F(FloppyControllerMachine, ASizeCodeBeyondTheBufferEndsWithNoData)
{
    if (!Copy("ADFS E 800K.adl", "floppy.adf"))
        GTEST_SKIP() << "no ADFS E image";
    ASSERT_TRUE(BuildFloppy("82c711", folder.File("floppy.adf"))) << console.All();
    FdcStart(2);
    FdcSeek(0, 0);
    for (bool write : {false, true}) {
        for (uint8_t n : {uint8_t{6}, uint8_t{7}, uint8_t{0xFF}}) {
            SCOPED_TRACE(testing::Message() << (write ? "write" : "read") << " N " << int(n));
            std::vector<uint8_t> data;
            bool saw_dma = false;
            const std::vector<uint8_t> result = FdcData(write, false, 0, 0, 1, n, 4, 8192, data, &saw_dma);
            EXPECT_FALSE(saw_dma);
            EXPECT_EQ(result, (std::vector<uint8_t>{0x40, 0x04, 0, 0, 0, 1, n}));
        }
    }
    // Size code 5 fits: the drive answers for itself (the disc's sectors are 1,024 bytes
    // and this one reads 4,096 from the file).
    std::vector<uint8_t> data;
    const std::vector<uint8_t> result = FdcData(false, false, 0, 0, 1, 5, 1, 4096, data);
    EXPECT_EQ(data.size(), 4096u);
    ASSERT_EQ(result.size(), 7u);
    EXPECT_EQ(result[0], 0x00);
}

// Read ID waits for the next sector to pass the head.
TEST_F(FloppyControllerMachine, ReadIdCompletesAsTheDiscTurns)
{
    if (!Copy("ADFS F 1600K.adl", "floppy.adf"))
        GTEST_SKIP() << "no ADFS F image";
    ASSERT_TRUE(BuildFloppy("82c711", folder.File("floppy.adf"))) << console.All();
    FdcStart(0);
    FdcSeek(12, 1);
    Fdc({0x4A, 0x04});
    EXPECT_EQ(R8(Port(0x3F4)), 0x10);
    bool index = false;
    for (int i = 0; i < 100000 && R8(Port(0x3F4)) != 0xD0; ++i) {
        Tick();
        index = index || (ReadAt(IRQ_A) & IRQ_A_INDEX) != 0;
    }
    EXPECT_NE(ReadAt(IRQ_B) & IRQ_B_FLOPPY, 0);
    const std::vector<uint8_t> result = Results(7);
    ASSERT_EQ(result.size(), 7u);
    EXPECT_EQ(result[0], 0x04);
    EXPECT_EQ(result[3], 12);
    EXPECT_EQ(result[4], 1);
    EXPECT_LT(result[5], 10);
    EXPECT_EQ(result[6], 3);
    // The index pulse came at least once during a revolution.
    for (int i = 0; i < 100000 && !index; ++i) {
        Tick();
        index = (ReadAt(IRQ_A) & IRQ_A_INDEX) != 0;
    }
    EXPECT_TRUE(index);
}

// The chip: configuration, word lanes, scratch registers, window edges --------------------

namespace {

struct Chip {
    const char* name;
    uint32_t shift;     // where a written word carries its data
    uint8_t ide_irq;    // IRQ B bit
    uint8_t config_0d;  // register 0x0D after a reset
};
constexpr Chip CHIPS[] = {{"82c711", 16, IRQ_B_IDE_711, 0x00}, {"37c665", 0, IRQ_B_IDE_665, 0x65}};

class SuperIoChip : public SuperIoMachine {};

}  // namespace

TEST_F(SuperIoChip, ConfigurationOpensOnlyAfterTwoUnlockBytes)
{
    struct Row {
        const char* what;
        std::vector<std::pair<uint32_t, uint8_t>> writes;  // port, byte
        uint8_t d_665;                                     // 0x3F1 read afterwards on the 37c665 (0 on a locked chip)
        uint8_t state;                                     // 1: one unlock byte seen
    };
    const Row rows[] = {
        {"55 55 0D", {{0x3F0, 0x55}, {0x3F0, 0x55}, {0x3F0, 0x0D}}, 0x65, 2},
        {"AA 55 0D", {{0x3F0, 0xAA}, {0x3F0, 0x55}, {0x3F0, 0x0D}}, 0x65, 2},
        {"then AA ends it", {{0x3F0, 0x55}, {0x3F0, 0x55}, {0x3F0, 0x0D}, {0x3F0, 0xAA}}, 0x00, 0},
        {"55 12 AA", {{0x3F0, 0x55}, {0x3F0, 0x12}, {0x3F0, 0xAA}}, 0x00, 1},
        {"data between", {{0x3F0, 0x55}, {0x3F1, 0x00}, {0x3F0, 0x55}}, 0x00, 1},
        {"index 0x10 leaves", {{0x3F0, 0x55}, {0x3F0, 0xAA}, {0x3F0, 0x0D}, {0x3F0, 0x10}}, 0x00, 0},
    };
    for (const Chip& chip : CHIPS) {
        SCOPED_TRACE(chip.name);
        ASSERT_TRUE(Build(ArchimedesModel(chip.name, ""))) << console.All();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            machine->Reset();
            for (const auto& [port, value] : row.writes)
                W8(Port(port), value);
            EXPECT_EQ(R8(Port(0x3F1)), chip.config_0d == 0 ? 0 : row.d_665);
            // One more unlock byte opens the chip only when one was already seen.
            W8(Port(0x3F0), 0x55);
            W8(Port(0x3F0), 0x0D);
            EXPECT_EQ(R8(Port(0x3F1)), row.state == 1 ? chip.config_0d : 0);
        }
        // A register written in configuration mode keeps its byte.
        machine->Reset();
        for (uint8_t b : {uint8_t{0x55}, uint8_t{0x55}, uint8_t{0x03}})
            W8(Port(0x3F0), b);
        W8(Port(0x3F1), 0x5A);
        W8(Port(0x3F0), 0x0D);
        EXPECT_EQ(R8(Port(0x3F1)), chip.config_0d);
        W8(Port(0x3F0), 0x03);
        EXPECT_EQ(R8(Port(0x3F1)), 0x5A);
        Down();
    }
}

// A written word carries its byte in bits 16-23 on the 82c711 and bits 0-7 on the
// 37c665; the other lanes are ignored.
TEST_F(SuperIoChip, WordWritesTakeTheirByteFromTheChipsLane)
{
    for (const Chip& chip : CHIPS) {
        SCOPED_TRACE(chip.name);
        ASSERT_TRUE(Build(ArchimedesModel(chip.name, ""))) << console.All();
        const auto word = [&](uint8_t mine, uint8_t other) {
            return (uint32_t{mine} << chip.shift) | (uint32_t{other} << (16 - chip.shift));
        };
        W32(Port(0x3F0), word(0x55, 0x00));
        W32(Port(0x3F0), word(0xAA, 0x12));
        W32(Port(0x3F0), word(0x0D, 0x55));
        EXPECT_EQ(R8(Port(0x3F1)), chip.config_0d);
        W32(Port(0x3F1), word(0xC8, 0x33));
        EXPECT_EQ(R8(Port(0x3F1)), 0xC8);
        // A word read elsewhere is the byte read; task file registers 1-7 read 0 as words.
        EXPECT_EQ(R32(Port(0x3F1)), 0xC8u);
        EXPECT_EQ(R8(Port(0x1F2)), 1);
        EXPECT_EQ(R32(Port(0x1F2)), 0u);
        W32(Port(0x1F2), word(0x07, 0x07));
        EXPECT_EQ(R8(Port(0x1F2)), 1);  // ignored
        // The scratch register of the 0x3F8 group keeps its byte, the others read 0.
        W32(Port(0x3FF), word(0xA5, 0x5A));
        EXPECT_EQ(R8(Port(0x3FF)), 0xA5);
        for (uint32_t port = 0x3F8; port < 0x3FF; ++port) {
            W8(Port(port), 0x77);
            EXPECT_EQ(R8(Port(port)), 0) << port;
        }
        W8(Port(0x2FF), 0x3C);
        EXPECT_EQ(R8(Port(0x2FF)), 0x3C);
        EXPECT_EQ(R8(Port(0x3FF)), 0xA5);
        Down();
    }
}

// The floppy DMA window runs from 0x2000 to 0x19FFF, the terminal count sits at 0x1A000,
// and nothing lies beyond it.
TEST_F(SuperIoChip, TheDmaWindowEndsAtTheTerminalCount)
{
    const std::string image = folder.File("floppy.adf");
    WriteFile(image, Pattern(819200));
    ASSERT_TRUE(Build(ArchimedesModel("37c665", "[ImageFloppyDrive]\nfilename = \"" + image + "\"\n")))
        << console.All();
    FdcStart(2);
    FdcSeek(1, 0);
    // A write: bytes through both ends of the window, none through 0x1A001 and beyond.
    Fdc({0x45, 0x00, 1, 0, 2, 3, 4, 0x1B, 0xFF});
    std::vector<uint8_t> sent;
    for (uint32_t i = 0; i + 1 < K; ++i) {
        const uint8_t b = static_cast<uint8_t>(i * 3 + 1);
        W8(i % 2 == 0 ? 0x2000 : 0x19FFC, b);
        sent.push_back(b);
        W8(0x1A001, 0xEE);
        W8(0x1A004, 0xEE);
        W8(0x1AFFF, 0xEE);
    }
    EXPECT_NE(ReadAt(FIQ) & FIQ_DMA, 0);
    W32(0x1A000, 0x77);  // the 37c665's byte lane
    sent.push_back(0x77);
    EXPECT_EQ(ReadAt(FIQ) & FIQ_DMA, 0);
    EXPECT_EQ(Results(7), (std::vector<uint8_t>{0, 0, 0, 1, 0, 3, 3}));
    EXPECT_EQ(Slice(ReadFile(image), ((1 * 2 + 0) * 5 + 2) * K, K), sent);
    // A read: 0x1A001 answers 0 and moves nothing; 0x1A000 takes the last byte.
    Fdc({0x46, 0x00, 1, 0, 2, 3, 4, 0x1B, 0xFF});
    EXPECT_EQ(R8(Port(0x3F4)), 0xD0);
    EXPECT_EQ(R8(0x1A001), 0);
    EXPECT_EQ(R8(0x1AFFC), 0);
    EXPECT_EQ(R8(0x2000), sent[0]);
    EXPECT_EQ(R8(0x19FFF), sent[1]);
    EXPECT_EQ(R8(0x1A000), sent[2]);
    EXPECT_EQ(ReadAt(FIQ) & FIQ_DMA, 0);
    EXPECT_EQ(Results(7), (std::vector<uint8_t>{0, 0, 0, 1, 0, 3, 3}));
}

// IDE ----------------------------------------------------------------------------------

namespace {

constexpr uint8_t ALT_STATUS_DRQ = 0x08;

class IdeMachine : public SuperIoMachine {
protected:
    bool BuildDisc(const char* chip, const std::string& settings)
    {
        return Build(ArchimedesModel(chip, "[IdeDisc]\n" + settings));
    }
    // IDENTIFY's 256 words through 16-bit reads; the interrupt seen when the data came
    // and after it had been read.
    std::vector<uint16_t> Identify(uint8_t irq_bit = IRQ_B_IDE_711, bool* irq_ready = nullptr,
                                   bool* irq_after = nullptr)
    {
        IdeCommand(0xA0, 0, 1, 1, 0xEC);
        if (irq_ready != nullptr)
            *irq_ready = (ReadAt(IRQ_B) & irq_bit) != 0;
        std::vector<uint16_t> words;
        if ((R8(Port(0x3F6)) & ALT_STATUS_DRQ) == 0)
            return words;
        for (int i = 0; i < 256; ++i)
            words.push_back(IdeWord());
        if (irq_after != nullptr)
            *irq_after = (ReadAt(IRQ_B) & irq_bit) != 0;
        return words;
    }
    // Reads sectors with 16-bit data reads while the status asks for data.
    std::vector<uint8_t> ReadSectors(uint8_t drive_head, uint16_t cylinder, uint8_t sector, uint8_t count,
                                     uint32_t size)
    {
        IdeCommand(drive_head, cylinder, sector, count, 0x20);
        std::vector<uint8_t> out;
        for (int n = 0; n < 256 && (R8(Port(0x3F6)) & ALT_STATUS_DRQ) != 0; ++n) {
            for (uint32_t i = 0; i < size / 2; ++i) {
                const uint16_t w = IdeWord();
                out.push_back(static_cast<uint8_t>(w));
                out.push_back(static_cast<uint8_t>(w >> 8));
            }
        }
        return out;
    }
    // Writes sectors with 16-bit data writes in the chip's lane (garbage in the other);
    // the sectors the disc asked for.
    uint32_t WriteSectors(uint32_t shift, uint8_t drive_head, uint16_t cylinder, uint8_t sector, uint8_t count,
                          const std::vector<uint8_t>& data, uint32_t size)
    {
        IdeCommand(drive_head, cylinder, sector, count, 0x30);
        uint32_t sectors = 0;
        size_t at = 0;
        for (int n = 0; n < 256 && (R8(Port(0x3F6)) & ALT_STATUS_DRQ) != 0; ++n, ++sectors) {
            for (uint32_t i = 0; i < size / 2; ++i, at += 2) {
                const uint32_t w = at + 1 < data.size() ? data[at] | (data[at + 1] << 8) : 0;
                W32(Port(0x1F0), (w << shift) | (0xDEADu << (16 - shift)));
            }
        }
        return sectors;
    }
    static std::string Text(const std::vector<uint16_t>& words, uint32_t first, uint32_t last)
    {
        std::string text;
        for (uint32_t w = first; w <= last && w < words.size(); ++w)
            for (uint8_t c : {static_cast<uint8_t>(words[w] >> 8), static_cast<uint8_t>(words[w])})
                if (c != 0)
                    text += static_cast<char>(c);
        return text;
    }
};

// A disc image of the shape 10 x 2 x 17 x 512 whose sectors all differ.
constexpr uint32_t MADE_SIZE = 10 * 2 * 17 * 512;

uint64_t MadeOffset(uint32_t c, uint32_t h, uint32_t s)
{
    return uint64_t{512} * ((c * 2 + h) * 17 + s - 1);
}

}  // namespace

TEST_F(IdeMachine, GeometryComesFromShapeSizeTheBootBlockOrTheFileSize)
{
    // A boot block at 3072 with a good checksum: 512-byte sectors, 32 a track, 4 heads,
    // 20 MB.
    std::vector<uint8_t> probe(1048576, 0);
    {
        uint8_t* b = probe.data() + 3072;
        b[0x1C0] = 9;
        b[0x1C1] = 32;
        b[0x1C2] = 4;
        const uint32_t size = 20971520;
        std::memcpy(b + 0x1D0, &size, 4);
        uint32_t sum = 0, carry = 0;
        for (int i = 0; i < 511; ++i) {
            const uint32_t t = sum + b[i] + carry;
            sum = t & 0xFF;
            carry = t >> 8;
        }
        b[511] = static_cast<uint8_t>(sum);
    }
    std::vector<uint8_t> huge_sectors = probe;
    huge_sectors[3072 + 0x1C0] = 11;  // 2,048-byte sectors: no longer a disc record we take
    huge_sectors[3072 + 511] = static_cast<uint8_t>(huge_sectors[3072 + 511] + 2);
    std::vector<uint8_t> one_more_head = probe;  // bit 6 of byte 0x1C8 adds a head
    one_more_head[3072 + 0x1C8] = 0x40;
    one_more_head[3072 + 511] = static_cast<uint8_t>(one_more_head[3072 + 511] + 0x40);

    struct Row {
        const char* what;
        std::string settings;
        const std::vector<uint8_t>* file;  // none: no file
        bool connects;
        uint32_t c, h, s, size;
        const char* message;
        uint64_t file_size;  // afterwards; 0: none
    };
    const std::vector<uint8_t> mega(1048576, 0), small(500000, 0);
    const Row rows[] = {
        {"Size 100000000", "Size = 100000000\n", nullptr, true, 194, 16, 63, 512,
         "Created new IDE drive with shape 194 16 63 512\n", 194ull * 516096},
        {"Size 516096", "Size = 516096\n", nullptr, true, 2, 16, 63, 512,
         "Created new IDE drive with shape 2 16 63 512\n", 2ull * 516096},
        {"Shape 615,4,17,512", "Shape = \"615,4,17,512\"\n", nullptr, true, 615, 4, 17, 512,
         "Created new IDE drive with shape 615 4 17 512\n", 615ull * 4 * 17 * 512},
        {"Shape 10 2 17 512", "Shape = \"10 2 17 512\"\n", nullptr, true, 10, 2, 17, 512,
         "Created new IDE drive with shape 10 2 17 512\n", 174080},
        {"Shape C615 H4, 1 MB", "Shape = \"C615 H4\"\n", &mega, true, 2, 16, 63, 512,
         "IDE disk: Unknown format, assuming 16 heads and 63 sectors\n", 1048576},
        {"1 MB, no shape", "", &mega, true, 2, 16, 63, 512,
         "IDE disk: Unknown format, assuming 16 heads and 63 sectors\n", 1048576},
        {"boot block", "", &probe, true, 320, 4, 32, 512, "IDE disk: Looks like an ADFS formatted disk\n", 1048576},
        {"boot block, extra head", "", &one_more_head, true, 256, 5, 32, 512,
         "IDE disk: Looks like an ADFS formatted disk\n", 1048576},
        {"boot block, 2048-byte sectors", "", &huge_sectors, true, 2, 16, 63, 512,
         "IDE disk: Unknown format, assuming 16 heads and 63 sectors\n", 1048576},
        {"too small", "", &small, true, 0, 0, 0, 0, "IDE disk: disk image is too small\n", 500000},
        {"sector size 2048", "Shape = \"10 2 17 2048\"\n", nullptr, false, 0, 0, 0, 0,
         "IDE disk: sector size must be 128,256,512 or 1024\n", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string image = folder.File("disc.hdf");
        std::filesystem::remove(image);
        if (row.file != nullptr)
            WriteFile(image, *row.file);
        console.writes.clear();
        const bool built = BuildDisc("82c711", "Filename = \"disc.hdf\"\n" + row.settings);
        EXPECT_EQ(built, row.connects) << console.All();
        EXPECT_NE(console.All().find(row.message), std::string::npos) << console.All();
        if (built && row.c != 0) {
            const std::vector<uint16_t> words = Identify();
            ASSERT_EQ(words.size(), 256u);
            EXPECT_EQ(words[1], row.c & 0xFFFF);
            EXPECT_EQ(words[3], row.h);
            EXPECT_EQ(words[6], row.s);
            EXPECT_EQ(words[5], row.size);
            EXPECT_EQ(R8(Port(0x3F6)), 0x40);
        } else if (built) {
            // Attached without an image: selected it shows nothing ready.
            Ide(6, 0xA0);
            EXPECT_EQ(R8(Port(0x3F6)), 0x00);
            EXPECT_TRUE(ReadSectors(0xA0, 0, 1, 1, 512).empty());
            EXPECT_EQ(IdeRead(1), 0x10);
        }
        Down();
        EXPECT_EQ(std::filesystem::exists(image) ? std::filesystem::file_size(image) : 0, row.file_size);
    }
}

TEST_F(IdeMachine, ConnectFailsWithoutAFileNameOrAnOpenableFile)
{
    EXPECT_FALSE(BuildDisc("82c711", "Shape = \"10 2 17 512\"\n"));
    EXPECT_NE(console.All().find("IDE disk: no 'Filename' given\n"), std::string::npos);
    Down();
    // An existing file that will not open is left as it is: never created over.
    const std::string image = folder.File("locked.hdf");
    WriteFile(image, Pattern(MADE_SIZE));
    std::filesystem::permissions(image, std::filesystem::perms(0000));
    std::ofstream(folder.File("model.cfg"))
        << ArchimedesModel("82c711", "[IdeDisc]\nFilename = \"locked.hdf\"\nShape = \"10 2 17 512\"\n");
    EXPECT_TRUE(AsUnprivileged([&] {
        return !BuildWritten() && console.All().find("IDE disk: cannot open the image") != std::string::npos &&
               console.All().find("Created") == std::string::npos;
    }));
    std::filesystem::permissions(image, std::filesystem::perms(0644));
    EXPECT_EQ(ReadFile(image), Pattern(MADE_SIZE));
}

TEST_F(IdeMachine, IdentifyDescribesTheDiscAndInterruptsTwice)
{
    ASSERT_TRUE(BuildDisc("82c711", "Filename = \"A long model name, odd.hdf\"\nShape = \"615,4,17,512\"\n"))
        << console.All();
    bool ready = false, after = false;
    const std::vector<uint16_t> words = Identify(IRQ_B_IDE_711, &ready, &after);
    ASSERT_EQ(words.size(), 256u);
    EXPECT_TRUE(ready);
    EXPECT_TRUE(after);
    struct Word {
        uint32_t index;
        uint16_t value;
    };
    for (const Word& w : {Word{0, 0x0442}, Word{1, 615}, Word{2, 0}, Word{3, 4}, Word{4, 8704}, Word{5, 512},
                          Word{6, 17}, Word{47, 1}, Word{51, 0x0200}, Word{54, 615}, Word{55, 4}, Word{56, 17},
                          Word{57, 41820}, Word{58, 0}, Word{59, 0}, Word{255, 0}}) {
        SCOPED_TRACE(w.index);
        EXPECT_EQ(words[w.index], w.value);
    }
    EXPECT_EQ(Text(words, 27, 46), "A long model name, odd.hdf");
    EXPECT_EQ(words[27], ('A' << 8) | ' ');
    EXPECT_EQ(R8(Port(0x1F2)), 0);
    EXPECT_EQ(R8(Port(0x1F7)), 0x40);
    EXPECT_EQ(ReadAt(IRQ_B) & IRQ_B_IDE_711, 0);
}

// The task file and its commands on a made disc of 10 x 2 x 17 x 512.
TEST_F(IdeMachine, CommandsAndTheirRefusals)
{
    const std::string image = folder.File("disc.hdf");
    WriteFile(image, Pattern(MADE_SIZE));
    const std::vector<uint8_t> bytes = Pattern(MADE_SIZE);
    ASSERT_TRUE(BuildDisc("82c711", "Filename = \"disc.hdf\"\nShape = \"10 2 17 512\"\nIdeDrive = 0\n"))
        << console.All();
    const auto irq = [&] { return (ReadAt(IRQ_B) & IRQ_B_IDE_711) != 0; };

    // A read of two sectors from the last of a track goes on at sector 1 of the next
    // head; drive/head then shows that head.
    EXPECT_EQ(ReadSectors(0xA0, 3, 17, 2, 512), Slice(bytes, MadeOffset(3, 0, 17), 1024));
    EXPECT_EQ(IdeRead(6), 0xA1);
    EXPECT_EQ(IdeRead(3), 1);
    EXPECT_EQ(R8(Port(0x3F6)), 0x50);

    struct Row {
        const char* what;
        uint8_t drive_head, sector, command;
        uint8_t status, error;
        bool interrupt;
    };
    const Row rows[] = {
        {"read 0x22", 0xA0, 1, 0x22, 0x41, 0x04, true},    {"write 0x32", 0xA0, 1, 0x32, 0x41, 0x04, true},
        {"unknown 0x50", 0xA0, 1, 0x50, 0x41, 0x04, true}, {"size code 256 on 512", 0x80, 1, 0x20, 0x41, 0x10, false},
        {"sector 0", 0xA0, 0, 0x20, 0x41, 0x10, false},    {"sector 18", 0xA0, 18, 0x20, 0x41, 0x10, false},
        {"head 2", 0xA2, 1, 0x20, 0x41, 0x10, false},      {"write sector 0", 0xA0, 0, 0x30, 0x41, 0x10, true},
        {"recalibrate", 0xA0, 1, 0x10, 0x40, 0x00, true},  {"seek", 0xA0, 1, 0x7F, 0x50, 0x00, true},
        {"verify", 0xA0, 1, 0x40, 0x40, 0x00, true},       {"initialise", 0xA0, 1, 0x91, 0x40, 0x00, true},
        {"0xE3", 0xA0, 1, 0xE3, 0x40, 0x00, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        IdeCommand(row.drive_head, 2, row.sector, 1, row.command);
        const bool seen = irq();
        if (row.command == 0x30 && (R8(Port(0x3F6)) & ALT_STATUS_DRQ) != 0)
            for (int i = 0; i < 256; ++i)
                W32(Port(0x1F0), 0);
        EXPECT_EQ(R8(Port(0x3F6)), row.status);
        EXPECT_EQ(IdeRead(1), row.error);
        EXPECT_EQ(seen || irq(), row.interrupt);
        EXPECT_EQ(R8(Port(0x1F7)), row.status);
        EXPECT_FALSE(irq());
    }
    EXPECT_EQ(ReadFile(image), bytes);  // nothing written
    IdeCommand(0xA0, 9, 1, 1, 0x10);
    EXPECT_EQ(IdeRead(4) | (IdeRead(5) << 8), 0);

    // A command written while a read waits for the guest changes nothing.
    IdeCommand(0xA0, 4, 5, 1, 0x20);
    EXPECT_EQ(R8(Port(0x3F6)), 0x58);
    Ide(7, 0xEC);
    EXPECT_EQ(R8(Port(0x3F6)), 0x58);
    std::vector<uint8_t> data;
    for (int i = 0; i < 256; ++i) {
        const uint16_t w = IdeWord();
        data.push_back(static_cast<uint8_t>(w));
        data.push_back(static_cast<uint8_t>(w >> 8));
    }
    EXPECT_EQ(data, Slice(bytes, MadeOffset(4, 0, 5), 512));
    EXPECT_EQ(IdeWord(), 0);  // nothing left

    // 8-bit data reads move the same bytes.
    IdeCommand(0xA1, 9, 17, 1, 0x20);
    data.clear();
    for (int i = 0; i < 512; ++i)
        data.push_back(IdeRead(0));
    EXPECT_EQ(data, Slice(bytes, MadeOffset(9, 1, 17), 512));
}

TEST_F(IdeMachine, DriveSelectionAddressInterruptEnableAndSoftReset)
{
    for (const Chip& chip : CHIPS) {
        SCOPED_TRACE(chip.name);
        const std::string image = folder.File("disc.hdf");
        WriteFile(image, Pattern(MADE_SIZE));
        ASSERT_TRUE(BuildDisc(chip.name, "Filename = \"disc.hdf\"\nShape = \"10 2 17 512\"\n")) << console.All();
        const auto irq = [&] { return (ReadAt(IRQ_B) & chip.ide_irq) != 0; };
        // Drive at position 0 selected, head 3.
        Ide(6, 0xA3);
        EXPECT_EQ(R8(Port(0x3F7)) & 0x7F, 0x72);
        EXPECT_EQ(R8(Port(0x3F6)), 0x40);
        // After a reset interrupts are off and the soft reset is held: release it with
        // interrupts still off; the recalibrate's interrupt then waits.
        W8(Port(0x3F6), 0x02);
        Ide(7, 0x10);
        EXPECT_FALSE(irq());
        W8(Port(0x3F6), 0x00);
        EXPECT_TRUE(irq());
        EXPECT_EQ(R8(Port(0x3F6)), 0x40);
        EXPECT_TRUE(irq());
        W8(Port(0x3F6), 0x02);  // off again: lowered, still pending
        EXPECT_FALSE(irq());
        W8(Port(0x3F6), 0x00);
        EXPECT_TRUE(irq());
        EXPECT_EQ(R8(Port(0x1F7)), 0x40);
        EXPECT_FALSE(irq());
        // A soft reset cancels the transfer in progress.
        IdeCommand(0xA0, 0, 1, 1, 0x20);
        EXPECT_TRUE(irq());
        EXPECT_EQ(IdeWord(), (Pattern(2)[0] | (Pattern(2)[1] << 8)));
        W8(Port(0x3F6), 0x04);
        W8(Port(0x3F6), 0x00);
        EXPECT_FALSE(irq());
        EXPECT_EQ(IdeWord(), 0);
        // The empty position: not ready; a command there is aborted at once.
        Ide(6, 0xB0);
        EXPECT_EQ(R8(Port(0x3F6)), 0x00);
        EXPECT_EQ(R8(Port(0x3F7)) & 0x7F, 0x7F);
        Ide(7, 0x20);
        EXPECT_TRUE(irq());
        EXPECT_EQ(R8(Port(0x1F7)), 0x01);
        EXPECT_EQ(IdeRead(1), 0x04);
        // Back to position 0: selected again, ready.
        Ide(6, 0xA0);
        EXPECT_EQ(R8(Port(0x3F6)), 0x40);
        Down();
    }
}

// 16-bit data comes from bits 16-31 of a written word on the 82c711 and bits 0-15 on
// the 37c665; a write of two sectors lands in the file and reads back.
TEST_F(IdeMachine, WordLanesOfTheDataPortAndWritesThatReadBack)
{
    for (const Chip& chip : CHIPS) {
        SCOPED_TRACE(chip.name);
        const std::string image = folder.File("disc.hdf");
        WriteFile(image, Pattern(MADE_SIZE));
        std::vector<uint8_t> expected = Pattern(MADE_SIZE);
        ASSERT_TRUE(BuildDisc(chip.name, "Filename = \"disc.hdf\"\nShape = \"10 2 17 512\"\n")) << console.All();
        std::vector<uint8_t> data(1024);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 5 + 3);
        EXPECT_EQ(WriteSectors(chip.shift, 0xA1, 6, 17, 2, data, 512), 2u);
        EXPECT_EQ(R8(Port(0x1F7)), 0x50);
        EXPECT_EQ(IdeRead(6), 0xA0);  // went on to head 0 of cylinder 7
        EXPECT_EQ(IdeRead(4), 7);
        std::copy(data.begin(), data.begin() + 512, expected.begin() + static_cast<ptrdiff_t>(MadeOffset(6, 1, 17)));
        std::copy(data.begin() + 512, data.end(), expected.begin() + static_cast<ptrdiff_t>(MadeOffset(7, 0, 1)));
        EXPECT_EQ(ReadFile(image), expected);
        EXPECT_EQ(ReadSectors(0xA1, 6, 17, 2, 512), data);
        Down();
    }
}

// A file shorter than its shape: Connect says so once; sectors beyond its end are not
// found, those within it read.
TEST_F(IdeMachine, AShortImageFindsOnlyTheSectorsItHolds)
{
    const std::string image = folder.File("disc.hdf");
    WriteFile(image, Pattern(100000));
    ASSERT_TRUE(BuildDisc("82c711", "Filename = \"disc.hdf\"\nShape = \"10 2 17 512\"\n")) << console.All();
    const std::string log = console.All();
    EXPECT_EQ(log.find("less than"), log.rfind("less than"));
    EXPECT_NE(log.find("less than"), std::string::npos);
    // Sector 9 of head 1 on cylinder 5 would end at byte 100,352.
    EXPECT_EQ(ReadSectors(0xA1, 5, 8, 1, 512), Slice(Pattern(100000), MadeOffset(5, 1, 8), 512));
    EXPECT_TRUE(ReadSectors(0xA1, 5, 9, 1, 512).empty());
    EXPECT_EQ(R8(Port(0x3F6)), 0x41);
    EXPECT_EQ(IdeRead(1), 0x10);
    EXPECT_EQ(WriteSectors(16, 0xA1, 5, 9, 1, Pattern(512), 512), 1u);
    EXPECT_EQ(R8(Port(0x3F6)), 0x41);
    EXPECT_EQ(IdeRead(1), 0x10);
    Down();
    EXPECT_EQ(ReadFile(image), Pattern(100000));
}

// The image as the host file holds it at each transfer: changed on the host while the
// disc is mounted (after the guest has read the neighbouring sector, so any copy kept
// of the file's start would serve), a sector the file no longer holds is not found, on
// reading and on writing (the file is not extended), and bytes rewritten in place read
// as they now are.
TEST_F(IdeMachine, AnImageChangedOnTheHostReadsAsItNowIs)
{
    const std::vector<uint8_t> pattern = Pattern(MADE_SIZE);
    struct Row {
        const char* name;
        uint64_t cut;     // the file's new length (MADE_SIZE: not cut)
        uint8_t rewrite;  // when not 0, every byte left is rewritten to this
        uint8_t sector;   // of head 0 on cylinder 0, read after the change
        bool write;       // written by the guest instead of read
        bool found;
    };
    const Row rows[] = {
        {"cut to nothing, read", 0, 0, 2, false, false},
        {"cut to nothing, the sector read before", 0, 0, 1, false, false},
        {"cut to three sectors, the third", 3 * 512, 0, 3, false, true},
        {"cut to three sectors, the fourth", 3 * 512, 0, 4, false, false},
        {"cut to 1,000 bytes, the sector it ends in", 1000, 0, 2, false, false},
        {"rewritten in place", MADE_SIZE, 0xA5, 2, false, true},
        {"cut to nothing, written", 0, 0, 2, true, false},
        {"cut to three sectors, the fourth written", 3 * 512, 0, 4, true, false},
    };
    const std::string image = folder.File("disc.hdf");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile(image, pattern);
        ASSERT_TRUE(BuildDisc("82c711", "Filename = \"disc.hdf\"\nShape = \"10 2 17 512\"\n")) << console.All();
        ASSERT_EQ(ReadSectors(0xA0, 0, 1, 1, 512), Slice(pattern, 0, 512));

        std::vector<uint8_t> now = Slice(pattern, 0, row.cut);
        if (row.rewrite != 0) {
            now.assign(now.size(), row.rewrite);
            std::fstream(image, std::ios::binary | std::ios::in | std::ios::out)
                .write(reinterpret_cast<const char*>(now.data()), static_cast<std::streamsize>(now.size()));
        } else {
            ASSERT_EQ(truncate(image.c_str(), static_cast<off_t>(row.cut)), 0);
        }
        ASSERT_EQ(ReadFile(image), now);

        const uint64_t at = MadeOffset(0, 0, row.sector);
        if (row.write) {
            EXPECT_EQ(WriteSectors(16, 0xA0, 0, row.sector, 1, Pattern(512), 512), 1u);
        } else {
            EXPECT_EQ(ReadSectors(0xA0, 0, row.sector, 1, 512),
                      row.found ? Slice(now, at, 512) : std::vector<uint8_t>{});
        }
        if (row.found) {
            EXPECT_EQ(R8(Port(0x3F6)), 0x50);
            EXPECT_EQ(IdeRead(1), 0x00);
        } else {
            EXPECT_EQ(R8(Port(0x3F6)), 0x41);
            EXPECT_EQ(IdeRead(1), 0x10);
        }
        Down();
        EXPECT_EQ(ReadFile(image), now);
    }
}

// Real ADFS floppies as IDE discs: the F disc's boot block gives its geometry; the D and
// E discs have none that serves and are taken as 16 heads of 63 sectors.
TEST_F(IdeMachine, RealAdfsImagesAsIdeDiscs)
{
    if (!Copy("ADFS F 1600K.adl", "f.adl"))
        GTEST_SKIP() << "no ADFS F image";
    const std::vector<uint8_t> image = ReadFile(folder.File("f.adl"));
    ASSERT_TRUE(BuildDisc("82c711", "Filename = \"f.adl\"\n")) << console.All();
    EXPECT_NE(console.All().find("IDE disk: Looks like an ADFS formatted disk\n"), std::string::npos);
    const std::vector<uint16_t> words = Identify();
    ASSERT_EQ(words.size(), 256u);
    EXPECT_EQ(words[1], 80);
    EXPECT_EQ(words[3], 2);
    EXPECT_EQ(words[6], 10);
    EXPECT_EQ(words[5], 1024);
    struct Place {
        uint16_t c;
        uint8_t h, r, count;
    };
    for (const Place& p : {Place{0, 0, 1, 1}, Place{0, 0, 10, 2}, Place{41, 1, 5, 3}, Place{79, 1, 10, 1}}) {
        SCOPED_TRACE(testing::Message() << "C " << p.c << " H " << int(p.h) << " R " << int(p.r));
        EXPECT_EQ(ReadSectors(static_cast<uint8_t>(0xC0 | p.h), p.c, p.r, p.count, 1024),
                  Slice(image, ((p.c * 2u + p.h) * 10 + p.r - 1) * K, p.count * K));
    }
    // Writes on the copy read back.
    std::vector<uint8_t> data = Pattern(2 * K);
    EXPECT_EQ(WriteSectors(16, 0xC1, 20, 10, 2, data, 1024), 2u);
    EXPECT_EQ(ReadSectors(0xC1, 20, 10, 2, 1024), data);
    std::vector<uint8_t> expected = image;
    std::copy(data.begin(), data.begin() + K, expected.begin() + ((20 * 2 + 1) * 10 + 9) * K);
    std::copy(data.begin() + K, data.end(), expected.begin() + ((21 * 2 + 0) * 10 + 0) * K);
    Down();
    EXPECT_EQ(ReadFile(folder.File("f.adl")), expected);

    for (const char* name : {"ADFS E 800K.adl", "ADFS D 800K.adl"}) {
        SCOPED_TRACE(name);
        if (!Copy(name, "e.adl"))
            continue;
        console.writes.clear();
        ASSERT_TRUE(BuildDisc("82c711", "Filename = \"e.adl\"\n")) << console.All();
        EXPECT_NE(console.All().find("IDE disk: Unknown format, assuming 16 heads and 63 sectors\n"),
                  std::string::npos);
        const std::vector<uint16_t> geometry = Identify();
        ASSERT_EQ(geometry.size(), 256u);
        EXPECT_EQ(geometry[1], 1);
        EXPECT_EQ(geometry[3], 16);
        EXPECT_EQ(geometry[6], 63);
        EXPECT_EQ(geometry[5], 512);
        Down();
    }
}

// A read-only image refuses writes from every user, root included, whichever way it is
// read-only: the write command is aborted, reads still work, the file keeps its bytes.
TEST_F(IdeMachine, AReadOnlyCopyRefusesWritesAndStaysAsItWas)
{
    for (const ReadOnlyCase& c : ReadOnlyCases()) {
        SCOPED_TRACE(c.name);
        if (!Copy("ADFS F 1600K.adl", "f.adl"))
            GTEST_SKIP() << "no ADFS F image";
        const std::string copy = folder.File("f.adl");
        const uint64_t hash = HashFile(copy);
        const std::vector<uint8_t> image = ReadFile(copy);
        std::ofstream(folder.File("model.cfg"))
            << ArchimedesModel("82c711", std::string("[IdeDisc]\nFilename = \"f.adl\"\n") +
                                             (c.by == ReadOnlyBy::MODEL ? "ReadOnly = 1\n" : ""));
        const int answer = RunReadOnlyCase(c, copy, [&] {
            if (!BuildWritten())
                return false;
            // Selecting the disc sets 512-byte sectors in drive/head; the guest then names
            // its own.
            Ide(6, 0xA0);
            IdeCommand(0xC0, 1, 1, 1, 0x30);
            const bool refused =
                R8(Port(0x3F6)) == 0x61 && IdeRead(1) == 0x04 && (ReadAt(IRQ_B) & IRQ_B_IDE_711) != 0;
            // Reading still works.
            return refused && ReadSectors(0xC0, 1, 1, 1, 1024) == Slice(image, 20 * K, K);
        });
        if (answer != CASE_UNAVAILABLE) {
            EXPECT_EQ(answer, 0);
        }
        EXPECT_EQ(HashFile(copy), hash);
    }
}

// An ARM program reads a sector of the ADFS F disc into RAM, polling the IDE status.
TEST_F(IdeMachine, AnArmProgramReadsASectorIntoRam)
{
    if (!Copy("ADFS F 1600K.adl", "f.adl"))
        GTEST_SKIP() << "no ADFS F image";
    const std::vector<uint8_t> image = ReadFile(folder.File("f.adl"));
    ASSERT_TRUE(BuildDisc("82c711", "Filename = \"f.adl\"\n")) << console.All();

    ProgramEnd end;
    ASSERT_NO_FATAL_FAILURE(RunProgram("ide_read_sector.bin", 2, end));

    ASSERT_TRUE(end.reached) << "the program did not finish";
    EXPECT_EQ(end.r5, K);
    EXPECT_EQ(end.r7, 0x50u);
    std::vector<uint8_t> ram(K);
    for (uint32_t i = 0; i < K; ++i)
        ram[i] = ReadAt(0x8000 + i);
    EXPECT_EQ(ram, Slice(image, ((1 * 2 + 0) * 10 + 2) * K, K));
}

// Two discs take the two positions in model order; a third that asks for a taken
// position fails its Connect. Drive/head bit 4 chooses between them.
TEST_F(IdeMachine, TwoDiscsShareTheChannel)
{
    WriteFile(folder.File("a.hdf"), Pattern(MADE_SIZE));
    std::vector<uint8_t> b(MADE_SIZE, 0x5B);
    WriteFile(folder.File("b.hdf"), b);
    ASSERT_FALSE(Build(ArchimedesModel("37c665", "[IdeDisc]\nFilename = \"a.hdf\"\nShape = \"10 2 17 512\"\n\n"
                                                 "[IdeDisc]\nFilename = \"b.hdf\"\nShape = \"10 2 17 512\"\n\n"
                                                 "[IdeDisc]\nFilename = \"a.hdf\"\nShape = \"10 2 17 512\"\n"
                                                 "IdeDrive = 0\n")));
    EXPECT_NE(console.All().find("Failed\n"), std::string::npos);
    machine->Reset();
    machine->Start();
    bus = RecordCast<PhysicalBusMasterRecord>(machine->FindInterface("PhysicalBusMaster", 0));
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(ReadSectors(0xA0, 1, 1, 1, 512), Slice(Pattern(MADE_SIZE), MadeOffset(1, 0, 1), 512));
    EXPECT_EQ(R8(Port(0x3F7)) & 0x7F, 0x7E);
    Ide(6, 0xB0);  // the second disc: selected with 512-byte sectors
    EXPECT_EQ(IdeRead(6), 0xB0);
    EXPECT_EQ(R8(Port(0x3F7)) & 0x7F, 0x7D);
    EXPECT_EQ(ReadSectors(0xB0, 1, 1, 1, 512), std::vector<uint8_t>(512, 0x5B));
}
