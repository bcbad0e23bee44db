// Whole machines with a floppy drive: built by BuildMachine from a model file (armrun's
// classes with the IOC and the latches, the disc classes from the plug-in that the real
// loader loads), driving copies of real ADFS images as a guest does, through the bus
// and from an ARM program (writes and read-only images in FloppyWriteTest.cpp, with the
// 82c711's). The system clock is a global component, as the front end makes it, on a
// host whose time moves a little at every reading.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DiscMachine.h"
#include "Wd1772Guest.h"
#include "arm/ArmProcessor.h"
#include "chips/ChipClasses.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "framework/PhysicalBus.h"
#include "framework/ProcessorRecord.h"
#include "framework/SystemClock.h"
#include "framework/WinComponentManager.h"
#include "tools/armrun/ArmRunClasses.h"

using namespace disc_files;
using namespace wd1772;

namespace {

const bool s_classes_made = (MakeArmRunClasses(), MakeChipClasses(), true);

constexpr uint32_t SECTOR = 1024;

class DiscMachineTest : public disc_machine::DiscMachine, protected Guest {
protected:
    DiscMachineTest() : DiscMachine("Disc test"), Guest(bus, clock) {}

    // A copy of the shared image in the temporary folder; false (the test skips) when
    // the image is absent.
    bool Copy(const char* name, std::string& copy)
    {
        if (!DiscMachine::Copy(name, "copy.adl"))
            return false;
        copy = folder.File("copy.adl");
        return true;
    }

    // Builds, initialises, connects, resets and starts the 1772 model with a drive
    // holding the image; false when something failed (the console says what).
    bool Build(const std::string& image)
    {
        std::ofstream(folder.File("model.cfg")) << Model(image);
        return BuildWritten();
    }
    static std::vector<uint8_t> At(const std::vector<uint8_t>& image, uint32_t c, uint32_t h, uint32_t r, uint32_t n)
    {
        const size_t offset = ((size_t{c} * 2 + h) * 5 + r) * SECTOR;
        return std::vector<uint8_t>(image.begin() + static_cast<ptrdiff_t>(offset),
                                    image.begin() + static_cast<ptrdiff_t>(offset + size_t{n} * SECTOR));
    }
};

}  // namespace

// First, middle and last sectors of both sides, at ((C x 2 + H) x 5 + R) x 1024.
TEST_F(DiscMachineTest, RealImagesReadAsTheirSectorsLieInTheFile)
{
    struct Place {
        uint8_t c, h, r;
    };
    const Place places[] = {{0, 0, 0}, {0, 1, 4}, {40, 0, 2}, {40, 1, 2}, {79, 0, 4}, {79, 1, 0}, {79, 1, 4}};
    int images = 0;
    for (const char* name : {"ADFS D 800K.adl", "ADFS E 800K.adl", "ADFS E+ 800K.adl"}) {
        SCOPED_TRACE(name);
        std::string copy;
        if (!Copy(name, copy))
            continue;
        ++images;
        const std::vector<uint8_t> image = ReadFile(copy);
        ASSERT_EQ(image.size(), 819200u);
        ASSERT_TRUE(Build(copy)) << console.All();
        for (const Place& p : places) {
            SCOPED_TRACE(testing::Message() << "C " << int(p.c) << " H " << int(p.h) << " R " << int(p.r));
            ASSERT_TRUE(Position(p.c, p.h));
            std::vector<uint8_t> data;
            EXPECT_EQ(Sector(0x80, p.r, &data), 0);
            EXPECT_EQ(data, At(image, p.c, p.h, p.r, 1));
        }
        // ReadMultiple runs off the track's end into record not found.
        ASSERT_TRUE(Position(12, 1));
        std::vector<uint8_t> data;
        EXPECT_EQ(Sector(0x90, 2, &data), 0x10);
        EXPECT_EQ(data, At(image, 12, 1, 2, 3));
        EXPECT_EQ(Read(FDC + 8), 5);
        Down();
        EXPECT_EQ(ReadFile(copy), image);
    }
    if (images == 0)
        GTEST_SKIP() << "no ADFS D, E or E+ image in " << SharedDisc("");
}

// A 1600K disc needs the high-density rate, which the 1772 never selects.
TEST_F(DiscMachineTest, AnAdfsFImageGivesRecordNotFoundAndNoData)
{
    std::string copy;
    if (!Copy("ADFS F 1600K.adl", copy))
        GTEST_SKIP() << "no ADFS F image";
    ASSERT_TRUE(Build(copy)) << console.All();
    ASSERT_TRUE(Position(0, 0));
    std::vector<uint8_t> data;
    bool saw_drq = false;
    EXPECT_EQ(Sector(0x80, 1, &data, nullptr, &saw_drq), 0x10);
    EXPECT_FALSE(saw_drq);
    EXPECT_TRUE(data.empty());
}

// An ARM program moves sector 0 into RAM through the registers, polling the IOC.
TEST_F(DiscMachineTest, AnArmProgramCopiesSectorZeroIntoRam)
{
    std::string copy;
    if (!Copy("ADFS E 800K.adl", copy))
        GTEST_SKIP() << "no ADFS E image";
    const std::vector<uint8_t> image = ReadFile(copy);
    ASSERT_TRUE(Build(copy)) << console.All();

    ProgramEnd end;
    ASSERT_NO_FATAL_FAILURE(RunProgram("read_sector.bin", 10, end));

    ASSERT_TRUE(end.reached) << "the program did not finish";
    EXPECT_EQ(end.r5, SECTOR);
    EXPECT_EQ(end.r7, 0u);
    std::vector<uint8_t> ram(SECTOR);
    for (uint32_t i = 0; i < SECTOR; ++i)
        ram[i] = Read(0x8000 + i);
    EXPECT_EQ(ram, At(image, 0, 0, 0, 1));
}
