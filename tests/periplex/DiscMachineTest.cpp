// Whole machines with a floppy drive: built by BuildMachine from a model file (armrun's
// classes with the IOC and the latches, the disc classes from the plug-in that the real
// loader loads), driving copies of real ADFS images as a guest does, through the bus
// and from an ARM program. The system clock is a global component, as the front end
// makes it, on a host whose time moves a little at every reading.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DiscMachine.h"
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

namespace {

const bool s_classes_made = (MakeArmRunClasses(), MakeChipClasses(), true);

constexpr uint32_t FDC = 0x3310000;
constexpr uint32_t FIQ_STATUS = 0x3200030;
constexpr uint32_t LATCH_A = 0x3350040;
constexpr uint32_t SECTOR = 1024;
constexpr uint8_t BUSY = 0x01;
constexpr uint8_t DRQ = 0x01;  // FIQ status bits
constexpr uint8_t INTRQ = 0x02;

class DiscMachineTest : public disc_machine::DiscMachine {
protected:
    DiscMachineTest() : DiscMachine("Disc test") {}

    // A copy of the shared image in the temporary folder; false (the test skips) when
    // the image is absent.
    bool Copy(const char* name, std::string& copy)
    {
        if (!DiscMachine::Copy(name, "copy.adl"))
            return false;
        copy = folder.File("copy.adl");
        return true;
    }

    // The model: armrun's classes for an ARM2, the IOC, the latches, the controller and
    // a drive holding the image.
    void WriteModel(const std::string& image, const std::string& drive_keys = "")
    {
        std::ofstream(folder.File("model.cfg"))
            << "[PhysicalBus]\nbuswidth = 26\n\n"
               "[Ram]\nbase = 0\nsize = 0x100000\n\n"
               "[Arm2]\n\n[FlatMemc]\n\n[Ioc1]\n\n[ArchimedesLatches]\n\n[1772Floppy]\n\n"
               "[ImageFloppyDrive]\nfilename = \""
            << image << "\"\n" << drive_keys;
    }
    // Builds, initialises, connects, resets and starts the model; false when something
    // failed (the console says what).
    bool Build(const std::string& image)
    {
        WriteModel(image);
        return BuildWritten();
    }
    void Write(uint32_t address, uint8_t value) { WriteAt(address, value); }
    uint8_t Read(uint32_t address) { return ReadAt(address); }
    // One poll of the IOC's FIQ status, with the scheduler run first as a core does.
    uint8_t Fiq()
    {
        clock.RunEvents(clock.Slice());
        return Read(FIQ_STATUS);
    }
    // Polls until INTRQ; false after ten seconds of disc time.
    bool WaitIntrq()
    {
        for (int i = 0; i < 200000; ++i)
            if ((Fiq() & INTRQ) != 0)
                return true;
        return false;
    }
    // Drive 0 on the side, motor on; Restore; Seek to the cylinder.
    bool Position(uint8_t cylinder, uint8_t head)
    {
        Write(LATCH_A, head == 0 ? 0x1E : 0x0E);
        Write(FDC, 0x00);
        if (!WaitIntrq())
            return false;
        Read(FDC);
        Write(FDC + 0xC, cylinder);
        Write(FDC, 0x10);
        if (!WaitIntrq())
            return false;
        return (Read(FDC) & 0x10) == 0 && Read(FDC + 4) == cylinder;
    }
    // Runs a sector command on the sector, moving bytes while DRQ asks; the status
    // when INTRQ came (0xFF when it never did). `out` gets the bytes read; `in` gives
    // the bytes to write.
    uint8_t Sector(uint8_t command, uint8_t sector, std::vector<uint8_t>* out, const std::vector<uint8_t>* in = nullptr,
                   bool* saw_drq = nullptr)
    {
        Write(FDC + 8, sector);
        Write(FDC, command);
        size_t next = 0;
        for (int i = 0; i < 200000; ++i) {
            const uint8_t fiq = Fiq();
            if ((fiq & DRQ) != 0) {
                if (saw_drq != nullptr)
                    *saw_drq = true;
                if (in != nullptr)
                    Write(FDC + 0xC, next < in->size() ? (*in)[next++] : 0);
                else
                    out->push_back(Read(FDC + 0xC));
            } else if ((fiq & INTRQ) != 0) {
                return Read(FDC);
            }
        }
        return 0xFF;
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

TEST_F(DiscMachineTest, AWriteChangesOnlyItsSectorOfTheCopy)
{
    std::string copy;
    if (!Copy("ADFS E 800K.adl", copy))
        GTEST_SKIP() << "no ADFS E image";
    std::vector<uint8_t> expected = ReadFile(copy);
    ASSERT_TRUE(Build(copy)) << console.All();
    ASSERT_TRUE(Position(10, 1));
    std::vector<uint8_t> pattern(SECTOR);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<uint8_t>(i * 13 + 5);
    EXPECT_EQ(Sector(0xA0, 3, nullptr, &pattern), 0);
    std::vector<uint8_t> back;
    EXPECT_EQ(Sector(0x80, 3, &back), 0);
    EXPECT_EQ(back, pattern);
    std::copy(pattern.begin(), pattern.end(), expected.begin() + ((10 * 2 + 1) * 5 + 3) * SECTOR);
    EXPECT_EQ(ReadFile(copy), expected);
}

// A read-only image is write-protected for every user, root included, whichever way it
// is read-only: a write command ends at once with 0x40 and never asks for data, and the
// image file keeps its bytes.
TEST_F(DiscMachineTest, AReadOnlyCopyRefusesAWriteAtOnce)
{
    for (const ReadOnlyCase& c : ReadOnlyCases()) {
        SCOPED_TRACE(c.name);
        std::string copy;
        if (!Copy("ADFS E 800K.adl", copy))
            GTEST_SKIP() << "no ADFS E image";
        const uint64_t hash = HashFile(copy);
        WriteModel(copy, c.by == ReadOnlyBy::MODEL ? "readonly = 1\n" : "");
        const int answer = RunReadOnlyCase(c, copy, [&] {
            if (!BuildWritten() || !Position(0, 0))
                return false;
            Write(FDC + 8, 1);
            Write(FDC, 0xA0);
            // At once: the status and INTRQ without any time passing, and no DRQ after.
            const bool at_once = (Read(FIQ_STATUS) & (INTRQ | DRQ)) == INTRQ && Read(FDC) == 0x40;
            for (int i = 0; i < 10000; ++i)
                if ((Fiq() & DRQ) != 0)
                    return false;
            return at_once;
        });
        if (answer != CASE_UNAVAILABLE) {
            EXPECT_EQ(answer, 0);
        }
        EXPECT_EQ(HashFile(copy), hash);
    }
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
