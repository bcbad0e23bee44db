// A real ROM no one here wrote: a cut-down RISC OS 5.27 build for the Risc PC, converted
// by romconv and run on a Risc PC built from a model file. The test states what the
// machine saw; it skips when the image is absent.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "RiscPcMachine.h"
#include "arm/ArmState.h"
#include "chips/ClockChip.h"

namespace {

const bool s_classes_made = (RiscPcMachine::MakeClasses(), true);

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
    ClockChip* chip = pc.Find<ClockChip>("ClockChip");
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
