// A real ROM no one here wrote: a cut-down RISC OS 5.27 build for the Risc PC, converted
// by romconv and run on a Risc PC built from a model file, on the interpreting StrongARM
// and on the translating one. The test states what the
// machine saw; it skips when the image is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "arm/ArmState.h"
#include "chips/ClockChip.h"
#include "tools/riscpc/RiscPcMachine.h"
#include "translator/ArmCompiler.h"
#include "translator/JitProcessors.h"

namespace {

const bool s_classes_made = (RiscPcMachine::MakeClasses(), MakeClassRecords({&JITStrongArm::Class}), true);

// Counts what the guest does with the clock chip over I2C.
uint8_t (*s_i2c_read)(I2CDeviceRecord*) = nullptr;
uint32_t (*s_i2c_start)(I2CDeviceRecord*, uint8_t) = nullptr;
uint32_t s_i2c_reads = 0, s_i2c_starts = 0;
uint8_t CountingRead(I2CDeviceRecord* record)
{
    ++s_i2c_reads;
    return s_i2c_read(record);
}
uint32_t CountingStart(I2CDeviceRecord* record, uint8_t address)
{
    ++s_i2c_starts;
    return s_i2c_start(record, address);
}

} // namespace

TEST(RiscOsRom, StartsOnTheRiscPcModel)
{
    ASSERT_TRUE(s_classes_made);
    const std::string image = std::string(CORVANE_TESTDATA) + "/roms/risc_os.bin";
    if (!std::filesystem::exists(image))
        GTEST_SKIP() << image << " is absent";
    RiscPcMachine pc;
    const std::string failure = pc.Build(image, ROMCONV);
    ASSERT_EQ(failure, "");
    ClockChip* chip = pc.FindPart<ClockChip>("ClockChip");
    ASSERT_NE(chip, nullptr);
    I2CDeviceRecord* device = chip->DeviceRecord();
    s_i2c_read = device->ReadByte;
    s_i2c_start = device->Start;
    s_i2c_reads = s_i2c_starts = 0;
    device->ReadByte = &CountingRead;
    device->Start = &CountingStart;

    const uint64_t executed = pc.Run(RISC_OS_INSTRUCTIONS);
    device->ReadByte = s_i2c_read;
    device->Start = s_i2c_start;

    const ArmState& s = *pc.arm->state;
    const FrameRecorder& r = *pc.renderer;
    const std::string console = pc.console.All();
    std::printf("ran %llu instructions; ends at %08x in mode %u\n", static_cast<unsigned long long>(executed),
                s.regs[15] - 8, s.mode);
    std::printf("%zu frames drawn, %llu display lines drawn from screen memory, %llu nonzero screen bytes\n",
                r.frames.size(), static_cast<unsigned long long>(r.lines_with_data),
                static_cast<unsigned long long>(r.nonzero_bytes));
    for (const FrameRecorder::Mode& mode : r.modes)
        std::printf("display %ux%u at %u bits per pixel in a frame of %ux%u\n", mode.width, mode.height,
                    mode.bits_per_pixel, mode.frame_width, mode.frame_height + 1);
    std::printf("clock chip over I2C: %u starts, %u bytes read\n", s_i2c_starts, s_i2c_reads);
    std::printf("PS/2 keyboard traffic:\n%s", console.substr(console.find("Keyboard ")).c_str());

    EXPECT_GE(executed, static_cast<uint64_t>(RISC_OS_INSTRUCTIONS));
    // The kernel programs VIDC20 and the renderer receives the modes: first 640 x 256 at
    // 1 bit per pixel, then 640 x 480 at 8 bits per pixel in an 800 x 526 frame.
    ASSERT_GE(r.modes.size(), 2u);
    for (const FrameRecorder::Mode& mode : r.modes) {
        EXPECT_GE(mode.width, 320u);
        EXPECT_GE(mode.height, 200u);
        EXPECT_GT(mode.frame_width, mode.width);
        EXPECT_GT(mode.frame_height, mode.height);
    }
    EXPECT_EQ(r.modes.front().width, 640u);
    EXPECT_EQ(r.modes.front().height, 256u);
    EXPECT_EQ(r.modes.front().bits_per_pixel, 1u);
    EXPECT_EQ(r.modes.back().width, 640u);
    EXPECT_EQ(r.modes.back().height, 480u);
    EXPECT_EQ(r.modes.back().bits_per_pixel, 8u);
    EXPECT_EQ(r.modes.back().frame_width, 800u);
    EXPECT_EQ(r.modes.back().frame_height + 1, 526u);
    // The screen is drawn from guest memory, and once drawn, unchanged frames are skipped.
    EXPECT_GT(r.lines_with_data, 0u);
    ASSERT_GE(r.frames.size(), 3u);
    EXPECT_EQ(r.frames.back().find('D'), std::string::npos) << r.frames.back();
    // The keyboard is reset (FF, answered FA AA) and set up.
    EXPECT_NE(console.find("Keyboard send ff\nKeyboard receive fa\nKeyboard receive aa\n"), std::string::npos);
    EXPECT_NE(console.find("Keyboard send f3\n"), std::string::npos);
    // The CMOS RAM is read through the clock chip on the I2C bus.
    EXPECT_GE(s_i2c_starts, 1u);
    EXPECT_GE(s_i2c_reads, 1u);
}

namespace {

// What a run of the ROM leaves.
struct RomRun {
    uint64_t executed = 0;
    uint64_t translated = 0;  // guest instructions run in translated code
    std::vector<uint8_t> vram;
    std::string console;
    std::vector<FrameRecorder::Mode> modes;
};

RomRun RunRom(const std::string& image, const std::string& processor_class)
{
    RomRun r;
    RiscPcMachine pc;
    const std::string failure = pc.Build(image, ROMCONV, processor_class);
    EXPECT_EQ(failure, "");
    if (!failure.empty())
        return r;
    r.executed = pc.Run(RISC_OS_INSTRUCTIONS);
    if (auto* jit = dynamic_cast<JITStrongArm*>(pc.arm))
        r.translated = jit->compiler->Work().instructions;
    const uint8_t* vram = pc.iomd->Vram()->Memory();
    r.vram.assign(vram, vram + pc.iomd->VramSize());
    r.console = pc.console.All();
    r.modes = pc.renderer->modes;
    return r;
}

// The text the kernel prints while it starts, one entry per 8-pixel character row of the
// 640 x 480 screen at 8 bits per pixel (the screen at the start of VRAM): the number of
// character cells up to the last one with ink in each row, 0 for an empty row.
std::vector<uint32_t> TextRowLengths(const std::vector<uint8_t>& vram)
{
    constexpr uint32_t WIDTH = 640, HEIGHT = 480;
    std::vector<uint32_t> lengths(HEIGHT / 8, 0);
    if (vram.size() < WIDTH * HEIGHT)
        return lengths;
    for (uint32_t y = 0; y < HEIGHT; ++y) {
        for (uint32_t x = WIDTH; x-- > 0;) {
            if (vram[y * WIDTH + x] != 0) {
                lengths[y / 8] = std::max(lengths[y / 8], x / 8 + 1);
                break;
            }
        }
    }
    return lengths;
}

} // namespace

// The ROM on the translating StrongARM, the processor both shipped models use, against the
// interpreting one: the start-up lines appear on the screen, and the screen memory equals
// the interpreter's after the same number of instructions, nearly all of which ran in
// translated code (the kernel turns the instruction cache on within its first
// instructions, and with it translation).
TEST(RiscOsRom, TheTranslatingStrongArmDrawsTheInterpretersStartUpScreen)
{
    ASSERT_TRUE(s_classes_made);
    const std::string image = std::string(CORVANE_TESTDATA) + "/roms/risc_os.bin";
    if (!std::filesystem::exists(image))
        GTEST_SKIP() << image << " is absent";
    const RomRun twin = RunRom(image, "StrongArm");
    const RomRun jit = RunRom(image, "JITStrongArm");
    std::printf("StrongArm ran %llu instructions, JITStrongArm %llu, %llu of them translated\n",
                static_cast<unsigned long long>(twin.executed), static_cast<unsigned long long>(jit.executed),
                static_cast<unsigned long long>(jit.translated));

    // Both ran to the bound (the last batch a few past it).
    for (const RomRun* run : {&twin, &jit}) {
        EXPECT_GE(run->executed, static_cast<uint64_t>(RISC_OS_INSTRUCTIONS));
        EXPECT_LE(run->executed, static_cast<uint64_t>(RISC_OS_INSTRUCTIONS) + 20);
    }
    EXPECT_GE(jit.translated, jit.executed / 10 * 9) << "too little ran translated";
    EXPECT_EQ(twin.translated, 0u);

    // The start-up lines, as the kernel prints them in its 640 x 480 mode.
    ASSERT_FALSE(jit.modes.empty());
    EXPECT_EQ(jit.modes.back().width, 640u);
    EXPECT_EQ(jit.modes.back().height, 480u);
    EXPECT_EQ(jit.modes.back().bits_per_pixel, 8u);
    const std::vector<std::pair<uint32_t, std::string>> lines = {
        {1, "RISC OS 18MB"},
        {3, "SA-110 Processor"},
        {5, "Arcflash"},
        {7, "NewReset: RISC OS image ends at &FC054000"},
        {8, "NewReset: Bootloader is at ROM+&00000000"},
        {9, "NewReset: Jumping to bootloader"},
    };
    std::vector<uint32_t> expected(480 / 8, 0);
    for (const auto& [row, text] : lines)
        expected[row] = static_cast<uint32_t>(text.size());
    EXPECT_EQ(TextRowLengths(jit.vram), expected);
    // The keyboard reset and set up, as on the interpreter.
    EXPECT_NE(jit.console.find("Keyboard send ff\nKeyboard receive fa\nKeyboard receive aa\n"), std::string::npos)
        << jit.console;
    EXPECT_NE(jit.console.find("Keyboard send f3\n"), std::string::npos) << jit.console;

    // The whole screen memory, byte for byte.
    ASSERT_EQ(twin.vram.size(), jit.vram.size());
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < twin.vram.size(); ++i) {
        if (twin.vram[i] != jit.vram[i] && differing++ == 0)
            first = i;
    }
    EXPECT_EQ(differing, 0u) << "screen bytes differ, the first at VRAM offset 0x" << std::hex << first;
    EXPECT_EQ(jit.modes.size(), twin.modes.size());
}
