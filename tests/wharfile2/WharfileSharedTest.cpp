// The state the host filing system's commands share, on its own: the handle table (handle
// numbers, exhaustion and reuse, the record pool, the open list, what a freed slot
// closes) and the mount table (how a name selects a device, retired mounts, the
// configured folders a guest's mount must stay inside), with real folders and files in
// a temporary tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../framework/Recording.h"
#include "wharfile2/HandleTable.h"
#include "wharfile2/MountTable.h"

namespace fs = std::filesystem;

namespace {

std::string MakeTemporaryFolder()
{
    std::string pattern = testing::TempDir() + "sharedXXXXXX";
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    return pattern;
}

OpenFileRecord* HeldRecord(HandleTable& table)
{
    OpenFileRecord* record = table.AllocateRecord();
    table.AddReference(record);
    return record;
}

TEST(HandleTableTest, HandlesAreTheLowestFreeSlotsFromOneAndRunOutAfter255)
{
    HandleTable table;
    OpenFileRecord* record = HeldRecord(table);
    for (uint32_t expected = 1; expected <= 255; ++expected)
        ASSERT_EQ(table.AllocateHandleSlot(record, HandleSlot::FILE), expected);
    EXPECT_EQ(record->references, 256);
    // Exhausted: no slot, and the record gains no reference.
    EXPECT_EQ(table.AllocateHandleSlot(record, HandleSlot::FILE), 0u);
    EXPECT_EQ(record->references, 256);
    // Freed slots come back lowest first.
    table.FreeHandleSlot(200);
    table.FreeHandleSlot(7);
    EXPECT_EQ(record->references, 254);
    EXPECT_EQ(table.AllocateHandleSlot(record, HandleSlot::SEARCH), 7u);
    EXPECT_EQ(table.AllocateHandleSlot(record, HandleSlot::PRINTER), 200u);
    EXPECT_EQ(table.AllocateHandleSlot(record, HandleSlot::FILE), 0u);
    ASSERT_NE(table.Slot(7, HandleSlot::SEARCH), nullptr);
    EXPECT_EQ(table.Slot(7, HandleSlot::SEARCH)->record, record);
    EXPECT_EQ(table.Slot(7, HandleSlot::SEARCH)->index, 7u);
}

// With trace flags set, record and slot bookkeeping goes to the module's console as it
// happens; without them nothing is written.
TEST(HandleTableTest, BookkeepingIsTracedOnTheConsoleOnlyWhenAsked)
{
    ModuleGuard guard;
    RecordingConsole console;
    for (uint32_t flags : {0u, 1u}) {
        SCOPED_TRACE(flags);
        console.writes.clear();
        HandleTable table;
        table.SetTraceFlags(flags);
        OpenFileRecord* record = HeldRecord(table);
        ASSERT_EQ(table.AllocateHandleSlot(record, HandleSlot::FILE), 1u);
        table.FreeHandleSlot(1);
        table.DropReference(record);
        if (flags == 0) {
            EXPECT_TRUE(console.writes.empty()) << console.All();
        } else {
            EXPECT_EQ(console.All(), "\n   allocating handle:1"
                                     "\n   allocate desc:1 handle:1 ref:1 open:0"
                                     "\n   free desc:1"
                                     "\n   freeing handle:1");
        }
    }
}

TEST(HandleTableTest, OnlyHandlesInUseOfTheAskedKindAreFound)
{
    HandleTable table;
    OpenFileRecord* record = HeldRecord(table);
    ASSERT_EQ(table.AllocateHandleSlot(record, HandleSlot::FILE), 1u);
    ASSERT_EQ(table.AllocateHandleSlot(record, HandleSlot::SEARCH), 2u);
    ASSERT_EQ(table.AllocateHandleSlot(record, HandleSlot::FILE), 3u);
    table.FreeHandleSlot(3);
    struct Row {
        uint32_t handle;
        bool any, file, search;
    };
    const Row rows[] = {
        {1, true, true, false},      {2, true, false, true},       {3, false, false, false},
        {0, false, false, false},    {4, false, false, false},     {256, false, false, false},
        {257, false, false, false},  {300, false, false, false},   {0xFFFFFFFFu, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.handle);
        EXPECT_EQ(table.AnySlot(row.handle) != nullptr, row.any);
        EXPECT_EQ(table.Slot(row.handle, HandleSlot::FILE) != nullptr, row.file);
        EXPECT_EQ(table.Slot(row.handle, HandleSlot::SEARCH) != nullptr, row.search);
        EXPECT_EQ(table.Slot(row.handle, HandleSlot::PRINTER), nullptr);
    }
}

TEST(HandleTableTest, ARecordGoesBackToThePoolAtItsLastReferenceAndComesBackCleared)
{
    HandleTable table;
    OpenFileRecord* record = HeldRecord(table);
    const uint32_t id = record->id;
    record->leaf = "Letter";
    record->load = 0xFFFFFD00;
    const uint32_t handle = table.AllocateHandleSlot(record, HandleSlot::FILE);
    ASSERT_EQ(record->references, 2);
    // The command lets go; the handle still holds it, so a new record is another one.
    table.DropReference(record);
    OpenFileRecord* other = table.AllocateRecord();
    EXPECT_NE(other, record);
    EXPECT_NE(other->id, id);
    // Freeing a free slot touches nothing.
    table.FreeHandleSlot(handle + 1);
    EXPECT_EQ(record->references, 1);
    // The handle goes: the record is back in the pool and is handed out again, cleared,
    // with its id.
    table.FreeHandleSlot(handle);
    EXPECT_EQ(table.AnySlot(handle), nullptr);
    OpenFileRecord* again = table.AllocateRecord();
    EXPECT_EQ(again, record);
    EXPECT_EQ(again->id, id);
    EXPECT_EQ(again->leaf, "");
    EXPECT_EQ(again->load, 0u);
    EXPECT_EQ(again->references, 0);
}

TEST(HandleTableTest, FreeingASlotClosesItsFileAndDeletesAnUnsentSpoolFile)
{
    const std::string top = MakeTemporaryFolder();
    const std::string spool = top + "/prn-spool";
    std::ofstream(spool) << "unsent job";
    HandleTable table;
    OpenFileRecord* record = HeldRecord(table);
    const uint32_t handle = table.AllocateHandleSlot(record, HandleSlot::PRINTER);
    HandleSlot* slot = table.AnySlot(handle);
    slot->fd = open(spool.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(slot->fd, 0);
    const int fd = slot->fd;
    slot->spool_path = spool;
    slot->printer = "Office";
    table.FreeHandleSlot(handle);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed
    EXPECT_FALSE(fs::exists(spool));
    // The slot is handed out again empty.
    ASSERT_EQ(table.AllocateHandleSlot(record, HandleSlot::FILE), handle);
    EXPECT_EQ(table.AnySlot(handle)->fd, -1);
    EXPECT_EQ(table.AnySlot(handle)->spool_path, "");
    EXPECT_EQ(table.AnySlot(handle)->printer, "");
    fs::remove_all(top);
}

TEST(HandleTableTest, TheOpenListFindsOneRecordPerHostFileUntilItsLastCloses)
{
    HandleTable table;
    DeviceRecord disc, other;
    OpenFileRecord* record = HeldRecord(table);
    record->device = &disc;
    record->folder = "Docs/Letters";
    record->leaf = "Bank";
    table.AddOpen(record);
    table.AddOpen(record);
    struct Row {
        const DeviceRecord* device;
        const char* folder;
        const char* leaf;
        bool found;
    };
    const Row rows[] = {
        {&disc, "Docs/Letters", "Bank", true},  {&disc, "DOCS/letters", "BANK", true},
        {&other, "Docs/Letters", "Bank", false}, {&disc, "Docs", "Bank", false},
        {&disc, "Docs/Letters", "Ban", false},   {&disc, "Docs/Letters", "Banks", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.folder) + " " + row.leaf);
        EXPECT_EQ(table.FindOpen(row.device, row.folder, row.leaf), row.found ? record : nullptr);
    }
    EXPECT_FALSE(table.ReleaseOpen(record));  // one open file left
    EXPECT_EQ(table.FindOpen(&disc, "Docs/Letters", "Bank"), record);
    EXPECT_TRUE(table.ReleaseOpen(record));
    EXPECT_EQ(table.FindOpen(&disc, "Docs/Letters", "Bank"), nullptr);
    EXPECT_EQ(record->open_count, 0);
    EXPECT_TRUE(table.ReleaseOpen(record));  // never below 0
    EXPECT_EQ(record->open_count, 0);
}

class MountTableTest : public testing::Test {
protected:
    void SetUp() override
    {
        top = MakeTemporaryFolder();
        for (const char* folder : {"disc", "work", "gone", "spare", "ro", "ro/inner", "rw", "rwx"})
            fs::create_directories(top + "/" + folder);
    }
    void TearDown() override { fs::remove_all(top); }
    DeviceRecord* Mount(const char* name, const char* folder, const char* options = "",
                        uint32_t flags = MountTable::MOUNT_PERSISTENT)
    {
        return table.AddMount(MountTable::ParseMount(flags, name, top + "/" + folder, options, nullptr));
    }

    std::string top;
    MountTable table;
};

TEST_F(MountTableTest, ANameSelectsTheMountThenThePrinterThenTheNthMountInUse)
{
    DeviceRecord* disc = Mount("Disc", "disc");
    DeviceRecord* work = Mount("Work", "work");
    DeviceRecord* gone = Mount("Gone", "gone");
    DeviceRecord* spare = Mount("Spare", "spare");
    table.RemoveMount(gone, false);  // persistent: stays on the list, not in use
    DeviceRecord* laser = table.AddPrinter("Laser");
    table.AddPrinter("Work");  // a mount of the same name comes first
    struct Row {
        const char* name;
        DeviceRecord* current;
        DeviceRecord* selected;
    };
    const Row rows[] = {
        {"Disc", nullptr, disc},   {"dISC", nullptr, disc},   {"work", nullptr, work},
        {"LASER", nullptr, laser}, {"Gone", nullptr, nullptr}, {"Gone", gone, nullptr},
        {"Nothing", nullptr, nullptr}, {"", nullptr, nullptr},
        // Numbers count the mounts in use only.
        {"0", nullptr, disc},      {"1", nullptr, work},      {"2", nullptr, spare},
        {"3", nullptr, nullptr},   {"0002", nullptr, spare},  {"000000001", nullptr, work},
        {"0000000001", nullptr, nullptr}, {"-1", nullptr, nullptr}, {"1a", nullptr, nullptr},
        // The current device is kept when it is in use and has the name.
        {"WORK", work, work},      {"Disc", work, disc},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("\"") + row.name + "\"");
        EXPECT_EQ(table.Select(row.current, row.name), row.selected);
    }
    EXPECT_EQ(table.NthMountInUse(2), spare);
    EXPECT_EQ(table.NthPrinter(0), laser);
    EXPECT_EQ(table.NthPrinter(2), nullptr);
}

TEST_F(MountTableTest, ARemovedMountLeavesTheListButStaysValid)
{
    DeviceRecord* disc = Mount("Disc", "disc");
    DeviceRecord* temp = Mount("Temp", "work", "", 0);
    DeviceRecord* kept = Mount("Kept", "spare");
    EXPECT_GE(disc->root_fd, 0);  // folders opened as they are added
    table.RemoveMount(temp, false);
    table.RemoveMount(kept, false);
    EXPECT_EQ(table.Mounts(), (std::vector<DeviceRecord*>{disc, kept}));
    EXPECT_EQ(temp->name, "Temp");  // still readable by whoever points at it
    EXPECT_EQ(kept->in_use, 0u);
    EXPECT_EQ(table.MountByName("Kept"), nullptr);
    table.RemoveMount(kept, true);  // no longer persistent: off the list too
    EXPECT_EQ(table.Mounts(), (std::vector<DeviceRecord*>{disc}));
    table.Clear(true);
    EXPECT_TRUE(table.Mounts().empty());
    EXPECT_EQ(disc->name, "Disc");
    EXPECT_EQ(disc->root_fd, -1);
    EXPECT_EQ(table.Select(nullptr, "Disc"), nullptr);
}

TEST_F(MountTableTest, AGuestsMountMustLieInsideAConfiguredFolder)
{
    Mount("Ro", "ro", "readonly");
    Mount("Rw", "rw");
    table.RememberConfiguredRoots();
    Mount("Later", "rwx");  // added after: not configured
    struct Row {
        const char* path;  // under the temporary folder
        bool inside, read_only;
    };
    const Row rows[] = {
        {"/ro", true, true},   {"/ro/inner", true, true}, {"/rw", true, false}, {"/rw/a/b", true, false},
        {"/rwx", false, false}, {"", false, false},      {"/disc", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        bool read_only = !row.read_only;
        EXPECT_EQ(table.InsideConfiguredMount(fs::canonical(top).string() + row.path, &read_only), row.inside);
        EXPECT_EQ(read_only, row.read_only);
    }
    // A writable mount of the same folder makes it writable for the guest's mounts.
    Mount("RoToo", "ro");
    table.RememberConfiguredRoots();
    bool read_only = true;
    EXPECT_TRUE(table.InsideConfiguredMount(fs::canonical(top).string() + "/ro/inner", &read_only));
    EXPECT_FALSE(read_only);
}

} // namespace
