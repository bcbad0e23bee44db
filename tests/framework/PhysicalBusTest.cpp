/*
 * Drives the physical bus through its two published records: one maps and unmaps devices, the
 * other makes the accesses a bus master would make. A fixture builds a machine whose 26-bit bus
 * has 0x4000 pages of 4096 bytes. Fake devices, plain records of function pointers, are linked
 * into per-page chains in which an access starts at the head and an empty slot passes it on
 * through next, down to the bus's own record, which answers as empty space. The tests check both
 * what accesses return and how the chain is linked after each map or unmap, since a record has
 * only one next pointer to serve the pages it is mapped on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BusHarness.h"
#include "framework/PhysicalBus.h"

namespace {

// A device that answers every access with its own tag and logs what it is asked.
// Slots can be cleared before mapping so that the bus fills in forwarding.
struct FakeDevice {
    // The record's owner field points back at this object, and the callbacks find their device
    // through it. A copied FakeDevice would still log and store into the original, so devices are
    // built in place and passed by reference.
    explicit FakeDevice(uint32_t tag, std::vector<std::string>* log = nullptr) : tag(tag), log(log)
    {
        record = {};
        // The size given here does not last: mapping overwrites head.size with the priority used
        // to order the chain, 16 for MapDevice or the caller's value for MapDeviceList.
        record.head = {sizeof record, "", this};
        record.WriteWord = [](BusDevice* r, uint32_t page, uint32_t offset, uint32_t value) {
            Self(r)->Note("WriteWord", page, offset);
            Self(r)->written = value;
        };
        record.WriteHalf = [](BusDevice* r, uint32_t page, uint32_t offset, uint32_t value) {
            Self(r)->Note("WriteHalf", page, offset);
            Self(r)->written = value;
        };
        record.WriteByte = [](BusDevice* r, uint32_t page, uint32_t offset, uint32_t value) {
            Self(r)->Note("WriteByte", page, offset);
            Self(r)->written = value;
        };
        record.ReadWord = [](BusDevice* r, uint32_t page, uint32_t offset) -> uint32_t {
            Self(r)->Note("ReadWord", page, offset);
            return Self(r)->tag;
        };
        record.ReadHalf = [](BusDevice* r, uint32_t page, uint32_t offset) -> uint16_t {
            Self(r)->Note("ReadHalf", page, offset);
            return static_cast<uint16_t>(Self(r)->tag);
        };
        record.ReadByte = [](BusDevice* r, uint32_t page, uint32_t offset) -> uint8_t {
            Self(r)->Note("ReadByte", page, offset);
            return static_cast<uint8_t>(Self(r)->tag);
        };
        // Both hook slots take a page but no offset, so they log offset 0.
        record.ReadHook = [](BusDevice* r, uint32_t page) -> uint8_t* {
            Self(r)->Note("ReadHook", page, 0);
            return Self(r)->hook;
        };
        record.WriteHook = [](BusDevice* r, uint32_t page) -> uint8_t* {
            Self(r)->Note("WriteHook", page, 0);
            return Self(r)->hook;
        };
    }
    static FakeDevice* Self(BusDevice* r) { return static_cast<FakeDevice*>(r->head.owner); }
    void Note(const char* what, uint32_t page, uint32_t offset)
    {
        // Entries read tag:slot:page:offset with decimal numbers, so a word read at page 0x100,
        // offset 8, of device 7 is logged as "7:ReadWord:256:8". Without a log the device still
        // answers.
        if (log != nullptr)
            log->push_back(std::to_string(tag) + ":" + what + ":" + std::to_string(page) + ":" +
                           std::to_string(offset));
    }
    // Only the reads and writes of a word; everything else falls through.
    void WordsOnly()
    {
        record.WriteHalf = nullptr;
        record.WriteByte = nullptr;
        record.ReadHalf = nullptr;
        record.ReadByte = nullptr;
        record.ReadHook = nullptr;
        record.WriteHook = nullptr;
    }

    BusDevice record;
    // Returned by reads of each width, cut down to 16 or 8 bits. Tags below 256 therefore read the
    // same at each width.
    uint32_t tag;
    std::vector<std::string>* log;
    // Holds the last value that reached this device, whatever the access width. Zero after a write
    // means the write stopped above it in the chain.
    uint32_t written = 0;
    // Handed out by both the read and the write hook; null unless a test sets it.
    uint8_t* hook = nullptr;
};

// Records each notification as its letter and the decimal page, in order of arrival, so one
// comparison checks kind, page and sequence.
struct FakeListener {
    FakeListener()
    {
        record = {};
        record.head = {sizeof record, "", this};
        record.NotifyA = [](BusListenerRecord* r, uint32_t page) {
            static_cast<FakeListener*>(r->head.owner)->calls.push_back("A" + std::to_string(page));
        };
        record.NotifyB = [](BusListenerRecord* r, uint32_t page) {
            static_cast<FakeListener*>(r->head.owner)->calls.push_back("B" + std::to_string(page));
        };
    }
    BusListenerRecord record;
    std::vector<std::string> calls;
};

class BusTest : public testing::Test {
protected:
    void SetUp() override
    {
        // 26 address bits less 12 offset bits leave 14 page bits, hence 0x4000 pages. The tests at
        // the edge of the table depend on this value.
        machine.settings.SetInt("PhysicalBus", "width", 26, 0);
        bus = machine.Add(static_cast<PhysicalBus*>(MakeComponent<PhysicalBus>()));
        // The records are looked up after this succeeds, because a bus that fails to initialise
        // publishes none. A failed ASSERT in SetUp keeps the test body from running with null
        // pointers.
        ASSERT_EQ(machine.Initialise(), 0);
        dev = machine.Find<PhysicalBusRecord>("PhysicalBus");
        master = machine.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
        ASSERT_NE(dev, nullptr);
        ASSERT_NE(master, nullptr);
    }

    // Returns 1 when mapped and 0 when refused. The bus links the device's own record into its
    // chains, so d has to stay alive for as long as its pages are accessed.
    uint32_t Map(FakeDevice& d, uint32_t first, uint32_t count) { return dev->MapDevice(dev, &d.record, first, count); }
    // Uses the raw read, which asks no hook and so leaves a single log entry.
    uint32_t ReadWord(uint32_t page, uint32_t offset = 0) { return master->RawReadWord(master, page, offset); }

    BusMachine machine;
    PhysicalBus* bus = nullptr;
    PhysicalBusRecord* dev = nullptr;
    PhysicalBusMasterRecord* master = nullptr;
};

} // namespace

TEST_F(BusTest, RecordsAreLaidOutAsPublished)
{
    // Callers reach these records by position, so a slot added, dropped or resized shows up here.
    // The nine pointers are next and the eight access slots; the other two records hold 6 and 17
    // function pointers after the head.
    EXPECT_EQ(sizeof(BusDevice), sizeof(InterfaceRecord) + 9 * sizeof(void*));
    EXPECT_EQ(sizeof(PhysicalBusRecord), sizeof(InterfaceRecord) + 6 * sizeof(void*));
    EXPECT_EQ(sizeof(PhysicalBusMasterRecord), sizeof(InterfaceRecord) + 17 * sizeof(void*));
    EXPECT_EQ(dev->head.size, sizeof(PhysicalBusRecord));
    EXPECT_EQ(master->head.size, sizeof(PhysicalBusMasterRecord));
    EXPECT_EQ(dev->head.owner, bus);
    EXPECT_EQ(master->head.owner, bus);
    EXPECT_EQ(bus->OwnRecord()->head.size, 36u);
    EXPECT_STREQ(bus->OwnRecord()->head.name, "");
    // The bus record is published before the master record.
    EXPECT_EQ(*machine.machine->Interfaces().At(0), &dev->head);
    EXPECT_EQ(*machine.machine->Interfaces().At(1), &master->head);
    EXPECT_STREQ(PhysicalBus::Class().ClassName(), "PhysicalBus");
}

TEST_F(BusTest, UnmappedPagesReadAllOnesIgnoreWritesAndGiveNoPointer)
{
    uint32_t word = 0;
    uint16_t half = 0;
    uint8_t byte = 0;
    // The hooked accesses deliver the value through the last argument and return the page pointer
    // from the hook, so a null return here does not mean that the read failed.
    EXPECT_EQ(master->ReadWord(master, 5, 0x10, &word), nullptr);
    EXPECT_EQ(master->ReadHalf(master, 5, 0x12, &half), nullptr);
    EXPECT_EQ(master->ReadByte(master, 5, 0x13, &byte), nullptr);
    EXPECT_EQ(word, 0xFFFFFFFFu);
    EXPECT_EQ(half, 0xFFFF);
    EXPECT_EQ(byte, 0xFF);
    EXPECT_EQ(master->WriteWord(master, 5, 0, 1), nullptr);
    master->RawWriteByte(master, 5, 0, 1);
    EXPECT_EQ(master->RawReadWord(master, 5, 0), 0xFFFFFFFFu);
    EXPECT_EQ(master->RawReadHalf(master, 5, 0), 0xFFFF);
    EXPECT_EQ(master->RawReadByte(master, 5, 0), 0xFF);
    EXPECT_EQ(master->ReadHook(master, 5), nullptr);
    EXPECT_EQ(master->WriteHook(master, 5), nullptr);
}

TEST_F(BusTest, WidthComesFromWidthOverBuswidth)
{
    EXPECT_EQ(master->GetWidth(master), 26u);
    EXPECT_EQ(bus->PageCount(), 1u << 14);

    struct Row { int buswidth; int width; uint32_t expected; };
    // A value of -1 leaves that setting out. "width" wins when both are present (29 and 20 give
    // 20), and "buswidth" serves only as the fallback. The two limits are covered as well: 12 bits
    // give a single page and 32 bits give 1 << 20.
    for (Row row : {Row{29, -1, 29}, Row{29, 20, 20}, Row{-1, 32, 32}, Row{12, -1, 12}}) {
        SCOPED_TRACE(testing::Message() << row.buswidth << " " << row.width);
        BusMachine other;
        if (row.buswidth >= 0)
            other.settings.SetInt("PhysicalBus", "buswidth", row.buswidth, 0);
        if (row.width >= 0)
            other.settings.SetInt("PhysicalBus", "width", row.width, 0);
        auto* b = other.Add(static_cast<PhysicalBus*>(MakeComponent<PhysicalBus>()));
        ASSERT_EQ(other.Initialise(), 0);
        EXPECT_EQ(b->Width(), row.expected);
        EXPECT_EQ(b->PageCount(), 1u << (row.expected - 12));
    }
}

TEST_F(BusTest, WidthOutsideTwelveToThirtyTwoFailsWithAMessage)
{
    // 11 and 33 lie just outside the limits. With -1 neither setting exists and the width is
    // reported as 0. A refused bus is dropped from the machine's list and leaves no interface
    // behind.
    for (int width : {-1, 0, 11, 33}) {
        SCOPED_TRACE(width);
        BusMachine other;
        if (width >= 0)
            other.settings.SetInt("PhysicalBus", "width", width, 0);
        auto* b = other.Add(static_cast<PhysicalBus*>(MakeComponent<PhysicalBus>()));
        EXPECT_EQ(other.Initialise(), 1);
        EXPECT_FALSE(other.Listed(b));
        EXPECT_EQ(other.console.All(), "PhysicalBus: bus width " + std::to_string(width < 0 ? 0 : width) +
                                            " is not between 12 and 32\n");
        EXPECT_EQ(other.machine->Interfaces().Count(), 0);
    }
}

TEST_F(BusTest, MappedDeviceAnswersItsPagesAndFillsItsNullSlots)
{
    std::vector<std::string> log;
    FakeDevice d(7, &log);
    d.WordsOnly();
    // Two pages from 0x100 cover 0x100 and 0x101; the reads at 0xFF and 0x102 check that neither
    // neighbour was touched.
    ASSERT_EQ(Map(d, 0x100, 2), 1u);
    EXPECT_EQ(d.record.head.size, 16u);
    EXPECT_EQ(d.record.next, bus->OwnRecord());
    EXPECT_EQ(ReadWord(0x100, 8), 7u);
    EXPECT_EQ(ReadWord(0x101, 8), 7u);
    EXPECT_EQ(ReadWord(0x102, 8), 0xFFFFFFFFu);
    EXPECT_EQ(ReadWord(0xFF, 8), 0xFFFFFFFFu);
    // The slots the device left empty reach the empty space below.
    EXPECT_EQ(master->RawReadByte(master, 0x100, 3), 0xFF);
    EXPECT_EQ(master->ReadHook(master, 0x100), nullptr);
    master->RawWriteWord(master, 0x101, 4, 99);
    EXPECT_EQ(d.written, 99u);
    // The byte read and the hook request are absent because the slots filled in by the bus pass
    // them straight to its own record. Pages 0x100 and 0x101 appear as 256 and 257.
    EXPECT_EQ(log, (std::vector<std::string>{"7:ReadWord:256:8", "7:ReadWord:257:8", "7:WriteWord:257:4"}));
}

TEST_F(BusTest, MapDeviceWithNoPagesChangesNothing)
{
    FakeDevice d(7);
    // An empty range counts as success, yet the record is not linked and the head of the page
    // stays the bus's own record.
    EXPECT_EQ(Map(d, 0x100, 0), 1u);
    EXPECT_EQ(ReadWord(0x100), 0xFFFFFFFFu);
    EXPECT_EQ(bus->Head(0x100), bus->OwnRecord());
}

TEST_F(BusTest, MappingOverAUsedPagePrintsTheRangeAndMapsNothing)
{
    FakeDevice lower(1), d(2);
    ASSERT_EQ(Map(lower, 0x3002, 1), 1u);
    // The range takes in 0x3000 to 0x3003, where 0x3002 already holds another record while the
    // rest are empty. The single next of d could not point to both, so the whole map is refused
    // and the free pages stay empty too.
    EXPECT_EQ(Map(d, 0x3000, 4), 0u);
    EXPECT_EQ(machine.console.All(), "Failed to map device at 0x3000, range 0x4\n");
    EXPECT_EQ(ReadWord(0x3000), 0xFFFFFFFFu);
    EXPECT_EQ(ReadWord(0x3001), 0xFFFFFFFFu);
    EXPECT_EQ(ReadWord(0x3002), 1u);
    EXPECT_EQ(ReadWord(0x3003), 0xFFFFFFFFu);
    // The refused record was not linked anywhere and can be mapped elsewhere.
    EXPECT_EQ(Map(d, 0x3004, 4), 1u);
}

TEST_F(BusTest, DeviceOverADeviceReachesItAndUnmappingRelinksWhatWasBelow)
{
    FakeDevice bottom(1), middle(2), top(3);
    ASSERT_EQ(Map(bottom, 0x200, 4), 1u);
    ASSERT_EQ(Map(middle, 0x200, 4), 1u);
    top.WordsOnly();
    top.record.ReadWord = nullptr;  // reads fall through, writes stop here
    // The chain is now top, middle, bottom on the four pages: each MapDevice puts its record in
    // front of what was there. The word and byte reads below skip top's empty slots and stop at
    // middle.
    ASSERT_EQ(Map(top, 0x200, 4), 1u);
    EXPECT_EQ(ReadWord(0x203), 2u);
    EXPECT_EQ(master->RawReadByte(master, 0x203, 0), 2);

    // Unmapping the device in the middle links the top one to the bottom one.
    EXPECT_EQ(dev->UnmapDevice(dev, &middle.record, 0x200, 4), 1u);
    EXPECT_EQ(top.record.next, &bottom.record);
    for (uint32_t page = 0x200; page < 0x204; ++page)
        EXPECT_EQ(ReadWord(page), 1u);
    // The write slot of top was never cleared, so the value ends there and bottom keeps its 0.
    master->RawWriteWord(master, 0x200, 0, 5);
    EXPECT_EQ(top.written, 5u);
    EXPECT_EQ(bottom.written, 0u);

    // Unmapping the head makes the record below the head again.
    dev->UnmapDevice(dev, &top.record, 0x200, 4);
    EXPECT_EQ(bus->Head(0x200), &bottom.record);
    dev->UnmapDevice(dev, &bottom.record, 0x200, 4);
    EXPECT_EQ(ReadWord(0x200), 0xFFFFFFFFu);
    // Unmapping a record that is not there changes nothing.
    EXPECT_EQ(dev->UnmapDevice(dev, &bottom.record, 0x200, 4), 1u);
    EXPECT_EQ(bus->Head(0x200), bus->OwnRecord());
}

// A record unlinked from under a record that several pages share leaves all of that
// record's pages at once, whatever range the unmap named; it must be free to map again.
TEST_F(BusTest, RecordUnlinkedFromUnderASharedRecordCanBeMappedAgain)
{
    struct Row {
        uint32_t first;
        uint32_t count;
    };
    // The rows unmap the whole range, just the first page, and just one inner page. All three must
    // have the same effect: the four pages reach bottom through the one next pointer of top, so
    // relinking it takes bottom off all of them.
    for (Row row : {Row{0x300, 4}, Row{0x300, 1}, Row{0x302, 1}}) {
        // The sums 0x304, 0x301 and 0x303 differ, which is enough to tell the rows apart in a
        // failure.
        SCOPED_TRACE(row.first + row.count);
        FakeDevice bottom(1), top(2);
        top.WordsOnly();
        top.record.ReadWord = nullptr;
        ASSERT_EQ(Map(bottom, 0x300, 4), 1u);
        ASSERT_EQ(Map(top, 0x300, 4), 1u);
        EXPECT_EQ(dev->UnmapDevice(dev, &bottom.record, row.first, row.count), 1u);
        for (uint32_t page = 0x300; page < 0x304; ++page)
            EXPECT_EQ(ReadWord(page), 0xFFFFFFFFu);
        machine.console.writes.clear();
        // Succeeds only if the bus no longer counts bottom as mapped on the pages that the unmap
        // did not name. A leftover count would refuse the map and print a message.
        EXPECT_EQ(Map(bottom, 0x400, 2), 1u);
        EXPECT_EQ(machine.console.All(), "");
        EXPECT_EQ(ReadWord(0x401), 1u);
        // Both devices go out of scope at the end of the round while the bus lives on, so they are
        // unmapped first; otherwise the next round would find dead records on these pages.
        dev->UnmapDevice(dev, &bottom.record, 0x400, 2);
        dev->UnmapDevice(dev, &top.record, 0x300, 4);
        EXPECT_EQ(bus->Head(0x300), bus->OwnRecord());
    }
}

TEST_F(BusTest, MultiPageMapOverDifferentPerPageRecordsFailsOnePageSucceeds)
{
    FakeDevice a(1), b(2), over(3), single(4);
    BusDevice* list[] = {&a.record, &b.record};
    // A list gives one record to each page: a goes to 0x400 and b to 0x401. A two-page map over
    // them would need two different next pointers and fails, while a one-page map needs one.
    ASSERT_EQ(dev->MapDeviceList(dev, list, 2, 0x400, 50), 1u);
    EXPECT_EQ(Map(over, 0x400, 2), 0u);
    EXPECT_EQ(machine.console.All(), "Failed to map device at 0x400, range 0x2\n");
    // MapDevice goes to the head whatever the priorities: its record gets 16, yet it lands in
    // front of b, which was mapped with 50.
    EXPECT_EQ(Map(single, 0x401, 1), 1u);
    EXPECT_EQ(ReadWord(0x400), 1u);
    EXPECT_EQ(ReadWord(0x401), 4u);
}

TEST_F(BusTest, ARecordStillMappedIsNotMappedAgain)
{
    FakeDevice d(1);
    ASSERT_EQ(Map(d, 0x10, 2), 1u);
    // Mapping a second time would overwrite the next pointer that the first pages still use. On
    // its own pages the record would even become its own successor, and forwarding would never
    // end.
    EXPECT_EQ(Map(d, 0x20, 2), 0u);
    EXPECT_EQ(Map(d, 0x10, 2), 0u);
    EXPECT_EQ(machine.console.All(),
              "Failed to map device at 0x20, range 0x2\nFailed to map device at 0x10, range 0x2\n");
    EXPECT_EQ(d.record.next, bus->OwnRecord());
    EXPECT_EQ(ReadWord(0x20), 0xFFFFFFFFu);
    // Unmapped from part of its range it is still mapped on the rest.
    dev->UnmapDevice(dev, &d.record, 0x10, 1);
    EXPECT_EQ(Map(d, 0x20, 2), 0u);
    dev->UnmapDevice(dev, &d.record, 0x11, 1);
    EXPECT_EQ(Map(d, 0x20, 2), 1u);
    EXPECT_EQ(ReadWord(0x21), 1u);
    EXPECT_EQ(ReadWord(0x11), 0xFFFFFFFFu);
}

TEST_F(BusTest, PagesOutsideTheTableAreRefused)
{
    FakeDevice d(1);
    struct Row { uint32_t first; uint32_t count; };
    // With 0x4000 pages, the first row starts just past the table and the second runs one page
    // over. The last two overflow 32 bits: 0xFFFFFFFF + 2 wraps to 1 and 0x10 + 0xFFFFFFF8 wraps
    // to 8, so a plain comparison of the end against the page count would accept them.
    for (Row row : {Row{0x4000, 1}, Row{0x3FFF, 2}, Row{0xFFFFFFFF, 2}, Row{0x10, 0xFFFFFFF8}}) {
        SCOPED_TRACE(row.first);
        machine.console.writes.clear();
        EXPECT_EQ(Map(d, row.first, row.count), 0u);
        char expected[80];
        std::snprintf(expected, sizeof expected, "Failed to map device at 0x%x, range 0x%x\n", row.first, row.count);
        EXPECT_EQ(machine.console.All(), expected);
    }
    BusDevice* list[] = {&d.record, &d.record};
    machine.console.writes.clear();
    // The first entry's page exists and the second's does not. The list is refused as a whole, so
    // 0x3FFF stays empty, and the printed range is the number of entries.
    EXPECT_EQ(dev->MapDeviceList(dev, list, 2, 0x3FFF, 40), 0u);
    EXPECT_EQ(machine.console.All(), "Failed to map device at 0x3fff, range 0x2\n");
    EXPECT_EQ(ReadWord(0x3FFF), 0xFFFFFFFFu);
    // Accesses beyond the table answer as empty space; unmapping there is harmless.
    EXPECT_EQ(ReadWord(0x4000), 0xFFFFFFFFu);
    EXPECT_EQ(master->ReadHook(master, 0xFFFFF), nullptr);
    EXPECT_EQ(dev->UnmapDevice(dev, &d.record, 0x3FFF, 10), 1u);
}

TEST_F(BusTest, ListRecordsAreOrderedByPriority)
{
    FakeDevice d(1), same(2), low(3), high(4);
    ASSERT_EQ(Map(d, 0x50, 1), 1u);
    BusDevice* one[] = {&same.record};
    // A list record of the same priority as the device goes in front of it.
    ASSERT_EQ(dev->MapDeviceList(dev, one, 1, 0x50, 16), 1u);
    EXPECT_EQ(same.record.head.size, 16u);
    EXPECT_EQ(bus->Head(0x50), &same.record);
    EXPECT_EQ(same.record.next, &d.record);
    BusDevice* two[] = {&low.record};
    ASSERT_EQ(dev->MapDeviceList(dev, two, 1, 0x50, 10), 1u);
    EXPECT_EQ(d.record.next, &low.record);
    EXPECT_EQ(low.record.next, bus->OwnRecord());
    BusDevice* three[] = {&high.record};
    // The chain is now high (100), same (16), d (16), low (10), then the bus's own record. That
    // record stays last although its own size field holds 36, more than three of the four
    // priorities above it.
    ASSERT_EQ(dev->MapDeviceList(dev, three, 1, 0x50, 100), 1u);
    EXPECT_EQ(bus->Head(0x50), &high.record);
    EXPECT_EQ(ReadWord(0x50), 4u);

    EXPECT_EQ(dev->UnmapDeviceList(dev, one, 1, 0x50), 1u);
    EXPECT_EQ(same.record.next, nullptr);
    EXPECT_EQ(high.record.next, &d.record);
    // A record that is not on the page: nothing changes, its next is cleared all the same.
    FakeDevice stray(9);
    // Set by hand so that the clearing can be seen: a fresh record already has a null next.
    stray.record.next = &d.record;
    BusDevice* four[] = {&stray.record};
    EXPECT_EQ(dev->UnmapDeviceList(dev, four, 1, 0x50), 1u);
    EXPECT_EQ(stray.record.next, nullptr);
    EXPECT_EQ(ReadWord(0x50), 4u);
}

TEST_F(BusTest, ListRecordBelowTheBusPriorityIsStillReachedOnItsPageOnly)
{
    FakeDevice a(1), b(2);
    a.WordsOnly();
    BusDevice* list[] = {&a.record, &b.record};
    ASSERT_EQ(dev->MapDeviceList(dev, list, 2, 0x60, 5), 1u);
    EXPECT_EQ(ReadWord(0x60), 1u);
    EXPECT_EQ(ReadWord(0x61), 2u);
    EXPECT_EQ(master->RawReadByte(master, 0x60, 0), 0xFF);  // a's empty slot: empty space
    // The bus's own record serves every empty page: the neighbours stay empty.
    EXPECT_EQ(ReadWord(0x5F), 0xFFFFFFFFu);
    EXPECT_EQ(ReadWord(0x62), 0xFFFFFFFFu);
    // Empty pages share this one record. Had a or b been linked behind it, the pages next to them
    // would have reached that device as well.
    EXPECT_EQ(bus->OwnRecord()->next, nullptr);

    // Below a device that spans several pages, a list record stays on its own page too.
    FakeDevice wide(3), under(4);
    wide.WordsOnly();
    wide.record.ReadWord = nullptr;
    ASSERT_EQ(Map(wide, 0x70, 4), 1u);
    BusDevice* one[] = {&under.record};
    // The single next of wide serves 0x70 to 0x73, so simply linking under behind it would make
    // tag 4 show on four pages. The reads after this check that only 0x71 sees it.
    ASSERT_EQ(dev->MapDeviceList(dev, one, 1, 0x71, 1), 1u);
    EXPECT_EQ(ReadWord(0x71), 4u);
    EXPECT_EQ(ReadWord(0x70), 0xFFFFFFFFu);
    EXPECT_EQ(ReadWord(0x73), 0xFFFFFFFFu);

    dev->UnmapDeviceList(dev, list, 2, 0x60);
    EXPECT_EQ(ReadWord(0x60), 0xFFFFFFFFu);
    EXPECT_EQ(ReadWord(0x61), 0xFFFFFFFFu);
}

TEST_F(BusTest, HookedAccessPerformsTheAccessThenAsksTheHook)
{
    std::vector<std::string> log;
    FakeDevice d(3, &log);
    // Only the address of this buffer is compared; its contents are never read.
    uint8_t page[4096];
    d.hook = page;
    ASSERT_EQ(Map(d, 0x30, 1), 1u);
    EXPECT_EQ(master->WriteWord(master, 0x30, 4, 11), page);
    EXPECT_EQ(master->WriteHalf(master, 0x30, 6, 12), page);
    EXPECT_EQ(master->WriteByte(master, 0x30, 7, 13), page);
    uint32_t w;
    uint16_t h;
    uint8_t b;
    EXPECT_EQ(master->ReadWord(master, 0x30, 8, &w), page);
    EXPECT_EQ(master->ReadHalf(master, 0x30, 10, &h), page);
    EXPECT_EQ(master->ReadByte(master, 0x30, 11, &b), page);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(b, 3u);
    // Each hooked call leaves a pair, the access first and then the hook for the same direction.
    // The order matters because the returned pointer must describe the page as it is after the
    // access.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "3:WriteWord:48:4", "3:WriteHook:48:0", "3:WriteHalf:48:6", "3:WriteHook:48:0",
                       "3:WriteByte:48:7", "3:WriteHook:48:0", "3:ReadWord:48:8", "3:ReadHook:48:0",
                       "3:ReadHalf:48:10", "3:ReadHook:48:0", "3:ReadByte:48:11", "3:ReadHook:48:0"}));
    // Raw accesses ask no hook.
    log.clear();
    master->RawWriteHalf(master, 0x30, 2, 1);
    master->RawReadHalf(master, 0x30, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"3:WriteHalf:48:2", "3:ReadHalf:48:2"}));
    EXPECT_EQ(d.written, 1u);
}

TEST_F(BusTest, NotificationsReachTheOneListener)
{
    FakeListener first, second;
    // The bus has to check for a missing listener itself, since the caller cannot know whether one
    // is set.
    dev->NotifyListenerA(dev, 1);  // no listener: dropped
    master->SetListener(master, &first.record);
    dev->NotifyListenerA(dev, 0x123);
    dev->NotifyListenerB(dev, 0x456);
    master->SetListener(master, &second.record);  // replaces the first
    dev->NotifyListenerB(dev, 7);
    // Clearing compares the record with the current one, so a listener that was already replaced
    // cannot remove its successor.
    master->ClearListener(master, &first.record);  // not the listener: kept
    dev->NotifyListenerA(dev, 8);
    master->ClearListener(master, &second.record);
    dev->NotifyListenerB(dev, 9);
    // Page 0x123 is 291 and 0x456 is 1110 in decimal. Pages 1 and 9 appear in neither list,
    // because no listener was set when they were sent.
    EXPECT_EQ(first.calls, (std::vector<std::string>{"A291", "B1110"}));
    EXPECT_EQ(second.calls, (std::vector<std::string>{"B7", "A8"}));
}
