// The Risc PC model of the real-ROM test with the disc plug-in added: the 37c665, a
// floppy drive and an IDE disc on copies of real ADFS discs. The converted RISC OS ROM
// starts on it; the test states what the machine saw of the chip, then uses the discs. Skips when the ROM
// or the discs are absent.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "DiscFiles.h"
#include "framework/WinComponentManager.h"
#include "periplex/IdeRecords.h"
#include "tools/riscpc/RiscPcMachine.h"

using namespace disc_files;

namespace {

const bool s_classes_made = (RiscPcMachine::MakeClasses(), true);

// The Risc PC model's machine with the plug-in loaded by the real loader.
class RiscOsDisc : public testing::Test, public InstructionTimeMachine<WinComponentManager> {
protected:
    using InstructionTimeMachine::Run;  // not the test's own Run

    void SetUp() override
    {
        ASSERT_TRUE(s_classes_made);
        ASSERT_EQ(manager.LoadModule(PERIPLEX_PLUGIN), 1) << console.All();
        console.writes.clear();
    }
    void TearDown() override
    {
        Down();
        for (const auto& [path, hash] : originals) {
            SCOPED_TRACE(path);
            EXPECT_EQ(HashFile(path), hash);
        }
    }
    bool Copy(const char* name, const std::string& as)
    {
        const std::string original = SharedDisc(name);
        if (!std::filesystem::exists(original))
            return false;
        originals.emplace_back(original, HashFile(original));
        std::filesystem::copy_file(original, folder.File(as));
        std::filesystem::permissions(folder.File(as), std::filesystem::perms(0644));
        return true;
    }
    // "" when the model built, else what went wrong.
    std::string Build(const std::string& rom_image, const std::string& extra)
    {
        const std::string model = RiscPcMachine::ModelText() + "\n" + extra;
        if (std::string failed = BuildModel(folder.Path() + "/", rom_image, ROMCONV, "riscos.rom", model);
            !failed.empty())
            return failed;
        if (std::string failed = BuildFailures(); !failed.empty())
            return failed;
        FindRunParts("StrongArm");
        bus = RecordCast<PhysicalBusMasterRecord>(machine->FindInterface("PhysicalBusMaster", 0));
        ide = RecordCast<IdeControllerRecord>(machine->FindInterface("IdeController", 0));
        if (processor == nullptr || clock_record == nullptr || arm == nullptr || bus == nullptr || ide == nullptr ||
            machine->FindComponent("37c665", 0) == nullptr)
            return "the model lacks a part";
        StartTo(test_machine::Step::Started);
        return "";
    }

    TempFolder folder{"disc", TempFolder::Access::EVERYONE};
    PhysicalBusMasterRecord* bus = nullptr;
    IdeControllerRecord* ide = nullptr;
    std::vector<std::pair<std::string, uint64_t>> originals;
};

}  // namespace

TEST_F(RiscOsDisc, TheRomStartsWithTheSuperIoChipAndItsDiscs)
{
    const std::string rom = std::string(CORVANE_TESTDATA) + "/roms/risc_os.bin";
    if (!std::filesystem::exists(rom))
        GTEST_SKIP() << rom << " is absent";
    if (!Copy("ADFS E 800K.adl", "floppy.adf") || !Copy("ADFS F 1600K.adl", "hd.adl"))
        GTEST_SKIP() << "no ADFS E or F image";
    ASSERT_EQ(Build(rom, "[37c665]\n\n[ImageFloppyDrive]\nfilename = \"" + folder.File("floppy.adf") +
                             "\"\n\n[IdeDisc]\nFilename = \"hd.adl\"\n"),
              "");
    Run(40000000);
    EXPECT_GE(time.executed, 40000000u);
    const auto read = [&](uint32_t port) {
        const uint32_t a = 0x3010000 + port * 4;
        return bus->RawReadByte(bus, a >> 12, a & 0xFFF);
    };
    const auto write = [&](uint32_t port, uint8_t v) {
        const uint32_t a = 0x3010000 + port * 4;
        bus->RawWriteByte(bus, a >> 12, a & 0xFFF, v);
    };
    // Start-up went as far as on the model without the chip: the desktop's mode.
    auto* renderer = FindPart<FrameRecorder>("FrameRecorder");
    ASSERT_NE(renderer, nullptr);
    ASSERT_FALSE(renderer->modes.empty());
    EXPECT_EQ(renderer->modes.back().width, 640u);
    EXPECT_EQ(renderer->modes.back().height, 480u);
    EXPECT_EQ(renderer->modes.back().bits_per_pixel, 8u);

    // The kernel found the chip and configured it, leaving configuration mode; it did not
    // touch the floppy controller or the IDE disc in this much of its start-up.
    EXPECT_EQ(read(0x3F1), 0);
    write(0x3F0, 0x55);
    write(0x3F0, 0x55);
    std::vector<uint8_t> registers;
    for (uint8_t i = 0; i < 16; ++i) {
        write(0x3F0, i);
        registers.push_back(read(0x3F1));
    }
    write(0x3F0, 0xAA);
    EXPECT_EQ(registers,
              (std::vector<uint8_t>{0xBB, 0x87, 0x1C, 0x78, 0x03, 0x00, 0xFF, 0, 0, 0, 0, 0, 0, 0x65, 0, 0}));
    EXPECT_EQ(read(0x3F4), 0x90);
    EXPECT_EQ(ide->status, 0);
    EXPECT_NE(console.All().find("IDE disk: Looks like an ADFS formatted disk\n"), std::string::npos);

    // The discs serve the running machine: IDENTIFY of the ADFS F disc, and a floppy
    // sector of the ADFS E disc through the DMA window.
    write(0x3F6, 0x02);
    write(0x1F6, 0xA0);
    write(0x1F7, 0xEC);
    std::vector<uint16_t> words;
    for (int i = 0; i < 256; ++i) {
        const uint32_t a = 0x3010000 + 0x1F0 * 4;
        words.push_back(static_cast<uint16_t>(bus->RawReadWord(bus, a >> 12, a & 0xFFF)));
    }
    EXPECT_EQ(words[1], 80);
    EXPECT_EQ(words[3], 2);
    EXPECT_EQ(words[6], 10);
    EXPECT_EQ(words[5], 1024);
    write(0x3F2, 0x00);
    write(0x3F2, 0x14);  // drive 0, motor on, interrupts off
    for (int i = 0; i < 4; ++i) {
        write(0x3F5, 0x08);
        read(0x3F5);
        read(0x3F5);
    }
    write(0x3F7, 2);
    for (uint8_t b : {uint8_t{0x0F}, uint8_t{0x00}, uint8_t{3}})
        write(0x3F5, b);
    for (uint8_t b : {uint8_t{0x46}, uint8_t{0x00}, uint8_t{3}, uint8_t{0}, uint8_t{2}, uint8_t{3}, uint8_t{4},
                      uint8_t{0x1B}, uint8_t{0xFF}})
        write(0x3F5, b);
    std::vector<uint8_t> sector;
    for (int i = 0; i < 1024; ++i) {
        const uint32_t a = 0x3010000 + (i == 1023 ? 0x1A000 : 0x2000);
        sector.push_back(bus->RawReadByte(bus, a >> 12, a & 0xFFF));
    }
    const std::vector<uint8_t> floppy = ReadFile(folder.File("floppy.adf"));
    EXPECT_EQ(sector,
              std::vector<uint8_t>(floppy.begin() + (3 * 2 * 5 + 2) * 1024, floppy.begin() + (3 * 2 * 5 + 3) * 1024));
    EXPECT_EQ(read(0x3F4), 0xD0);
}
