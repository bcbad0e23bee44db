/*
 * Checks host-side access to guest virtual memory through two records, one for scatter lists,
 * vectors and block copies, the other for moves, whole blocks and single accesses. Each test
 * starts with 64 KB of patterned RAM, a device that counts its accesses and a scripted translator
 * in which an unmapped page stands for itself. Virtual page 0x10 leads to RAM and 0x11 to the
 * device, so ranges starting in 0x10 show how a call stops at registers. Bulk calls may only probe
 * translations and must not touch the device; single accesses translate and reach it as the guest
 * would. The choice of user or privileged tables is shared static state, so a test that changes it
 * changes it back.
 */
#include "arm/VMAccess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MemoryMachine.h"

namespace {

constexpr uint32_t RAM_SIZE = 0x10000;  // physical pages 0-15
// A page number, not an address: the device itself starts at IO_PAGE << 12.
constexpr uint32_t IO_PAGE = 0x3200;

class VMAccessTest : public testing::Test {
protected:
    void SetUp() override
    {
        ram = m.Add(new Ram(0, RAM_SIZE));
        io = m.Add(new CountingDevice(IO_PAGE << 12, 0x1000));
        memc = m.Add(new ScriptedMemc);
        cache = m.Add(new ArmCache(32));
        // The records are looked up by name only after Start, when every component has been added.
        m.Start();
        access = m.Find<VMAccessRecord>("VMAccess");
        access2 = m.Find<VMAccess2Record>("VMAccess2");
        ASSERT_NE(access, nullptr);
        ASSERT_NE(access2, nullptr);
        // Neighbouring bytes differ and so do equal offsets in different pages: page 2 starts with
        // 0x20 and page 5 with 0x50. A copy from the wrong page therefore shows.
        for (uint32_t i = 0; i < RAM_SIZE; ++i)
            ram->Memory()[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
        memc->map[0x10] = 2;  // a RAM page followed by a register page
        memc->map[0x11] = IO_PAGE;
    }

    // Takes a physical address below RAM_SIZE, without translation or a range check.
    uint8_t* At(uint32_t physical) { return ram->Memory() + physical; }

    // Copies the nodes for inspection only. The list itself still has to go back through FreeList.
    std::vector<ScatterNode> Nodes(ScatterNode* list)
    {
        std::vector<ScatterNode> nodes;
        for (ScatterNode* n = list; n != nullptr; n = n->next)
            nodes.push_back(*n);
        return nodes;
    }

    MemoryMachine m;
    Ram* ram = nullptr;
    CountingDevice* io = nullptr;
    ScriptedMemc* memc = nullptr;
    ArmCache* cache = nullptr;
    VMAccessRecord* access = nullptr;
    VMAccess2Record* access2 = nullptr;
};

TEST_F(VMAccessTest, CreateListCoversConsecutivePagesWithPrivilegedProbes)
{
    // Sends page 1 elsewhere, so that the first node shows a translated page number; pages 2 and 3
    // keep their own.
    memc->map[1] = 9;
    // The range ends at 0x3010 and is cut at page boundaries into 0x10, 0x1000 and 0x10 bytes.
    ScatterNode* list = access->CreateList(access, 0x1FF0, 0x1020, VMAccessFlags::Read);
    const std::vector<ScatterNode> nodes = Nodes(list);
    ASSERT_EQ(nodes.size(), 3u);
    struct Row {
        uint16_t length, offset;
        uint32_t page;
    } rows[] = {{0x10, 0xFF0, 9}, {0x1000, 0, 2}, {0x10, 0, 3}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nodes[i].length, rows[i].length);
        EXPECT_EQ(nodes[i].offset, rows[i].offset);
        EXPECT_EQ(nodes[i].physical_page, rows[i].page);
    }
    ArmCache::SelectUserTables();  // probes stay privileged whatever set is current
    access->FreeList(access, list);
    // Asking for both rights probes the page twice, read first and then write. With the three
    // probes of the first list that makes at least five calls.
    list = access->CreateList(access, 0x1000, 1, VMAccessFlags::Read | VMAccessFlags::Write);
    ASSERT_NE(list, nullptr);
    ArmCache::SelectPrivilegedTables();
    ASSERT_GE(memc->calls.size(), 5u);
    for (const ScriptedMemc::Call& c : memc->calls) {
        EXPECT_TRUE(c.probe);
        EXPECT_EQ(c.privileged, 1u);
    }
    EXPECT_EQ(memc->calls.back().write, 1u);
    EXPECT_EQ(memc->calls[memc->calls.size() - 2].write, 0u);
    EXPECT_EQ(memc->calls[0].offset, 0xFF0u);
    EXPECT_EQ(memc->calls[1].offset, 0u);
    EXPECT_TRUE(PageState::Of(1).Untranslated()) << "probe answers are not cached";
    access->FreeList(access, list);
    access->FreeList(access, nullptr);

    EXPECT_EQ(access->CreateList(access, 0x1000, 0, VMAccessFlags::Read), nullptr);
    // Page 5 now refuses writes only, so the same range gives a list for reading and none for
    // writing.
    memc->refused_writes.insert(5);
    EXPECT_EQ(access->CreateList(access, 0x5000, 4, VMAccessFlags::Write), nullptr);
    ScatterNode* read_only = access->CreateList(access, 0x5000, 4, VMAccessFlags::Read);
    EXPECT_NE(read_only, nullptr);
    access->FreeList(access, read_only);
}

TEST_F(VMAccessTest, FailedListReturnsItsNodesToTheFreeList)
{
    ScatterNode* first = access->CreateList(access, 0x3000, 4, VMAccessFlags::Read);
    ASSERT_NE(first, nullptr);
    access->FreeList(access, first);
    memc->refused.insert(0x4);
    // The range covers pages 3 and 4. A node for page 3 is already taken when page 4 is refused,
    // and it must be given back.
    EXPECT_EQ(access->CreateList(access, 0x3800, 0x1000, VMAccessFlags::Read), nullptr);
    ScatterNode* again = access->CreateList(access, 0x6000, 4, VMAccessFlags::Read);
    EXPECT_EQ(again, first) << "the failed list's first node is free again";
    access->FreeList(access, again);
}

TEST_F(VMAccessTest, ListsCopyRamAndStopAtADevicePage)
{
    // A device page is accepted into a list; it is the copying that stops there. The list has
    // 0x800 bytes of RAM page 2 and then 0x800 bytes of registers.
    ScatterNode* list = access->CreateList(access, 0x10800, 0x1000, VMAccessFlags::Read | VMAccessFlags::Write);
    ASSERT_EQ(Nodes(list).size(), 2u);

    std::vector<uint8_t> buffer(0x1000, 0xEE);
    // The result is the number of bytes not copied. Here half of 0x1000 is left; a complete copy
    // returns 0, and a position past the end returns the full length asked for.
    EXPECT_EQ(access->ReadList(access, list, 0, buffer.data(), 0x1000), 0x800u);
    EXPECT_EQ(std::memcmp(buffer.data(), At(0x2800), 0x800), 0);
    EXPECT_EQ(buffer[0x800], 0xEE);
    EXPECT_EQ(io->reads, 0);

    std::vector<uint8_t> source(0x200);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(0xA0 + i);
    EXPECT_EQ(access->WriteList(access, source.data(), list, 0x100, 0x200), 0u);
    EXPECT_EQ(std::memcmp(At(0x2900), source.data(), 0x200), 0);
    // From 0x7F0 only 0x10 bytes remain before the device page at 0x800, so 0x10 of the 0x20 are
    // left over.
    EXPECT_EQ(access->WriteList(access, source.data(), list, 0x7F0, 0x20), 0x10u);
    EXPECT_EQ(io->writes, 0);
    EXPECT_EQ(access->ReadList(access, list, 0x1000, buffer.data(), 4), 4u) << "position beyond the list";
    access->FreeList(access, list);
}

TEST_F(VMAccessTest, VectorsSkipPagesWithoutHostMemory)
{
    ScatterNode* list = access->CreateList(access, 0x10800, 0x1000, VMAccessFlags::Read);
    HostVectorEntry vector[4];
    for (HostVectorEntry& e : vector)
        e = {0x77777777, 0x77777777};
    // The count of 3 is made up of the RAM page, the device page and the closing zero entry, so
    // the array must have room for one entry more than the list has nodes.
    EXPECT_EQ(access->GetReadVector(access, vector, list), 3u);
    EXPECT_EQ(vector[0].host, Low(At(0x2800)));
    EXPECT_EQ(vector[0].length, 0x800u);
    EXPECT_EQ(vector[1].host, 0x77777777u) << "counted, not written";
    EXPECT_EQ(vector[2].host, 0u);
    EXPECT_EQ(vector[2].length, 0u);
    EXPECT_EQ(access->GetWriteVector(access, vector, list), 3u);
    // With no array there is nothing to fill and the result is 0, unlike ReadPrivileged, which
    // still works and counts without one.
    EXPECT_EQ(access->GetReadVector(access, nullptr, list), 0u);
    access->FreeList(access, list);
}

TEST_F(VMAccessTest, ReadAndWriteCopyPageByPageUntilAnUnusablePage)
{
    std::vector<uint8_t> buffer(0x200, 0);
    // 0x100 bytes come from the end of page 0x10 and the other 0x100 would lie in the device page,
    // so they are reported as left.
    EXPECT_EQ(access->Read(access, 0x10F00, buffer.data(), 0x200), 0x100u);
    EXPECT_EQ(std::memcmp(buffer.data(), At(0x2F00), 0x100), 0);
    // Unlike the list calls, Read keeps what it resolves: an entry above PAGE_HOST_LIMIT is a host
    // address, and the lower values are markers such as PAGE_DEVICE.
    EXPECT_GT(ReadPageTable()[0x10], PAGE_HOST_LIMIT);
    EXPECT_EQ(ReadPageTable()[0x11], PAGE_DEVICE) << "the hook's answer is kept";
    EXPECT_EQ(io->reads, 0);
    EXPECT_EQ(ReadTranslationCache()[0x10], 2);

    std::fill(buffer.begin(), buffer.end(), 0x5C);
    EXPECT_EQ(access->Write(access, buffer.data(), 0x3FF0, 0x20), 0u);
    EXPECT_EQ(At(0x3FF0)[0], 0x5C);
    EXPECT_EQ(At(0x400F)[0], 0x5C);
    EXPECT_GT(WritePageTable()[3], PAGE_HOST_LIMIT);
    // A write resolves the write table only, since permission to write says nothing about reading.
    EXPECT_EQ(ReadPageTable()[3], PAGE_UNRESOLVED);

    memc->map[0x1F] = 6;
    memc->refused.insert(0x20);
    EXPECT_EQ(access->Read(access, 0x1FFF8, buffer.data(), 0x10), 8u);
    // The block calls report plain success or failure: this range runs into the refused page 0x20
    // and fails, while the next ends exactly at 0x20000 and succeeds.
    EXPECT_EQ(access2->ReadBlock(access2, 0x1FFF8, buffer.data(), 0x10), 0u);
    EXPECT_EQ(access2->ReadBlock(access2, 0x1FF00, buffer.data(), 0x100), 1u);
    EXPECT_EQ(access2->WriteBlock(access2, 0x10FF0, buffer.data(), 0x20), 0u);
    EXPECT_EQ(access2->WriteBlock(access2, 0x0, buffer.data(), 0x20), 1u);
    EXPECT_EQ(io->reads + io->writes, 0);
    EXPECT_EQ(memc->Translations(), 0) << "probes only";
}

TEST_F(VMAccessTest, PrivilegedVectorsFillThePrivilegedTables)
{
    // The user tables are current during the call, so entries in the privileged set show that the
    // call does not depend on the selection.
    ArmCache::SelectUserTables();
    EXPECT_EQ(access->ReadPrivileged(access, nullptr, 0x4800, 0x1000), 3u);
    ArmCache::SelectPrivilegedTables();
    const PageState a = PageState::Of(4), b = PageState::Of(5);
    // The table entry is the start of the page, although the range begins at 0x4800.
    EXPECT_EQ(a.privileged_read, Low(At(0x4000)));
    EXPECT_EQ(b.privileged_read, Low(At(0x5000)));
    EXPECT_EQ(a.privileged_read_cache, 4);
    EXPECT_EQ(a.user_read, PAGE_UNRESOLVED);
    EXPECT_TRUE(memc->calls.back().probe);
    EXPECT_EQ(memc->calls.back().privileged, 1u);

    HostVectorEntry vector[4] = {};
    EXPECT_EQ(access->WritePrivileged(access, vector, 0x4800, 0x1000), 3u);
    // The vector entries, in contrast, start at the range: 0x800 bytes from 0x4800 to the page end
    // and 0x800 bytes from 0x5000.
    EXPECT_EQ(vector[0].host, Low(At(0x4800)));
    EXPECT_EQ(vector[0].length, 0x800u);
    EXPECT_EQ(vector[1].host, Low(At(0x5000)));
    EXPECT_EQ(vector[1].length, 0x800u);
    EXPECT_EQ(vector[2].host, 0u);
    EXPECT_EQ(PageState::Of(5).privileged_write, Low(At(0x5000)));

    // One device page makes the whole call fail, where GetReadVector would count it and go on.
    EXPECT_EQ(access->ReadPrivileged(access, vector, 0x10000, 0x2000), 0u) << "a device page";
    memc->refused.insert(7);
    EXPECT_EQ(access->ReadPrivileged(access, nullptr, 0x6000, 0x2000), 0u);
    // Page 6 is usable, so this 0 comes from the length alone.
    EXPECT_EQ(access->ReadPrivileged(access, nullptr, 0x6000, 0), 0u);
}

TEST_F(VMAccessTest, MoveMatchesAByteByByteCopyForwardAndBackward)
{
    memc->map[0x20] = 5;  // two virtual pages in the reverse order of their RAM
    memc->map[0x21] = 3;
    // A second, independent translation for the expected result, following the same rule of mapped
    // page or the page itself.
    auto physical = [&](uint32_t v) -> uint32_t {
        const uint32_t page = v >> 12;
        auto it = memc->map.find(page);
        return ((it != memc->map.end() ? it->second : page) << 12) | (v & 0xFFF);
    };
    // In the first row source and destination share 0x1010 to 0x101F. A forward copy would
    // overwrite those bytes before reading them, so the move has to run from the end.
    struct Row {
        uint32_t destination, source, length;
    } rows[] = {
        {0x1010, 0x1000, 0x20},    // overlapping, source below: backward
        {0x1000, 0x1010, 0x20},    // overlapping, forward
        {0x2FC0, 0x0F80, 0x300},   // across pages with different alignment
        {0x1F80, 0x1F00, 0x1200},  // backward across three pages
        {0x0100, 0x20F00, 0x200},  // from remapped pages
        {0x20F80, 0x0300, 0x180},  // into them, backward across their boundary
        {0x6000, 0x7000, 0x1000},  // whole pages
        {0x8123, 0x9FFF, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.source << " -> " << row.destination << " x " << row.length);
        // The snapshot is taken anew for each row, because earlier rows have already changed the
        // RAM. Going through temp makes the expected result independent of copy direction.
        std::vector<uint8_t> expected(ram->Memory(), ram->Memory() + RAM_SIZE);
        std::vector<uint8_t> temp(row.length);
        for (uint32_t i = 0; i < row.length; ++i)
            temp[i] = expected[physical(row.source + i)];
        for (uint32_t i = 0; i < row.length; ++i)
            expected[physical(row.destination + i)] = temp[i];
        EXPECT_EQ(access2->Move(access2, row.destination, row.source, row.length), 1u);
        // Comparing the whole RAM also catches bytes written outside the destination.
        EXPECT_EQ(std::memcmp(ram->Memory(), expected.data(), RAM_SIZE), 0);
    }
    EXPECT_EQ(access2->Move(access2, 0x1000, 0x2000, 0), 1u);
}

TEST_F(VMAccessTest, MoveStopsAtAnUnusablePage)
{
    // Forward into the register page: the RAM part is moved, then 0.
    memc->map[0x20] = 5;
    const uint8_t before = At(0x2FF0)[0];
    // The first 0x10 bytes go to RAM at 0x2FF0 and the rest would reach page 0x11. Returning 0
    // does not mean that memory is unchanged.
    EXPECT_EQ(access2->Move(access2, 0x10FF0, 0x20000, 0x20), 0u);
    EXPECT_EQ(std::memcmp(At(0x2FF0), At(0x5000), 0x10), 0);
    // Source and old destination must differ at the start, or the comparison above would hold
    // without any move.
    EXPECT_NE(before, At(0x5000)[0]);
    // Backward from the register page: nothing is moved.
    const uint8_t kept = At(0x1000)[0];
    // The source lies below the destination, so the move starts at the end, and the destination's
    // end at 0x11018 is in the device page.
    EXPECT_EQ(access2->Move(access2, 0x10FF8, 0x1000, 0x20), 0u);
    EXPECT_EQ(At(0x1000)[0], kept);
    EXPECT_EQ(io->writes, 0);
    memc->refused.insert(0x30);
    EXPECT_EQ(access2->Move(access2, 0x1000, 0x30000, 4), 0u);
}

TEST_F(VMAccessTest, SingleAccessesBehaveAsGuestAccesses)
{
    uint32_t word = 0;
    uint16_t half = 0;
    uint8_t byte = 0;
    // Word accesses drop the two low address bits and halfword accesses the lowest: 0x13 becomes
    // 0x10 and 0x23 becomes 0x22. A byte access keeps its address.
    EXPECT_EQ(access2->ReadWord(access2, 0x11013, &word), 1u);
    EXPECT_EQ(word, 0xC0DE0010u) << "word offset";
    EXPECT_EQ(access2->ReadHalf(access2, 0x11023, &half), 1u);
    EXPECT_EQ(half, 0x0022);
    EXPECT_EQ(access2->ReadByte(access2, 0x11023, &byte), 1u);
    EXPECT_EQ(byte, 0x23);
    EXPECT_EQ(io->reads, 3);
    EXPECT_EQ(access2->WriteHalf(access2, 0x11041, 0xBEEF), 1u);
    EXPECT_EQ(io->last_offset, 0x40u);
    EXPECT_EQ(io->last_value, 0xBEEFu);
    // Three reads of one page need a single translation because the answer is kept; the write
    // needs its own, as reading and writing are resolved separately.
    EXPECT_EQ(memc->Translations(), 2) << "one read and one write translation";

    // 0x10102 is aligned down to 0x10100, which is RAM at 0x2100, and the word is stored low byte
    // first.
    EXPECT_EQ(access2->WriteWord(access2, 0x10102, 0x01020304), 1u);
    EXPECT_EQ(std::memcmp(At(0x2100), "\x04\x03\x02\x01", 4), 0);
    EXPECT_EQ(access2->WriteByte(access2, 0x10105, 0x99), 1u);
    EXPECT_EQ(At(0x2105)[0], 0x99);
    EXPECT_EQ(access2->ReadWord(access2, 0x10100, &word), 1u);
    EXPECT_EQ(word, 0x01020304u);

    memc->refused.insert(0x40);
    word = 0x1234;
    EXPECT_EQ(access2->ReadWord(access2, 0x40000, &word), 0u);
    EXPECT_EQ(access2->WriteByte(access2, 0x40000, 1), 0u);
    EXPECT_EQ(memc->calls.back().probe, false) << "a refusal comes from Translate";
}

} // namespace
