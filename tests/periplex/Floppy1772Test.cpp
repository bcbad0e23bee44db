// The WD1772 on a real bus with the real latches and image drive, its interrupt lines
// on a recording stand-in for the IOC, the disc turning on fake host time.
#include "periplex/Floppy1772.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../framework/FakeHostTime.h"
#include "../framework/Recording.h"
#include "DiscFiles.h"
#include "chips/ArchimedesLatches.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "framework/PhysicalBus.h"
#include "framework/SystemClock.h"
#include "periplex/ImageFloppyDrive.h"

using namespace disc_files;

namespace {

constexpr uint32_t FDC = 0x3310000;
constexpr uint32_t LATCHES = 0x3350000;
constexpr uint32_t SIZE_800K = 819200;  // 80 x 2 x 5 x 1024
constexpr uint32_t SLOT = 400000 / 6;   // ticks per slot with five sectors

// Latch A: drive 0 selected, side 0, motor on; the variations of it.
constexpr uint8_t DRIVE0_SIDE0 = 0x1E;
constexpr uint8_t DRIVE0_SIDE1 = 0x0E;
constexpr uint8_t MOTOR_OFF = 0x20;

// The status registers of an IOC as far as the controller drives them.
struct RecordingIoc {
    RecordingIoc()
    {
        Fill(fiq, "FIQInterrupt", &fiq_status);
        Fill(irq, "IRQInterrupt", &irq_status);
        control.head = {sizeof control, "IocControl", this};
        control.AddClient = [](IocControlRecord*, IocControlClientRecord*) {};
        control.RemoveClient = [](IocControlRecord*, IocControlClientRecord*) -> uint32_t { return 0; };
        control.SetBits = [](IocControlRecord*, uint32_t, uint32_t) {};
    }
    static void Fill(InterruptRecord& r, const char* name, uint32_t* status)
    {
        r.head = {sizeof r, name, status};
        r.Claim = [](InterruptRecord*, InterruptLine* line, uint32_t n) -> uint32_t {
            line->line_number = n;
            line->mask = LineMask(n);
            line->source_bit = 1;
            return 1;
        };
        r.Release = [](InterruptRecord*, InterruptLine* line) -> uint32_t {
            line->mask = line->source_bit = 0;
            return 1;
        };
        r.Assert = [](InterruptRecord* r, InterruptLine* line) {
            *static_cast<uint32_t*>(r->head.owner) |= line->mask;
        };
        r.Deassert = [](InterruptRecord* r, InterruptLine* line) {
            *static_cast<uint32_t*>(r->head.owner) &= ~line->mask;
        };
        r.AssertShared = r.Assert;
        r.DeassertShared = r.Deassert;
    }
    bool Intrq() const { return (fiq_status & 2) != 0; }
    bool Drq() const { return (fiq_status & 1) != 0; }
    bool DiscChangedLine() const { return (irq_status & (1u << 12)) != 0; }

    InterruptRecord fiq{};
    InterruptRecord irq{};
    IocControlRecord control{};
    uint32_t fiq_status = 0;
    uint32_t irq_status = 0;
};

// Another device on latch B, there before the controller.
struct OtherListener {
    OtherListener() { record = {{sizeof record, "Latch18", this}, &Changed, 0, nullptr}; }
    static void Changed(LatchListenerRecord* r, uint32_t a, uint32_t value, uint32_t b)
    {
        static_cast<OtherListener*>(r->head.owner)->seen.push_back({a, value, b});
    }
    LatchListenerRecord record;
    std::vector<std::vector<uint32_t>> seen;
};

class ControllerTest : public testing::Test {
protected:
    ControllerTest()
    {
        manager.SetAppSettings(&app);
        app.SetInt("SystemClock", "AutoDetectProcSpeed", 0, 0);
        app.SetInt("SystemClock", "ProcessorSpeed", 500, 0);
        model.SetInt("PhysicalBus", "buswidth", 26, 0);
        machine = new Machine("Test");
        manager.SetCurrentMachine(machine);
        clock.Record()->component_class = clock.GetClass();
        manager.AddGlobalComponent(clock.Record());
        machine->RegisterInterface(AsInterface(&ioc.fiq));
        machine->RegisterInterface(AsInterface(&ioc.irq));
        machine->RegisterInterface(AsInterface(&ioc.control));
    }
    ~ControllerTest() override
    {
        if (up) {
            machine->Stop();
            machine->Disconnect();
            machine->Finalise();
        }
        manager.RemoveGlobalComponent(clock.Record());
        manager.SetCurrentMachine(nullptr);
        delete machine;
    }

    template <typename T>
    T* Add(T* component)
    {
        component->Record()->component_class = component->GetClass();
        machine->AddComponent(component->Record(), 0, &model);
        return component;
    }

    // Bus, latches, controller and one image drive holding `path` (none when empty).
    void Bring(const std::string& path, OtherListener* before = nullptr)
    {
        if (!path.empty())
            model.SetString("ImageFloppyDrive", "filename", path.c_str(), 0);
        bus = Add(new PhysicalBus);
        latches = Add(new ArchimedesLatches);
        fdc = Add(new Floppy1772);
        drive = Add(new ImageFloppyDrive);
        machine->Initialise();
        if (before != nullptr)
            latches->Register(&before->record, LatchAddress::LATCH_B);
        machine->Connect();
        machine->Reset();
        machine->Start();
        up = true;
        master = bus->MasterRecord();
    }
    void BringPattern(uint32_t size = SIZE_800K)
    {
        image = folder.File("disc.img");
        bytes = Pattern(size);
        WriteFile(image, bytes);
        Bring(image);
    }

    void Write(uint32_t address, uint8_t value) { master->RawWriteByte(master, address >> 12, address & 0xFFF, value); }
    uint8_t Read(uint32_t address) { return master->RawReadByte(master, address >> 12, address & 0xFFF); }
    void Command(uint8_t value) { Write(FDC, value); }
    uint8_t Status() { return Read(FDC); }
    void LatchA(uint8_t value) { Write(LATCHES + 0x40, value); }
    void LatchB(uint8_t value) { Write(LATCHES + 0x18, value); }

    // Lets time pass in steps of 1000 ticks, as a running processor hands over.
    void Run(uint64_t ticks)
    {
        for (uint64_t t = 0; t < ticks; t += 1000) {
            fake.cycles += 1000ull * clock.CyclesPerTick();
            clock.RunEvents(clock.Slice());
        }
    }
    // Runs until the command ends (busy clear without reading status); false when it
    // is still busy after ten revolutions.
    bool WaitIdle()
    {
        for (int i = 0; i < 4000; ++i) {
            if ((fdc->StatusRegister() & Floppy1772::BUSY) == 0)
                return true;
            Run(1000);
        }
        return false;
    }
    // Reads the data while DRQ asks for it, until the command ends.
    std::vector<uint8_t> ReadData()
    {
        std::vector<uint8_t> data;
        for (int i = 0; i < 40000 && (fdc->StatusRegister() & Floppy1772::BUSY) != 0; ++i) {
            if (ioc.Drq())
                data.push_back(Read(FDC + 0xC));
            else
                Run(1000);
        }
        return data;
    }
    // Drive 0 on the side, motor on, head at cylinder 0.
    void Ready(uint8_t latch = DRIVE0_SIDE0)
    {
        LatchA(latch);
        Command(0x00);  // Restore, no verify
        ASSERT_TRUE(WaitIdle());
    }
    std::vector<uint8_t> Bytes(uint32_t cylinder, uint32_t head, uint32_t sector, uint32_t count)
    {
        const size_t offset = ((cylinder * 2 + head) * 5 + sector) * 1024;
        return std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(offset),
                                    bytes.begin() + static_cast<ptrdiff_t>(offset + count));
    }

    ModuleGuard guard;
    TestManager manager;
    RecordingConsole console;
    ConfigStore app;
    ConfigStore model;
    Machine* machine = nullptr;
    FakeHostTime fake;
    SystemClock clock{&fake};
    RecordingIoc ioc;
    PhysicalBus* bus = nullptr;
    ArchimedesLatches* latches = nullptr;
    Floppy1772* fdc = nullptr;
    ImageFloppyDrive* drive = nullptr;
    PhysicalBusMasterRecord* master = nullptr;
    bool up = false;
    TempFolder folder{"disc", TempFolder::Access::EVERYONE};
    std::string image;
    std::vector<uint8_t> bytes;
};

}  // namespace

TEST_F(ControllerTest, AResetLeavesTrackTwoAndTheDiscChangedLineUp)
{
    BringPattern();
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(Read(FDC + 4), 2);
    EXPECT_EQ(Read(FDC + 8), 0);
    EXPECT_EQ(Read(FDC + 0xC), 0xFF);
    EXPECT_TRUE(ioc.DiscChangedLine());
    EXPECT_EQ(ioc.fiq_status, 0u);
    EXPECT_EQ(fdc->GapLength(3), 27);  // the reset table
    EXPECT_EQ(fdc->GapLength(4), 153);
    // Word and halfword accesses are not the chip's.
    EXPECT_EQ(master->RawReadWord(master, FDC >> 12, 4), 0xFFFFFFFFu);
    // A track register write clears the disc-changed state.
    Write(FDC + 4, 7);
    EXPECT_FALSE(ioc.DiscChangedLine());
    EXPECT_EQ(Read(FDC + 4), 7);
}

// The type I commands, each from a fresh reset (track register 2, head at 2).
TEST_F(ControllerTest, TypeOneCommandsMoveTheHeadAndTheTrackRegister)
{
    BringPattern();
    struct Row {
        const char* what;
        uint8_t latch;
        uint8_t track;  // track register before
        uint8_t data;   // data register (Seek target)
        uint8_t command;
        uint8_t status;  // after, read without clearing INTRQ
        uint8_t track_after;
        uint8_t cylinder_after;
    };
    const Row rows[] = {
        {"Restore, no verify", DRIVE0_SIDE0, 2, 0, 0x00, 0x04, 0, 0},
        {"Restore with verify", DRIVE0_SIDE0, 2, 0, 0x04, 0x04, 0, 0},
        {"Seek 5 from 2", DRIVE0_SIDE0, 2, 5, 0x10, 0x00, 5, 5},
        {"Seek 5 from 2, verified", DRIVE0_SIDE0, 2, 5, 0x14, 0x00, 5, 5},
        {"Seek 1 from 2 outwards", DRIVE0_SIDE0, 2, 1, 0x10, 0x00, 1, 1},
        {"Seek 0 from 5 stops at 0", DRIVE0_SIDE0, 5, 0, 0x10, 0x04, 0, 0},
        {"Seek 5 with the empty drive refusing", 0x1F, 2, 5, 0x10, 0x10, 5, 5},
        {"StepIn with update", DRIVE0_SIDE0, 2, 0, 0x50, 0x00, 3, 3},
        {"StepIn without update", DRIVE0_SIDE0, 2, 0, 0x40, 0x00, 2, 3},
        {"StepOut with update, verified", DRIVE0_SIDE0, 2, 0, 0x74, 0x00, 1, 1},
        {"Step keeps the last direction (inwards after reset)", DRIVE0_SIDE0, 2, 0, 0x30, 0x00, 3, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        machine->Reset();
        LatchA(row.latch);
        Run(400000);  // the disc is up to speed
        if (row.track != 2) {
            Write(FDC + 0xC, row.track);
            Command(0x10);
            ASSERT_TRUE(WaitIdle());
        }
        Write(FDC + 0xC, row.data);
        Command(row.command);
        ASSERT_TRUE(WaitIdle());
        EXPECT_TRUE(ioc.Intrq());
        EXPECT_EQ(fdc->StatusRegister(), row.status);
        EXPECT_EQ(fdc->TrackRegister(), row.track_after);
        EXPECT_EQ(fdc->PhysicalCylinder(), row.cylinder_after);
        // Reading the status lowers INTRQ.
        EXPECT_EQ(Status(), row.status);
        EXPECT_FALSE(ioc.Intrq());
    }
}

TEST_F(ControllerTest, RestoreWithoutVerifyCompletesWithinTheWriteAndStepInFromZero)
{
    BringPattern();
    LatchA(DRIVE0_SIDE0);
    Command(0x00);
    EXPECT_TRUE(ioc.Intrq());
    EXPECT_EQ(fdc->StatusRegister(), 0x04);
    EXPECT_EQ(Read(FDC + 4), 0);
    EXPECT_FALSE(ioc.DiscChangedLine());

    Command(0x50);  // StepIn, update, no verify
    EXPECT_EQ(Read(FDC + 4), 1);
    EXPECT_EQ(fdc->PhysicalCylinder(), 1);
    EXPECT_EQ(drive->Cylinder(), 1);
    Command(0x60);  // StepOut, no update
    EXPECT_EQ(Read(FDC + 4), 1);
    EXPECT_EQ(fdc->PhysicalCylinder(), 0);
    EXPECT_EQ(drive->Cylinder(), 0);
}

TEST_F(ControllerTest, AVerifyNeverCompletesWithTheMotorOff)
{
    BringPattern();
    LatchA(DRIVE0_SIDE0 | MOTOR_OFF);
    Command(0x04);  // Restore with verify
    Run(400000 * 5);
    EXPECT_EQ(fdc->StatusRegister(), Floppy1772::BUSY);
    Command(0x00);  // ignored while busy
    EXPECT_EQ(fdc->CommandState(), Floppy1772::WAIT_VERIFY);
    Command(0xD0);  // ForceInterrupt ends it
    EXPECT_EQ(fdc->StatusRegister(), 0);
    EXPECT_TRUE(ioc.Intrq());
    EXPECT_EQ(fdc->CommandState(), Floppy1772::IDLE);
}

// No DRQ until the drive has shown every ID of the track once and the first again:
// six sector slots after the command, with the index slot among them.
TEST_F(ControllerTest, AReadFirstScansTheWholeTrack)
{
    BringPattern();
    Ready();
    Run(400000);
    EXPECT_FALSE(fdc->CacheValid());
    Write(FDC + 8, 3);
    Command(0x80);
    uint64_t waited = 0;
    while (!ioc.Drq() && waited < 2000000) {
        Run(1000);
        waited += 1000;
    }
    // Each slot may run up to one step late.
    EXPECT_GE(waited, 6ull * SLOT);
    EXPECT_LE(waited, 7ull * (SLOT + 1000));
    EXPECT_TRUE(fdc->CacheValid());
    EXPECT_EQ(fdc->StatusRegister(), Floppy1772::BUSY | Floppy1772::DATA_REQUEST);
    EXPECT_EQ(ReadData(), Bytes(0, 0, 3, 1024));
    EXPECT_EQ(fdc->StatusRegister(), 0);
    EXPECT_FALSE(ioc.Drq());
    EXPECT_TRUE(ioc.Intrq());

    // With the cache valid, the next read of the same track needs no scan: DRQ at once.
    Write(FDC + 8, 0);
    Command(0x80);
    EXPECT_TRUE(ioc.Drq());
    EXPECT_EQ(ReadData(), Bytes(0, 0, 0, 1024));
}

TEST_F(ControllerTest, SectorCommandsEndWithRecordNotFoundWhereNoSectorIs)
{
    BringPattern();
    struct Row {
        const char* what;
        uint8_t sector;
        uint8_t command;
        size_t bytes;  // moved through the data register
        uint8_t status;
    };
    const Row rows[] = {
        {"ReadMultiple from 0 runs off the track's end", 0, 0x90, 5 * 1024, 0x10},
        {"ReadMultiple from 4", 4, 0x90, 1024, 0x10},
        {"Read of sector 5 of 0-4", 5, 0x80, 0, 0x10},
        {"Read of sector 240", 240, 0x80, 0, 0x10},
        {"Read of sector 250, beyond the cache", 250, 0x80, 0, 0x10},
        {"Write of sector 250", 250, 0xA0, 0, 0x10},
        {"ReadTrack", 0, 0xE0, 0, 0x10},
        {"WriteTrack", 0, 0xF0, 0, 0x40},
    };
    const uint64_t hash = HashFile(image);
    Ready(DRIVE0_SIDE1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Write(FDC + 8, row.sector);
        Command(row.command);
        const std::vector<uint8_t> data = ReadData();
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(data.size(), row.bytes);
        EXPECT_EQ(data, Bytes(0, 1, row.sector, static_cast<uint32_t>(row.bytes)));
        EXPECT_EQ(Status(), row.status);
        EXPECT_FALSE(ioc.Drq());
    }
    EXPECT_EQ(HashFile(image), hash);
}

TEST_F(ControllerTest, WriteThenReadBackChangesOnlyThatSector)
{
    BringPattern();
    Ready(DRIVE0_SIDE1);
    Write(FDC + 0xC, 7);
    Command(0x10);  // Seek 7
    ASSERT_TRUE(WaitIdle());
    Write(FDC + 8, 2);
    Command(0xA0);
    std::vector<uint8_t> pattern(1024);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<uint8_t>(0xC3 ^ i ^ (i >> 8));
    size_t written = 0;
    for (int i = 0; i < 40000 && written < pattern.size(); ++i) {
        if (ioc.Drq())
            Write(FDC + 0xC, pattern[written++]);
        else
            Run(1000);
    }
    ASSERT_EQ(written, pattern.size());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Status(), 0);
    std::vector<uint8_t> expected = bytes;
    std::copy(pattern.begin(), pattern.end(), expected.begin() + ((7 * 2 + 1) * 5 + 2) * 1024);
    EXPECT_EQ(ReadFile(image), expected);

    Command(0x80);
    EXPECT_EQ(ReadData(), pattern);
}

TEST_F(ControllerTest, AWriteToAReadOnlyImageIsRefusedAtOnce)
{
    image = folder.File("ro.img");
    WriteFile(image, Pattern(SIZE_800K));
    std::filesystem::permissions(image, std::filesystem::perms(0444));
    const uint64_t hash = HashFile(image);
    EXPECT_TRUE(AsUnprivileged([&] {
        Bring(image);
        LatchA(DRIVE0_SIDE0);
        Command(0x00);
        Command(0xA0);
        const bool refused = fdc->StatusRegister() == 0x40 && !ioc.Drq() && ioc.Intrq();
        Run(400000 * 3);
        return refused && !ioc.Drq() && drive->IsWriteProtected();
    }));
    EXPECT_EQ(HashFile(image), hash);
}

TEST_F(ControllerTest, ReadAddressGivesTheNextIdAndCopiesTheTrackRegister)
{
    BringPattern();
    Ready(DRIVE0_SIDE1);
    Write(FDC + 0xC, 4);
    Command(0x10);
    ASSERT_TRUE(WaitIdle());
    Write(FDC + 8, 0x99);
    Command(0xC0);
    const std::vector<uint8_t> id = ReadData();
    ASSERT_EQ(id.size(), 6u);
    EXPECT_EQ(id[0], 4);
    EXPECT_EQ(id[1], 1);
    EXPECT_LT(id[2], 5);
    EXPECT_EQ(id[3], 3);
    EXPECT_EQ(id[4], 0);
    EXPECT_EQ(id[5], 0);
    EXPECT_EQ(Read(FDC + 8), 4);
    EXPECT_EQ(Status(), 0);
}

TEST_F(ControllerTest, AnImmediateInterruptHoldsIntrqUntilForceInterruptWithoutIt)
{
    BringPattern();
    Command(0xD8);
    EXPECT_TRUE(ioc.Intrq());
    Status();
    EXPECT_TRUE(ioc.Intrq());
    LatchA(DRIVE0_SIDE0);
    Command(0x00);  // a command write would lower it
    EXPECT_TRUE(ioc.Intrq());
    Status();
    EXPECT_TRUE(ioc.Intrq());
    Command(0xD0);
    EXPECT_TRUE(ioc.Intrq());  // raised by the ForceInterrupt itself
    Status();
    EXPECT_FALSE(ioc.Intrq());

    // Interrupt on index: INTRQ at every index pulse.
    Command(0xD4);
    Status();
    EXPECT_FALSE(ioc.Intrq());
    Run(400000 + SLOT * 5 + 1000);
    EXPECT_TRUE(ioc.Intrq());

    // A reset ends the immediate condition too.
    Command(0xD8);
    machine->Reset();
    EXPECT_FALSE(ioc.Intrq());
}

// Latch B: bit 3 low holds the controller in reset, high again resets it; any write
// switches the gap table. The call goes on to a listener registered there before.
TEST_F(ControllerTest, LatchBResetsTheControllerAndPassesTheCallOn)
{
    image = folder.File("disc.img");
    bytes = Pattern(SIZE_800K);
    WriteFile(image, bytes);
    OtherListener other;
    Bring(image, &other);
    Ready();
    EXPECT_EQ(fdc->GapLength(3), 27);
    Write(FDC + 8, 1);
    Command(0x80);
    Run(400000 * 3);
    ASSERT_TRUE(ioc.Drq());

    LatchB(0x00);
    EXPECT_EQ(fdc->GapLength(3), 71);
    EXPECT_EQ(fdc->GapLength(0), 7);
    EXPECT_EQ(fdc->StatusRegister(), Floppy1772::BUSY | Floppy1772::DATA_REQUEST);  // held, not yet reset
    LatchB(0x08);
    EXPECT_EQ(fdc->StatusRegister(), 0);
    EXPECT_EQ(fdc->CommandState(), Floppy1772::IDLE);
    EXPECT_FALSE(ioc.Drq());
    EXPECT_EQ(Read(FDC + 0xC), 0xFF);
    // Word writes carry the byte in bits 16-23.
    master->RawWriteWord(master, (LATCHES + 0x18) >> 12, 0x18, 0x00AB0000);
    EXPECT_EQ(other.seen, (std::vector<std::vector<uint32_t>>{{0, 0x00, 0}, {0, 0x08, 0}, {0, 0xAB, 0}}));

    // After the controller disconnects the other listener is the newest again.
    fdc->Disconnect();
    LatchB(0x55);
    EXPECT_EQ(other.seen.back(), (std::vector<uint32_t>{0, 0x55, 0}));
    EXPECT_EQ(fdc->StatusRegister(), 0);
}

TEST_F(ControllerTest, TheDiscChangedLineFollowsTheDriveWhenTheMotorStarts)
{
    BringPattern();
    Write(FDC + 4, 0);  // clears the controller's state
    EXPECT_FALSE(ioc.DiscChangedLine());
    LatchA(DRIVE0_SIDE0);  // drive 0 still reports the change of its reset
    EXPECT_TRUE(ioc.DiscChangedLine());
    Command(0x00);
    EXPECT_FALSE(ioc.DiscChangedLine());
    Write(FDC + 0xC, 3);
    Command(0x10);  // the drive's seek clears its flag
    ASSERT_TRUE(WaitIdle());
    LatchA(DRIVE0_SIDE0 | MOTOR_OFF);
    LatchA(DRIVE0_SIDE0);
    EXPECT_FALSE(ioc.DiscChangedLine());
    drive->ChangeImage(image.c_str());
    LatchA(DRIVE0_SIDE0 | MOTOR_OFF);
    LatchA(DRIVE0_SIDE0);
    EXPECT_TRUE(ioc.DiscChangedLine());
    // Another drive selected (slot 1: the empty drive) forgets the cached IDs.
    Write(FDC + 8, 0);
    Command(0x80);
    EXPECT_EQ(ReadData(), Bytes(3, 0, 0, 1024));
    EXPECT_TRUE(fdc->CacheValid());
    LatchA(0x1D);
    EXPECT_FALSE(fdc->CacheValid());
}
