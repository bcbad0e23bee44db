// The image drive behind a recording controller, on a system clock that runs on fake
// host time, with real image files in a temporary folder.
#include "periplex/ImageFloppyDrive.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../framework/FakeHostTime.h"
#include "../framework/Recording.h"
#include "DiscFiles.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "framework/SystemClock.h"

using namespace disc_files;

namespace {

constexpr uint32_t DD_SIZE = 737280;  // 80 x 2 x 9 x 512, double density

// Publishes "FloppyController" and logs what the drive reports, with the tick time.
struct RecordingController {
    // Each lambda is captureless so that it converts to a plain function pointer; it finds its
    // object again through head.owner. That pointer and the record's address, which the fixture
    // registers with the machine, mean the object must stay where it was built.
    RecordingController()
    {
        record.head = {sizeof record, "FloppyController", this};
        record.AttachDrive = [](FloppyControllerRecord* r, FloppyDeviceRecord* drive) -> uint32_t {
            auto* self = Self(r);
            // Tested before anything is stored, so a refused drive leaves attached at nullptr.
            if (self->refuse)
                return 0;
            self->attached = drive;
            return 1;
        };
        record.DetachDrive = [](FloppyControllerRecord* r, FloppyDeviceRecord* drive) -> uint32_t {
            auto* self = Self(r);
            // Only the drive now attached can be detached; a second detach, or one from another
            // drive, gets 0 and changes nothing.
            if (self->attached != drive)
                return 0;
            self->attached = nullptr;
            return 1;
        };
        record.OperationComplete = [](FloppyControllerRecord* r, FloppyDeviceRecord*, uint32_t result) {
            Self(r)->log.push_back("complete " + std::to_string(result));
        };
        record.IndexPulse = [](FloppyControllerRecord* r, FloppyDeviceRecord*) { Self(r)->log.push_back("index"); };
    }
    static RecordingController* Self(FloppyControllerRecord* r)
    {
        return static_cast<RecordingController*>(r->head.owner);
    }

    FloppyControllerRecord record{};
    FloppyDeviceRecord* attached = nullptr;
    bool refuse = false;
    // Plain text in order of arrival, such as "complete 0" or "index". Tests find out when an
    // entry came by draining the log between calls to Advance.
    std::vector<std::string> log;
};

SectorId Id(uint8_t cylinder, uint8_t head, uint8_t sector, uint8_t size_code = 2)
{
    return SectorId{cylinder, head, sector, size_code, 0, 0, 0};
}

// A format reuses the ID's fields: the sector place holds the number of sectors, and the sixth
// field the byte that fills them. The cylinder stays 0 even when cylinder 1 is formatted, because
// the track comes from the last Seek; the head given here picks the side.
SectorId FormatId(uint8_t head, uint8_t sectors, uint8_t size_code, uint8_t fill)
{
    return SectorId{0, head, sectors, size_code, 0x2A, fill, 0};
}

// Headers (cylinder, head, R, N) for sectors first..first+count-1.
std::vector<uint8_t> Headers(uint8_t cylinder, uint8_t head, uint8_t first, uint8_t count, uint8_t size_code)
{
    // Four bytes for each sector, so nine sectors give the 36 bytes that the format test passes as
    // the length.
    std::vector<uint8_t> h;
    for (uint8_t i = 0; i < count; ++i)
        h.insert(h.end(), {cylinder, head, static_cast<uint8_t>(first + i), size_code});
    return h;
}

// Puts one drive between a controller that only logs and a clock that moves only when a test adds
// cycles to the fake host time. Advance adds the cycles and runs the due events, the drive reports
// to the controller, and the test reads the log. The constructor prepares the surroundings, and
// Bring adds the drive once per test, after the test has set the model or the controller's
// refusal.
class DriveTest : public testing::Test {
protected:
    DriveTest()
    {
        manager.SetAppSettings(&app);
        // Written once the clock member exists but before Bring initialises the machine. The fixed
        // speed replaces detection, so that the test host's own speed plays no part.
        app.SetInt("SystemClock", "AutoDetectProcSpeed", 0, 0);
        app.SetInt("SystemClock", "ProcessorSpeed", 500, 0);
        machine = new Machine("Test");
        manager.SetCurrentMachine(machine);
        clock.Record()->component_class = clock.GetClass();
        manager.AddGlobalComponent(clock.Record());
        // The controller has to be registered before Bring connects the machine, since the drive
        // attaches to it during Connect.
        machine->RegisterInterface(AsInterface(&controller.record));
    }
    // Undoes the set-up in reverse. A test that never called Bring has nothing to stop, hence the
    // flag. The clock, controller and settings are members, so they are still alive while the
    // machine is being deleted; they go only after this body ends.
    ~DriveTest() override
    {
        if (running) {
            machine->Stop();
            machine->Disconnect();
            machine->Finalise();
        }
        manager.RemoveGlobalComponent(clock.Record());
        manager.SetCurrentMachine(nullptr);
        delete machine;
    }

    // A drive with "filename" = path (none for an empty path), brought up as a machine
    // brings up its components: Initialise, Connect, Reset, Start.
    ImageFloppyDrive& Bring(const std::string& path)
    {
        // The settings have to be in the model before AddComponent receives it. A test that wants
        // others, such as "readonly", sets them before calling Bring.
        if (!path.empty())
            model.SetString("ImageFloppyDrive", "filename", path.c_str(), 0);
        drive = new ImageFloppyDrive;
        drive->Record()->component_class = drive->GetClass();
        machine->AddComponent(drive->Record(), 0, &model);
        machine->Initialise();
        machine->Connect();
        machine->Reset();
        machine->Start();
        // From here on the destructor has to stop, disconnect and finalise the machine.
        running = true;
        return *drive;
    }

    // A pattern image of the given size, inserted.
    ImageFloppyDrive& BringPattern(uint32_t size, const std::string& name = "disc.img")
    {
        // Kept in the member so that tests can reopen the file or compare its bytes. Pattern gives
        // the same bytes for the same size, so a test calls it again to get the expected content.
        image = folder.File(name);
        WriteFile(image, Pattern(size));
        return Bring(image);
    }

    // Lets whole ticks pass and runs what fell due (one cycle more: an event runs once
    // the counter is past its due time; a periodic event's next due time counts from
    // when it ran).
    void Advance(uint64_t ticks)
    {
        // Advance(399999) followed by Advance(1) adds 400,000 ticks and two cycles: the first call
        // stops short of an event due at 400,000, the second just passes it.
        fake.cycles += ticks * clock.CyclesPerTick() + 1;
        clock.RunEvents(clock.Slice());
    }
    // As a running processor hands over: every 1000 ticks.
    void Run(uint64_t ticks)
    {
        // Rounds up to whole thousands: Run(1500) lets 2000 ticks pass. Small steps matter because
        // a periodic event that runs late also moves its later runs; one big leap would distort
        // the count of index pulses.
        for (uint64_t t = 0; t < ticks; t += 1000)
            Advance(1000);
    }
    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> log;
        // The swap leaves the controller's log empty, so the next call returns only what came
        // after this one.
        log.swap(controller.log);
        return log;
    }

    ModuleGuard guard;
    TestManager manager;
    RecordingConsole console;
    ConfigStore app;
    ConfigStore model;
    Machine* machine = nullptr;
    // Declared before the clock, which keeps its address; members are destroyed in reverse order,
    // so the fake time outlives its user.
    FakeHostTime fake;
    SystemClock clock{&fake};
    RecordingController controller;
    ImageFloppyDrive* drive = nullptr;
    bool running = false;
    TempFolder folder{"disc", TempFolder::Access::EVERYONE};
    std::string image;
};

}  // namespace

// Four sizes are recognised and give their own layout; two others fall back to 5 sectors of 1024
// bytes and a console line. 819201 is one byte more than a known size, which shows that the match
// is exact.
TEST_F(DriveTest, GeometryFollowsTheImageSize)
{
    struct Row {
        uint32_t size;
        uint32_t sectors;
        uint32_t sector_size;
        uint8_t rate;
        uint8_t first;
        bool console_line;
    };
    const Row rows[] = {
        {1474560, 18, 512, 0, 1, false},  {737280, 9, 512, 2, 1, false}, {819200, 5, 1024, 2, 0, false},
        {1638400, 10, 1024, 0, 0, false}, {819201, 5, 1024, 2, 0, true}, {40960, 5, 1024, 2, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        const std::string path = folder.File("g" + std::to_string(row.size));
        const std::vector<uint8_t> bytes = Pattern(row.size);
        WriteFile(path, bytes);
        // Used bare, without a machine or controller: opening, seeking and reading sectors need
        // neither.
        ImageFloppyDrive d;
        console.writes.clear();
        ASSERT_EQ(d.ChangeImage(path.c_str()), 1u);
        EXPECT_EQ(d.Cylinders(), 80u);
        EXPECT_EQ(d.Heads(), 2u);
        EXPECT_EQ(d.SectorsPerTrack(), row.sectors);
        EXPECT_EQ(d.SectorSize(), row.sector_size);
        EXPECT_EQ(d.RateCode(), row.rate);
        EXPECT_EQ(d.FirstSector(), row.first);
        // The size is that of the file, not of the layout: 819201 stays 819201 although the layout
        // covers 819200.
        EXPECT_EQ(d.ImageSize(), row.size);
        EXPECT_EQ(d.Status(), 0u);
        const std::string line = "ImageFloppyDrive: " + path + " holds " + std::to_string(row.size) +
                                 " bytes, no floppy size; taken as 80 x 2 tracks of 5 sectors of 1024 bytes\n";
        EXPECT_EQ(console.All(), row.console_line ? line : "");

        // The first sector of cylinder 1 head 1 at the image's rate; the other rate
        // reads nothing.
        ASSERT_EQ(d.Seek(1, 1), 0u);
        std::vector<uint8_t> buffer(row.sector_size, 0xEE);
        // Three tracks lie before cylinder 1 head 1. For 737280 bytes that is 3 x 9 = 27 sectors,
        // offset 13824.
        const uint64_t offset = uint64_t{(1 * 2 + 1) * row.sectors} * row.sector_size;
        d.SelectRate(row.rate == 0 ? 2 : 0);
        EXPECT_EQ(d.ReadSector(Id(1, 1, row.first), buffer.data(), row.sector_size), DriveResult::NO_DATA);
        d.SelectRate(row.rate);
        // The sector must lie wholly inside the file. Even the smallest image holds it: for 40960
        // bytes it starts at 15360 and ends at 16384.
        const uint32_t expected = offset + row.sector_size <= row.size ? DriveResult::DONE : DriveResult::NO_DATA;
        ASSERT_EQ(d.ReadSector(Id(1, 1, row.first), buffer.data(), row.sector_size), expected);
        if (expected == DriveResult::DONE) {
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), bytes.begin() + static_cast<ptrdiff_t>(offset)));
        }
    }
}

// Each check comes before the next: a row fails two or more of them and must get the
// first one's answer.
TEST_F(DriveTest, TransfersAreCheckedInOrder)
{
    ImageFloppyDrive& d = BringPattern(DD_SIZE);
    const std::vector<uint8_t> bytes = Pattern(DD_SIZE);
    struct Row {
        const char* what;
        bool write;
        // May be 80, one past the last cylinder: Seek accepts that, and only the transfer is
        // refused.
        uint8_t head_at;  // cylinder under the head
        uint8_t rate;     // selected
        SectorId id;
        uint32_t count;
        uint32_t expected;
    };
    // In the first row the rate, the cylinder and the sector are all wrong, and the rate's answer
    // wins. The rows past the end ask for 1024 bytes at the last sector: it starts at 736768, so
    // they would end at 737792, beyond 737280. Read rows compare with the original pattern, so a
    // read of a sector that an earlier row wrote would not match.
    const Row rows[] = {
        {"read: rate before cylinder", false, 2, 0, Id(3, 0, 0), 512, DriveResult::NO_DATA},
        {"read: cylinder before sector", false, 2, 2, Id(3, 0, 0), 512, DriveResult::WRONG_CYLINDER},
        {"read: cylinder count before sector", false, 80, 2, Id(80, 0, 0), 512, DriveResult::NO_DATA},
        {"read: sector 0 is not on a disc numbered from 1", false, 2, 2, Id(2, 0, 0), 512,
         DriveResult::END_OF_CYLINDER},
        {"read: sector 10 of 9", false, 2, 2, Id(2, 0, 10), 512, DriveResult::END_OF_CYLINDER},
        {"read: past the image's end", false, 79, 2, Id(79, 1, 9), 1024, DriveResult::NO_DATA},
        {"read: first sector", false, 0, 2, Id(0, 0, 1), 512, DriveResult::DONE},
        {"read: last sector", false, 79, 2, Id(79, 1, 9), 512, DriveResult::DONE},
        {"read: the ID's head chooses the side", false, 2, 2, Id(2, 1, 5), 512, DriveResult::DONE},
        {"write: no rate check", true, 2, 0, Id(2, 1, 5), 512, DriveResult::DONE},
        {"write: cylinder", true, 2, 2, Id(3, 0, 0), 512, DriveResult::NO_DATA_WRITE},
        {"write: sector 0", true, 2, 2, Id(2, 0, 0), 512, DriveResult::NO_DATA_WRITE},
        {"write: sector 10", true, 2, 2, Id(2, 0, 10), 512, DriveResult::NO_DATA_WRITE},
        {"write: past the image's end", true, 79, 2, Id(79, 1, 9), 1024, DriveResult::NO_DATA},
    };
    std::vector<uint8_t> expected_file = bytes;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(d.Seek(row.head_at, 0), 0u);
        d.SelectRate(row.rate);
        // For cylinder 2, head 1, sector 5: (5 x 9 + 5 - 1) x 512 = 25088. Rows that are refused
        // have no use for the offset.
        const uint64_t offset = ((uint64_t{row.id.cylinder} * 2 + row.id.head) * 9 + row.id.sector - 1) * 512;
        std::vector<uint8_t> buffer(row.count, 0xEE);
        if (row.write) {
            for (uint32_t i = 0; i < row.count; ++i)
                buffer[i] = static_cast<uint8_t>(0x5A ^ i);
            ASSERT_EQ(d.WriteSector(row.id, buffer.data(), row.count), row.expected);
            if (row.expected == DriveResult::DONE)
                std::copy(buffer.begin(), buffer.end(), expected_file.begin() + static_cast<ptrdiff_t>(offset));
        } else {
            ASSERT_EQ(d.ReadSector(row.id, buffer.data(), row.count), row.expected);
            if (row.expected == DriveResult::DONE) {
                EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), bytes.begin() + static_cast<ptrdiff_t>(offset)));
            } else {
                // A refused read must leave the caller's buffer as it was.
                EXPECT_EQ(buffer, std::vector<uint8_t>(row.count, 0xEE));
            }
        }
        // Only the written sector changed.
        EXPECT_EQ(ReadFile(image), expected_file);
    }
}

TEST_F(DriveTest, EmptyAndReadOnlyDrivesAnswerAsTheContractSays)
{
    // The base class's own answers, for comparison: it reports NO_DISC or WRITE_PROTECTED where an
    // image drive without an image reports NO_DATA.
    FloppyDriveBase empty;
    std::vector<uint8_t> buffer(512);
    SectorId id = Id(0, 0, 1);
    EXPECT_EQ(empty.Recalibrate(), DriveResult::NO_DISC);
    EXPECT_EQ(empty.Seek(0, 0), DriveResult::SEEK_FAILED);
    EXPECT_EQ(empty.ReadSector(id, buffer.data(), 512), DriveResult::NO_DISC);
    EXPECT_EQ(empty.WriteSector(id, buffer.data(), 512), DriveResult::WRITE_PROTECTED);
    EXPECT_EQ(empty.ReadId(&id), DriveResult::NO_DISC);
    EXPECT_EQ(empty.FormatTrack(id, buffer.data(), 0), DriveResult::WRITE_PROTECTED);
    // The four answers are ORed, so the sum is zero only if each of them is.
    EXPECT_EQ(empty.Status() | empty.DiscChanged() | empty.Motor(1) | empty.Abort(), 0u);

    // A drive whose image does not open is empty: transfers answer NO_DATA.
    ImageFloppyDrive& d = Bring(folder.File("missing.img"));
    EXPECT_EQ(console.All().find("ImageFloppyDrive: cannot open the floppy image " + folder.File("missing.img") +
                                 "\n") != std::string::npos,
              true)
        << console.All();
    EXPECT_FALSE(d.HasImage());
    // A missing image does not keep the drive from attaching to its controller.
    EXPECT_EQ(controller.attached, d.DeviceRecord());
    // A folder opens for reading, but is no disc.
    console.writes.clear();
    EXPECT_EQ(d.ChangeImage(folder.Path().c_str()), 0u);
    EXPECT_FALSE(d.HasImage());
    EXPECT_EQ(console.All(), "ImageFloppyDrive: cannot open the floppy image " + folder.Path() + "\n");
    // Without an image there is no protection to report, which is why the write and the format
    // below get NO_DATA and not WRITE_PROTECTED.
    EXPECT_FALSE(d.IsWriteProtected());
    d.SelectRate(2);
    EXPECT_EQ(d.ReadSector(id, buffer.data(), 512), DriveResult::NO_DATA);
    EXPECT_EQ(d.WriteSector(id, buffer.data(), 512), DriveResult::NO_DATA);
    EXPECT_EQ(d.ReadId(&id), DriveResult::NO_DATA);
    EXPECT_EQ(d.FormatTrack(FormatId(0, 9, 2, 0), buffer.data(), 0), DriveResult::NO_DATA);
    d.Motor(1);
    EXPECT_FALSE(d.IsRotating());

    // A read-only image: status bit 1, kept through a reset; writes and formats refused
    // before any other check; the file unchanged.
    image = folder.File("ro.img");
    WriteFile(image, Pattern(DD_SIZE));
    std::filesystem::permissions(image, std::filesystem::perms(0444));
    const uint64_t hash = HashFile(image);
    // The checks are folded into one bool, the lambda's only result. After the first failure the
    // remaining && terms are skipped, while Reset, SelectRate and Seek still run.
    EXPECT_TRUE(AsUnprivileged([&] {
        bool ok = d.ChangeImage(image.c_str()) == 1 && d.IsWriteProtected();
        ok = ok && d.Status() == DriveStatus::WRITE_PROTECTED;
        d.Reset();
        ok = ok && d.Status() == DriveStatus::WRITE_PROTECTED;
        d.SelectRate(2);
        d.Seek(2, 0);
        std::vector<uint8_t> data(512, 0x11);
        // The cylinder and the sector number are wrong as well, yet protection answers first; the
        // next write has a valid ID and gets the same answer.
        ok = ok && d.WriteSector(Id(3, 0, 0), data.data(), 512) == DriveResult::WRITE_PROTECTED;
        ok = ok && d.WriteSector(Id(2, 0, 1), data.data(), 512) == DriveResult::WRITE_PROTECTED;
        ok = ok && d.FormatTrack(FormatId(0, 9, 2, 0), nullptr, 0) == DriveResult::WRITE_PROTECTED;
        ok = ok && d.ReadSector(Id(2, 0, 1), data.data(), 512) == DriveResult::DONE;
        return ok;
    }));
    EXPECT_EQ(HashFile(image), hash);
}

// The access modes of this process's descriptors open on the file (O_RDONLY, O_RDWR).
std::vector<int> AccessModesOn(const std::string& path)
{
    std::vector<int> modes;
    // The links under /proc/self/fd name the resolved path, so the wanted path must be resolved
    // too before the two are compared.
    const std::string wanted = std::filesystem::canonical(path).string();
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // With an error code, a descriptor that has gone by the time its link is read gives an
        // empty path, which matches nothing, instead of an exception.
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() != wanted)
            continue;
        const int fd = std::stoi(entry.path().filename().string());
        // F_GETFL returns status flags along with the access mode; the mask keeps the mode alone.
        modes.push_back(fcntl(fd, F_GETFL) & O_ACCMODE);
    }
    return modes;
}

// An image that is read-only in any way is held for reading only, by root too (whose
// power to write every file is not used); a writable one for reading and writing.
TEST_F(DriveTest, AReadOnlyImageIsNeverOpenedToWrite)
{
    ImageFloppyDrive& d = BringPattern(DD_SIZE);
    struct Row {
        const char* name;
        unsigned mode;
        int access;
    };
    // The order matters: the last row shows that protection from the rows before it does not
    // stick. Mode 0000 can be opened for reading only by a process that may bypass file
    // permissions, such as root.
    const Row rows[] = {
        {"writable", 0644, O_RDWR},
        {"no write bit", 0444, O_RDONLY},
        {"no bit at all", 0000, O_RDONLY},
        {"writable again", 0600, O_RDWR},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::permissions(image, std::filesystem::perms(row.mode));
        ASSERT_EQ(d.ChangeImage(image.c_str()), 1u);
        // A list of exactly one mode also proves that the descriptor of the previous row was
        // closed.
        EXPECT_EQ(AccessModesOn(image), std::vector<int>{row.access});
        EXPECT_EQ(d.IsWriteProtected(), row.access == O_RDONLY);
        EXPECT_EQ(d.Status() & DriveStatus::WRITE_PROTECTED, row.access == O_RDONLY ? DriveStatus::WRITE_PROTECTED : 0u);
    }
    std::filesystem::permissions(image, std::filesystem::perms(0644));
}

TEST_F(DriveTest, AnImageMarkedReadOnlyInTheModelIsNeverOpenedToWrite)
{
    // Set before the drive is brought up. The file itself stays writable, so this setting alone
    // causes the protection.
    model.SetInt("ImageFloppyDrive", "readonly", 1, 0);
    ImageFloppyDrive& d = BringPattern(DD_SIZE);
    const uint64_t hash = HashFile(image);
    EXPECT_EQ(AccessModesOn(image), std::vector<int>{O_RDONLY});
    EXPECT_TRUE(d.IsWriteProtected());
    d.SelectRate(2);
    // Head and ID agree, so the write below has no other reason to be refused.
    d.Seek(2, 0);
    std::vector<uint8_t> data(512, 0x11);
    EXPECT_EQ(d.WriteSector(Id(2, 0, 1), data.data(), 512), DriveResult::WRITE_PROTECTED);
    EXPECT_EQ(HashFile(image), hash);
}

TEST_F(DriveTest, EjectSetsDiscChangedAndTheNextSeekClearsIt)
{
    ImageFloppyDrive& d = BringPattern(DD_SIZE);
    EXPECT_EQ(d.DiscChanged(), 1u);  // after reset
    d.Seek(0, 0);
    EXPECT_EQ(d.DiscChanged(), 0u);
    // An eject returns 0, as a failed open does; HasImage and the absence of a console line are
    // what set it apart.
    EXPECT_EQ(d.ChangeImage(nullptr), 0u);
    EXPECT_FALSE(d.HasImage());
    EXPECT_EQ(d.DiscChanged(), 1u);
    std::vector<uint8_t> buffer(512);
    d.SelectRate(2);
    EXPECT_EQ(d.ReadSector(Id(0, 0, 1), buffer.data(), 512), DriveResult::NO_DATA);
    // Seeking works with no image in the drive, unlike in the base class, and clears the change
    // flag all the same.
    EXPECT_EQ(d.Seek(3, 1), DriveResult::DONE);
    EXPECT_EQ(d.DiscChanged(), 0u);
    EXPECT_EQ(d.Status(), DriveStatus::HEAD1);
    EXPECT_EQ(d.ChangeImage(image.c_str()), 1u);
    EXPECT_EQ(d.DiscChanged(), 1u);
    EXPECT_EQ(d.Recalibrate(), DriveResult::DONE);
    // Recalibrate goes back to side 0 too: the HEAD1 bit from the seek above is gone.
    EXPECT_EQ(d.Status(), DriveStatus::TRACK0);
    EXPECT_EQ(d.Cylinder(), 0);
}

// Nine sectors: a slot every 400,000 / 10 ticks, the index in every tenth; the first
// slot one revolution after the motor starts.
TEST_F(DriveTest, TheDiscTurnsInSectorSlotsWithAnIndexSlot)
{
    ImageFloppyDrive& d = BringPattern(DD_SIZE);
    EXPECT_EQ(d.TicksPerRevolution(), 400000u);
    d.SelectRate(2);
    d.Motor(1);
    ASSERT_TRUE(d.IsRotating());
    // ReadId keeps this pointer and fills in the sector when the slot comes, so the struct must
    // outlive the request, until it completes or is dropped.
    SectorId id{};
    ASSERT_EQ(d.ReadId(&id), DriveResult::PENDING);
    Advance(399999);
    EXPECT_TRUE(TakeLog().empty());
    Advance(1);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"complete 0"});
    EXPECT_EQ(id.sector, 2);  // slot 1 of 0-8, sectors numbered from 1

    std::string slots;
    std::vector<uint8_t> sectors;
    for (int step = 0; step < 30; ++step) {
        // Cleared each time, so a sector number left from the step before cannot pass for a new
        // one.
        id = SectorId{};
        ASSERT_EQ(d.ReadId(&id), DriveResult::PENDING);
        Advance(39999);
        ASSERT_TRUE(controller.log.empty());
        Advance(1);
        std::vector<std::string> log = TakeLog();
        if (log == std::vector<std::string>{"index"}) {
            slots += 'I';
            // The index slot carries no sector, so the request is still pending; it is dropped so
            // that the next step can ask afresh.
            d.Abort();
            continue;
        }
        ASSERT_EQ(log, std::vector<std::string>{"complete 0"});
        slots += '.';
        sectors.push_back(id.sector);
        EXPECT_EQ(id.size_code, 2);
    }
    // The slot before the loop was slot 1, so the loop starts at slot 2: seven sectors up to slot
    // 8, the index, nine sectors, the index, nine more, the index, then two, 30 steps in all.
    EXPECT_EQ(slots, ".......I.........I.........I..");
    EXPECT_EQ(sectors.front(), 3);
    // The numbers run on across the index slot, with 9 followed by 1.
    for (size_t i = 1; i < sectors.size(); ++i)
        EXPECT_EQ(sectors[i], sectors[i - 1] % 9 + 1) << i;

    // Motor off stops the disc and drops a pending ReadId.
    ASSERT_EQ(d.ReadId(&id), DriveResult::PENDING);
    d.Motor(0);
    EXPECT_FALSE(d.IsRotating());
    // Five revolutions without a sound: neither the index nor the dropped request may report.
    Run(2000000);
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(DriveTest, AbortAndResetDropAPendingReadId)
{
    ImageFloppyDrive& d = BringPattern(819200);
    d.SelectRate(0);
    // Marker values, so that the checks below can tell which fields the drive wrote and when.
    SectorId id = {7, 7, 0xEE, 7, 7, 7, 7};
    EXPECT_EQ(d.ReadId(&id), DriveResult::NO_DATA);  // an 800K disc needs rate 2
    d.SelectRate(2);
    d.Motor(1);
    ASSERT_EQ(d.ReadId(&id), DriveResult::PENDING);
    // Only the size code arrives at once; cylinder and head are the controller's.
    EXPECT_EQ(id.size_code, 3);
    EXPECT_EQ(id.sector, 0xEE);
    EXPECT_EQ(id.cylinder, 7);
    d.Abort();
    Run(400000 * 3);
    // The first of the three revolutions passes before the first slot, which leaves time for two
    // index pulses. The disc goes on turning after Abort; only the request is gone.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"index", "index"}));
    EXPECT_EQ(id.sector, 0xEE);

    ASSERT_EQ(d.ReadId(&id), DriveResult::PENDING);
    // Unlike Abort, this stops the disc as well, so not even index pulses follow.
    d.Reset();
    EXPECT_FALSE(d.IsRotating());
    Run(400000 * 3);
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(id.sector, 0xEE);
}

// Formatting cylinder 0 side 0 cuts the file to that one track and takes the layout from it; other
// tracks must match that layout and extend the file.
TEST_F(DriveTest, FormattingTheFirstTrackRedefinesTheDiscAndLaterTracksRegrowIt)
{
    ImageFloppyDrive& d = BringPattern(DD_SIZE);
    d.SelectRate(2);
    d.Seek(0, 0);
    const std::vector<uint8_t> headers = Headers(0, 0, 1, 9, 2);
    ASSERT_EQ(d.FormatTrack(FormatId(0, 9, 2, 0xE5), headers.data(), 36), DriveResult::DONE);
    // One track of 9 x 512 bytes is left of the 737280.
    EXPECT_EQ(ReadFile(image), std::vector<uint8_t>(4608, 0xE5));
    EXPECT_EQ(d.Cylinders(), 1u);
    EXPECT_EQ(d.Heads(), 1u);
    EXPECT_EQ(d.FirstSector(), 1);
    EXPECT_EQ(d.ImageSize(), DD_SIZE);  // the recorded size stays

    // Side 1 of cylinder 0 is beyond the file now: the read cannot be satisfied.
    std::vector<uint8_t> buffer(512, 0xEE);
    EXPECT_EQ(d.ReadSector(Id(0, 1, 1), buffer.data(), 512), DriveResult::NO_DATA);

    // The side comes from the ID, not from the seek to side 0 above, so this track lands at 4608.
    ASSERT_EQ(d.FormatTrack(FormatId(1, 9, 2, 0x11), headers.data(), 36), DriveResult::DONE);
    d.Seek(1, 0);
    ASSERT_EQ(d.FormatTrack(FormatId(0, 9, 2, 0x22), headers.data(), 36), DriveResult::DONE);
    // resize fills only the elements it adds, so each call appends one track of 4608 bytes and
    // leaves the earlier ones alone.
    std::vector<uint8_t> expected(4608, 0xE5);
    expected.resize(9216, 0x11);
    expected.resize(13824, 0x22);
    expected.resize(18432, 0);  // cylinder 1 side 1: not formatted yet, cut to zeros
    EXPECT_EQ(ReadFile(image), expected);
    EXPECT_EQ(d.Cylinders(), 2u);
    EXPECT_EQ(d.Heads(), 2u);
    // The last sector of the track just formatted, bytes 13312 to 13823, right before the zeros.
    ASSERT_EQ(d.ReadSector(Id(1, 0, 9), buffer.data(), 512), DriveResult::DONE);
    EXPECT_EQ(buffer, std::vector<uint8_t>(512, 0x22));

    // Later tracks must keep the first track's layout; size codes above 6 are refused.
    const uint64_t hash = HashFile(image);
    EXPECT_EQ(d.FormatTrack(FormatId(1, 10, 2, 0), headers.data(), 36), DriveResult::NO_DATA);
    EXPECT_EQ(d.FormatTrack(FormatId(1, 9, 3, 0), headers.data(), 36), DriveResult::NO_DATA);
    d.Seek(0, 0);
    // Back on the first track, where a new layout would be accepted, so the size code alone is the
    // reason for the refusal.
    EXPECT_EQ(d.FormatTrack(FormatId(0, 1, 7, 0), headers.data(), 4), DriveResult::NO_DATA);
    EXPECT_EQ(HashFile(image), hash);
    EXPECT_EQ(d.SectorSize(), 512u);

    // A first track without headers numbers its sectors from 255.
    ASSERT_EQ(d.FormatTrack(FormatId(0, 2, 0, 0), nullptr, 0), DriveResult::DONE);
    EXPECT_EQ(d.FirstSector(), 255);
    // Two sectors of 128 bytes, size code 0: the first track has cut the file down again, from
    // 18432 bytes.
    EXPECT_EQ(ReadFile(image).size(), 256u);
}

TEST_F(DriveTest, ConnectNeedsAControllerWithAFreeSlot)
{
    // Must be set before Bring, since the drive asks for its place during Connect.
    controller.refuse = true;
    Bring("");
    EXPECT_NE(console.All().find("Failed\n"), std::string::npos) << console.All();
    EXPECT_EQ(drive->Controller(), nullptr);
}
