// A model file with a bus, RAM and a ROM made by the converter, built and run through
// the machine's lifecycle as the front end does it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BusHarness.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "framework/PhysicalBus.h"
#include "framework/Ram.h"
#include "framework/Rom.h"

namespace {

// The comma expression runs MakeClassRecords during static initialisation, before any test body,
// and leaves true behind.
const bool s_classes_made = (MakeClassRecords({&PhysicalBus::Class, &Ram::Class, &Rom::Class}), true);

// istreambuf_iterator copies raw characters, so whitespace bytes survive. A file that cannot be
// opened gives an empty vector.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ModelRomTest : public testing::Test {
protected:
    // The handler is set for the whole process, so the destructor puts null back for the tests
    // that follow.
    ModelRomTest() { platform::SetMessageBoxHandler(&Refuse); }
    ~ModelRomTest() override { platform::SetMessageBoxHandler(nullptr); }

    // Turns a message box into a test failure and answers Ok, so the code that raised it can carry
    // on.
    static platform::MessageBoxResult Refuse(const char* text, platform::MessageBoxButtons)
    {
        ADD_FAILURE() << "message box: " << text;
        return platform::MessageBoxResult::Ok;
    }

    void Convert(const std::string& plain)
    {
        // The output must be called os.rom in the model folder, the name WriteModel puts in the
        // configuration. The single quotes keep paths with spaces whole in the shell.
        const std::string command = std::string(ROMCONV) + " '" + plain + "' '" + model.Path() + "/os.rom'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    void WriteModel()
    {
        std::ofstream cfg(model.Path() + "/model.cfg");
        // The bases must agree with the pages used in RunAndReadRom: 0x2000000 is page 0x2000 and
        // 0x3800000 is page 0x3800.
        cfg << "[PhysicalBus]\nwidth = 26\n\n"
               "[Ram]\nsize = 0x100000\nbase = 0x2000000\n\n"
               "[Rom]\nfilename = \"os.rom\"\nbase = 0x3800000\n";
    }

    // Builds, initialises and connects the model; reads the ROM window back through the
    // bus master, byte by byte, over `length` bytes.
    std::vector<uint8_t> RunAndReadRom(uint32_t length)
    {
        ConfigFile store((model.Prefix() + "model.cfg").c_str());
        EXPECT_EQ(store.Load(), 1);
        Machine* machine = BuildMachine(&store, "Bus model");
        machine->SetModelFolder(model.Prefix().c_str());
        manager.SetCurrentMachine(machine);
        machine->Initialise();
        machine->Connect();
        // One component for each section of model.cfg.
        EXPECT_EQ(machine->Components().Count(), 3);
        std::vector<uint8_t> bytes;
        auto* master = RecordCast<PhysicalBusMasterRecord>(machine->FindInterface("PhysicalBusMaster", 0));
        // An ASSERT cannot be used in a function that returns a value. With no master the vector
        // stays empty, teardown still runs, and the caller's size check fails.
        EXPECT_NE(master, nullptr);
        if (master != nullptr) {
            // The master takes a 4 KB page number and an offset: 0x3801234 becomes page 0x3801,
            // offset 0x234.
            for (uint32_t a = 0x3800000; a < 0x3800000 + length; ++a)
                bytes.push_back(master->RawReadByte(master, a >> 12, a & 0xFFF));
            // The RAM answers beside it.
            master->RawWriteWord(master, 0x2000, 0x40, 0x600DF00D);
            // The RAM's 0x100000 bytes are 0x100 pages, so 0x20FF is its last.
            EXPECT_EQ(master->RawReadWord(master, 0x20FF, 0x40), 0u);  // unwritten RAM starts zeroed
            EXPECT_EQ(master->RawReadWord(master, 0x2000, 0x40), 0x600DF00Du);
            // The ROM ignores writes.
            master->RawWriteByte(master, 0x3800, 0, 0x5A);
            // Reads the first byte again after the write, so the caller's comparison with the
            // image fails if 0x5A stuck. This needs a length of at least 1.
            bytes[0] = master->RawReadByte(master, 0x3800, 0);
        }
        machine->Disconnect();
        machine->Finalise();
        // The manager must let go of the machine before it is deleted.
        manager.SetCurrentMachine(nullptr);
        delete machine;
        return bytes;
    }

    ModuleGuard guard;
    TestManager manager;
    RecordingConsole console;
    TempFolder model;
};

} // namespace

TEST_F(ModelRomTest, ConvertedImageLoadsBackByteForByte)
{
    ASSERT_TRUE(s_classes_made);
    std::vector<uint8_t> image(0x5003);
    // i * 7 alone repeats its low byte every 256 bytes. The XOR with the block number tells blocks
    // apart: byte 0 is 0x00, byte 0x100 is 0x01.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>((i * 7) ^ (i >> 8));
    {
        // The inner scope closes the stream, so the image is fully written before the converter
        // opens it.
        std::ofstream out(model.Path() + "/plain.img", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    Convert(model.Path() + "/plain.img");
    WriteModel();
    std::vector<uint8_t> read = RunAndReadRom(0x8000);
    ASSERT_EQ(read.size(), 0x8000u);
    EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + image.size()), image);
    // The 0x2FFD bytes from the end of the image to 0x8000 must read as zero.
    EXPECT_EQ(std::vector<uint8_t>(read.begin() + image.size(), read.end()),
              std::vector<uint8_t>(0x8000 - image.size(), 0));
    EXPECT_EQ(console.All().find("Failed"), std::string::npos) << console.All();
}

TEST_F(ModelRomTest, RealRomImageLoadsBackByteForByte)
{
    const std::string path = std::string(CORVANE_TESTDATA) + "/roms/risc_os.bin";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << path << " is absent";
    std::vector<uint8_t> image = ReadAll(path);
    ASSERT_EQ(image.size(), 344064u);
    Convert(path);
    WriteModel();
    std::vector<uint8_t> read = RunAndReadRom(0x80000);
    ASSERT_EQ(read.size(), 0x80000u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), read.begin()));
    // The image ends at 0x54000, so the remaining 180224 bytes must all be zero.
    EXPECT_EQ(std::count(read.begin() + image.size(), read.end(), 0), static_cast<long>(0x80000 - image.size()));
}
