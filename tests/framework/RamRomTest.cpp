/*
 * Tests RAM and ROM devices as a bus master sees them. Devices are added to a machine that already
 * holds a bus; Initialise checks and prepares them, Connect maps their pages, and only then do
 * accesses reach memory. The tests cover how a small memory repeats over a larger range, which
 * settings are refused and at which stage, the two ROM layouts, and how a device passes on
 * accesses that it does not handle itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BusHarness.h"
#include "framework/PhysicalBus.h"
#include "framework/Ram.h"
#include "framework/RomDevice.h"
#include "platform/LowArena.h"

namespace {

// A ROM window over an image the test builds: word i of the image is 0xABCD0000 | i.
class HandBuiltRom : public RomDevice {
public:
    // The image size should be a multiple of 4, and the word index fits the low half as long as
    // the image has at most 0x10000 words; 0x2000 bytes end with 0xABCD07FF. This class owns the
    // image and frees it with the partner of the allocator used here.
    HandBuiltRom(uint32_t base, uint32_t range, uint32_t image_size) : RomDevice(base, range)
    {
        auto* image = static_cast<uint8_t*>(platform::LowAllocate(image_size, platform::LowPool::ReadWrite));
        for (uint32_t i = 0; i < image_size / 4; ++i) {
            const uint32_t word = 0xABCD0000u | i;
            std::memcpy(image + 4 * i, &word, 4);
        }
        SetImage(image, image_size);
    }
    ~HandBuiltRom() override { platform::LowFree(m_image); }
    uint8_t* Bytes() { return m_image; }
};

class MemoryTest : public testing::Test {
protected:
    void SetUp() override
    {
        machine.settings.SetInt("PhysicalBus", "width", 26, 0);
        // The bus is only added here, not initialised, so that each test can add its devices
        // first. It has to be present because a Ram without a bus fails Initialise.
        bus = machine.Add(static_cast<PhysicalBus*>(MakeComponent<PhysicalBus>()));
    }

    // Initialises and connects everything listed.
    void Start()
    {
        machine.Initialise();
        ASSERT_EQ(machine.Connect(), 0);
        master = machine.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
        ASSERT_NE(master, nullptr);
    }

    // A negative range leaves that setting out, and the device then covers just its size. The
    // instance number keeps the settings of several Rams apart.
    Ram* AddRam(int32_t size, int32_t base, int32_t range = -1, uint32_t instance = 0)
    {
        machine.settings.SetInt("Ram", instance, "size", size, 0);
        machine.settings.SetInt("Ram", instance, "base", base, 0);
        if (range >= 0)
            machine.settings.SetInt("Ram", instance, "range", range, 0);
        return machine.Add(static_cast<Ram*>(MakeComponent<Ram>()), instance);
    }

    // Splits the address into page and offset: 0x100010 becomes page 0x100, offset 0x10.
    uint32_t Read(uint32_t address) { return master->RawReadWord(master, address >> 12, address & 0xFFF); }
    void Write(uint32_t address, uint32_t value) { master->RawWriteWord(master, address >> 12, address & 0xFFF, value); }

    BusMachine machine;
    PhysicalBus* bus = nullptr;
    PhysicalBusMasterRecord* master = nullptr;
};

} // namespace

TEST_F(MemoryTest, RamRepeatsAcrossARangeLargerThanItsSize)
{
    Ram* ram = AddRam(0x4000, 0x100000, 0x8000);
    Start();
    ASSERT_TRUE(machine.Listed(ram));
    EXPECT_EQ(ram->Range(), 0x8000u);
    Write(0x100010, 0x11223344);
    EXPECT_EQ(Read(0x104010), 0x11223344u);
    Write(0x107FFC, 0xCAFEF00D);
    EXPECT_EQ(Read(0x103FFC), 0xCAFEF00Du);
    // Goes through the second copy: address 0x104011 is the same byte as 0x100011, so 0x33 in
    // 0x11223344 becomes 0x99 and the low half reads 0x9944.
    master->RawWriteByte(master, 0x104, 0x11, 0x99);
    EXPECT_EQ(master->RawReadHalf(master, 0x100, 0x10), 0x9944);
    EXPECT_EQ(Read(0x108000), 0xFFFFFFFFu);  // past the range
    // Both aliases of a page give the same host page, inside the low arena.
    uint8_t* hook = master->ReadHook(master, 0x100);
    EXPECT_EQ(hook, ram->Memory());
    EXPECT_EQ(master->WriteHook(master, 0x104), hook);
    // Page 0x107 is the eighth of the range; 7 modulo the 4 pages of memory is 3, hence 0x3000.
    EXPECT_EQ(master->ReadHook(master, 0x107), ram->Memory() + 0x3000);
    EXPECT_TRUE(platform::InLowArena(ram->Memory(), ram->Size()));
}

TEST_F(MemoryTest, HookedWriteToRamWritesThenGivesThePageAddress)
{
    Ram* ram = AddRam(0x10000, 0);
    Start();
    uint8_t* page = master->WriteWord(master, 3, 0x20, 0xA5A5A5A5);
    // The pointer is to the start of the page, not to the word written, so the caller adds the
    // offset itself.
    EXPECT_EQ(page, ram->Memory() + 0x3000);
    uint32_t stored;
    std::memcpy(&stored, page + 0x20, 4);
    EXPECT_EQ(stored, 0xA5A5A5A5u);
    uint16_t half = 0;
    EXPECT_EQ(master->ReadHalf(master, 3, 0x22, &half), page);
    EXPECT_EQ(half, 0xA5A5);
    // A word access ignores the low address bits, so it never leaves the page.
    EXPECT_EQ(master->RawReadWord(master, 0xF, 0xFFF), 0u);
}

TEST_F(MemoryTest, RamInitFillsWordsExceptForTheSentinel)
{
    struct Row { bool set; uint32_t init; uint32_t expected; };
    // Memory reads as zero when nothing is set and also for the sentinel, which skips the fill.
    // 0xFFFFFFFF is an ordinary fill value even though the signed setting stores it as -1.
    for (Row row : {Row{false, 0, 0}, Row{true, 0, 0}, Row{true, Ram::NO_FILL, 0}, Row{true, 0xDEADBEEF, 0xDEADBEEF},
                    Row{true, 0xFFFFFFFF, 0xFFFFFFFF}}) {
        SCOPED_TRACE(testing::Message() << row.set << " " << std::hex << row.init);
        BusMachine other;
        other.settings.SetInt("PhysicalBus", "width", 26, 0);
        other.Add(static_cast<PhysicalBus*>(MakeComponent<PhysicalBus>()));
        other.settings.SetInt("Ram", "size", 0x2000, 0);
        if (row.set)
            other.settings.SetInt("Ram", "init", static_cast<int32_t>(row.init), 0);
        Ram* ram = other.Add(static_cast<Ram*>(MakeComponent<Ram>()));
        ASSERT_EQ(other.Initialise(), 0);
        uint32_t first, last;
        std::memcpy(&first, ram->Memory(), 4);
        std::memcpy(&last, ram->Memory() + 0x1FFC, 4);
        EXPECT_EQ(first, row.expected);
        EXPECT_EQ(last, row.expected);
    }
}

TEST_F(MemoryTest, RamOfAnUnusableSizeIsRefused)
{
    struct Row { int32_t size; const char* message; };
    // Size 0 is refused silently. 0x3000 is whole pages but no power of two, 0x800 is a power of
    // two but less than a page, and 0x40000000 passes both checks and fails only at allocation.
    for (Row row : {Row{0, ""}, Row{0x3000, "Ram size 0x3000 is not a power of two of at least 4096 bytes\n"},
                    Row{0x800, "Ram size 0x800 is not a power of two of at least 4096 bytes\n"},
                    Row{0x40000000, "Failed to allocate memory for 1024Mb ram at 0x2000000\n"}}) {
        SCOPED_TRACE(row.size);
        BusMachine other;
        // A 26-bit bus would end at 0x4000000; the full width keeps the bus from being what limits
        // the largest row.
        other.settings.SetInt("PhysicalBus", "width", 32, 0);
        other.Add(static_cast<PhysicalBus*>(MakeComponent<PhysicalBus>()));
        other.settings.SetInt("Ram", "size", row.size, 0);
        other.settings.SetInt("Ram", "base", 0x2000000, 0);
        Ram* ram = other.Add(static_cast<Ram*>(MakeComponent<Ram>()));
        EXPECT_EQ(other.Initialise(), 1);
        EXPECT_FALSE(other.Listed(ram));
        EXPECT_EQ(other.console.All(), row.message);
    }
}

TEST_F(MemoryTest, ConstructedRamWithoutSettingsUsesItsConstructorValues)
{
    Ram* ram = machine.Add(new Ram(0x200000, 0x1000));
    Start();
    EXPECT_EQ(ram->Base(), 0x200000u);
    EXPECT_EQ(ram->PageCount(), 1u);
    Write(0x200FFC, 42);
    EXPECT_EQ(Read(0x200FFC), 42u);
}

TEST_F(MemoryTest, RamWithoutABusFailsInitialise)
{
    BusMachine other;
    Ram* ram = other.Add(new Ram(0, 0x1000));
    EXPECT_EQ(other.Initialise(), 1);
    EXPECT_FALSE(other.Listed(ram));
}

TEST_F(MemoryTest, OverlappingRamFailsConnectWithTheBusMessage)
{
    AddRam(0x4000, 0x10000, -1, 0);
    // The second Ram wants pages 0x12 to 0x15, of which the first already holds 0x12 and 0x13.
    // Each is valid alone, so the conflict appears only when Connect maps them.
    AddRam(0x4000, 0x12000, -1, 1);
    machine.Initialise();
    EXPECT_EQ(machine.Connect(), 1);
    EXPECT_EQ(machine.console.All(), "Failed to map device at 0x12, range 0x4\n");
}

TEST_F(MemoryTest, RomWindowShowsTheImageAndRepeatsIt)
{
    auto* rom = machine.Add(new HandBuiltRom(0x3800000, 0, 0x2000));
    Start();
    ASSERT_TRUE(machine.Listed(rom));
    EXPECT_EQ(rom->PageCount(), 2u);  // no "size" or "range": the image size
    EXPECT_EQ(Read(0x3800004), 0xABCD0001u);
    EXPECT_EQ(Read(0x3801FFC), 0xABCD07FFu);
    EXPECT_EQ(Read(0x3802000), 0xFFFFFFFFu);
    // Word 1 is 0xABCD0001, stored low byte first: offset 4 holds 0x01 and the half at offset 6 is
    // 0xABCD.
    EXPECT_EQ(master->RawReadHalf(master, 0x3800, 6), 0xABCD);
    EXPECT_EQ(master->RawReadByte(master, 0x3800, 4), 0x01);
    EXPECT_EQ(master->ReadHook(master, 0x3801), rom->Bytes() + 0x1000);
    // Writes go to the empty space below: nothing changes, and there is no write pointer.
    EXPECT_EQ(master->WriteWord(master, 0x3800, 4, 0), nullptr);
    master->RawWriteByte(master, 0x3800, 4, 0);
    EXPECT_EQ(Read(0x3800004), 0xABCD0001u);
}

TEST_F(MemoryTest, RomRangeRepeatsTheImage)
{
    auto* rom = machine.Add(new HandBuiltRom(0x3800000, 0x8000, 0x2000));
    Start();
    EXPECT_EQ(rom->PageCount(), 8u);
    for (uint32_t copy = 0; copy < 4; ++copy)
        EXPECT_EQ(Read(0x3800000 + copy * 0x2000 + 0x1004), 0xABCD0401u) << copy;
    EXPECT_EQ(master->ReadHook(master, 0x3807), rom->Bytes() + 0x1000);
}

TEST_F(MemoryTest, SixteenBitLayoutShowsTheLowHalfOfEachImageWord)
{
    auto* rom = machine.Add(new HandBuiltRom(0x3800000, 0, 0x2000));
    Start();
    auto* control = machine.Find<RomControlRecord>("RomControl");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->head.owner, rom);
    EXPECT_NE(master->ReadHook(master, 0x3800), nullptr);
    control->SetHalfWidth(control, 1);
    EXPECT_FALSE(rom->Wide());
    // In this layout neighbouring halves of the window lie four bytes apart in the image, so no
    // host page matches the window and the hook has to give null.
    EXPECT_EQ(master->ReadHook(master, 0x3800), nullptr);
    uint32_t word = 0;
    EXPECT_EQ(master->ReadWord(master, 0x3800, 4, &word), nullptr);
    // The window shows two of every four image bytes, so the image offset is twice the offset of
    // the half, plus the byte within it: window byte 7 is 6 * 2 + 1 = 13.
    EXPECT_EQ(word, 0x00030002u);                               // low halves of image words 2 and 3
    EXPECT_EQ(master->RawReadHalf(master, 0x3800, 6), 0x0003);  // low half of image word 3
    EXPECT_EQ(master->RawReadByte(master, 0x3800, 7), 0x00);    // image byte 13
    EXPECT_EQ(master->RawReadByte(master, 0x3800, 6), 0x03);    // image byte 12
    // Window offset 0x804: image words 0x402 and 0x403; byte 0x807 is image byte 0x100D.
    EXPECT_EQ(Read(0x3800804), 0x04030402u);
    EXPECT_EQ(master->RawReadByte(master, 0x3800, 0x807), 0x04);
    // The upper half of the window wraps to the start of the image.
    EXPECT_EQ(Read(0x3801004), 0x00030002u);
    control->SetHalfWidth(control, 0);
    EXPECT_EQ(Read(0x3800004), 0xABCD0001u);
    EXPECT_EQ(master->ReadHook(master, 0x3800), rom->Bytes());
}

TEST_F(MemoryTest, RomDeviceWithoutAnImageFailsInitialise)
{
    auto* rom = machine.Add(new HandBuiltRom(0x3800000, 0, 0));
    machine.Initialise();
    EXPECT_FALSE(machine.Listed(rom));
    // A device that fails Initialise must not leave its control record behind for others to find.
    EXPECT_EQ(machine.Find<RomControlRecord>("RomControl"), nullptr);
}

// A device that overrides one access of the device base: every other access, and the
// overridden one once passed on, reaches the record below it on the page.
TEST_F(MemoryTest, DeviceBaseForwardsWhatItDoesNotOverrideToTheRecordBelow)
{
    class ByteWatcher : public PhysicalBusDevice {
    public:
        ByteWatcher() : PhysicalBusDevice(0x102000, 0x1000) {}
        void WriteByte(uint32_t page, uint32_t offset, uint32_t value) override
        {
            ++bytes;
            // Without this call the byte would stop here and never reach the RAM.
            PhysicalBusDevice::WriteByte(page, offset, value);
        }
        int bytes = 0;
    };
    Ram* ram = AddRam(0x4000, 0x100000);
    // The RAM goes in first so that the watcher is mapped over it. The other way round, the RAM's
    // four pages would lie over a mix of watcher and empty space, and the bus would refuse them.
    auto* watcher = machine.Add(new ByteWatcher);
    Start();
    ASSERT_TRUE(machine.Listed(watcher));
    EXPECT_EQ(watcher->Device()->next, ram->Device());
    uint8_t* page = ram->Memory() + 0x2000;

    master->RawWriteByte(master, 0x102, 5, 0x7E);
    master->RawWriteWord(master, 0x102, 8, 0x01020304);
    master->RawWriteHalf(master, 0x102, 12, 0xBEEF);
    // Only the byte write is counted; the word and half writes pass through the base class
    // untouched.
    EXPECT_EQ(watcher->bytes, 1);
    EXPECT_EQ(page[5], 0x7E);
    EXPECT_EQ(Read(0x102008), 0x01020304u);
    EXPECT_EQ(master->RawReadHalf(master, 0x102, 12), 0xBEEF);
    EXPECT_EQ(master->RawReadByte(master, 0x102, 5), 0x7E);
    EXPECT_EQ(master->ReadHook(master, 0x102), page);
    EXPECT_EQ(master->WriteHook(master, 0x102), page);
    // The pages beside it are the RAM's alone.
    master->RawWriteByte(master, 0x103, 0, 1);
    EXPECT_EQ(watcher->bytes, 1);

    // Over empty space the same device reads all ones and gives no pointer.
    ByteWatcher alone;
    alone.Device()->next = nullptr;
    EXPECT_EQ(alone.ReadWord(0x102, 0), 0xFFFFFFFFu);
    EXPECT_EQ(alone.ReadHalf(0x102, 0), 0xFFFF);
    EXPECT_EQ(alone.ReadByte(0x102, 0), 0xFF);
    EXPECT_EQ(alone.ReadHook(0x102), nullptr);
    EXPECT_EQ(alone.WriteHook(0x102), nullptr);
    alone.WriteWord(0x102, 0, 1);
}
