/*
 * Drives the ARM page-table cache on a small built machine and checks what it remembers per
 * virtual page. The fixture starts a 32-bit cache over RAM, one register device and a scripted
 * memory controller. A test sets the controller's `map` or `refused`, calls a slow accessor with a
 * page number and an offset, then compares the returned value with the table entries and the
 * counters of the fake devices. Pages without a `map` entry translate to themselves. The tables
 * and the alias count are process-wide, so they describe the cache initialised last, and a mapping
 * must be in place before the first access to its page.
 */
#include "arm/ArmCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "MemoryMachine.h"
#include "arm/FlatMemc.h"
#include "arm/VMAccess.h"
#include "framework/WatchRegistry.h"

namespace {

// Tests that need thousands of virtual pages map them with `v & 15`, which keeps every one of them
// inside these 16 pages.
constexpr uint32_t RAM_SIZE = 0x10000;  // 16 pages at physical 0
constexpr uint32_t IO_PAGE = 0x3200;    // a register page

// The raw pointers come from `m.Add` and no test deletes them.
class ArmCacheTest : public testing::Test {
protected:
    void SetUp() override
    {
        ram = m.Add(new Ram(0, RAM_SIZE));
        // Covers the same range as the RAM, so tests can count how often the cache asks about a
        // RAM page while the memory itself still comes from `ram`.
        hooks = m.Add(new HookCounter(0, RAM_SIZE));
        io = m.Add(new CountingDevice(IO_PAGE << 12, 0x1000));
        memc = m.Add(new ScriptedMemc);
        cache = m.Add(new ArmCache(32));
        m.Start();
        // The memory is looked at only after `Start`; a null pointer ends the set-up here, before
        // the fill below would write through it.
        ASSERT_NE(ram->Memory(), nullptr);
        // Each word holds its own physical address under a 0x5A tag: the word at 0x3124 reads
        // 0x5A003124, so a wrong translation shows in the value.
        for (uint32_t i = 0; i < RAM_SIZE / 4; ++i)
            reinterpret_cast<uint32_t*>(ram->Memory())[i] = 0x5A000000u | (i * 4);
    }

    // Takes a physical byte address, not a virtual one, and reaches the RAM without passing
    // through the cache or its hooks.
    uint32_t* RamWord(uint32_t physical) { return reinterpret_cast<uint32_t*>(ram->Memory() + physical); }

    MemoryMachine m;
    Ram* ram = nullptr;
    HookCounter* hooks = nullptr;
    CountingDevice* io = nullptr;
    ScriptedMemc* memc = nullptr;
    ArmCache* cache = nullptr;
};

TEST_F(ArmCacheTest, StartsWithEverythingUnresolvedAndThePrivilegedSetCurrent)
{
    const MemoryPathGlobals& g = *g_memory_path;
    EXPECT_EQ(g.PrivilegedTables, 1u);
    EXPECT_EQ(g.ReadPageTable, g.PrivilegedReadPageTable);
    EXPECT_EQ(g.WriteTranslationCache, g.PrivilegedWriteTranslationCache);
    EXPECT_EQ(g.UserReadTableSelector, g.UserReadPageTable);
    // One entry per 4 KB page of a 4 GB space, 2^20 of them, plus one extra; index 0x100000 in the
    // loop below is that extra entry.
    EXPECT_EQ(ArmCache::TableEntries(), (1u << 20) + 1);
    for (uint32_t v : {0u, 1u, 0x12345u, 0xFFFFFu, 0x100000u}) {
        SCOPED_TRACE(v);
        EXPECT_TRUE(PageState::Of(v).Unresolved());
        EXPECT_TRUE(PageState::Of(v).Untranslated());
    }
    // The globals hold table addresses in 32 bits, so the whole table, at 4 bytes an entry, has to
    // lie in the low arena.
    for (uint32_t field : {g.PrivilegedReadPageTable, g.UserWriteTranslationCache})
        EXPECT_TRUE(platform::InLowArena(PageTableAt(field), 4 * ArmCache::TableEntries()));
    EXPECT_NE(m.Find<ArmCacheRecord>("ArmCache"), nullptr);
    EXPECT_NE(m.Find<VMAccessRecord>("VMAccess"), nullptr);
    EXPECT_NE(m.Find<VMAccess2Record>("VMAccess2"), nullptr);
}

TEST_F(ArmCacheTest, FirstRamReadTranslatesOnceAndAsksTheHookOnceThenGoesDirect)
{
    // Virtual page 0x40 becomes physical page 3, so offset 0x124 reads physical 0x3124.
    memc->map[0x40] = 3;
    uint32_t word = 0;
    ASSERT_EQ(cache->ReadWordSlow(0x40, 0x124, &word), 1u);
    EXPECT_EQ(word, *RamWord(0x3124));
    ASSERT_EQ(memc->calls.size(), 1u);
    EXPECT_EQ(memc->calls[0].page, 0x40u);
    EXPECT_EQ(memc->calls[0].offset, 0x124u);
    EXPECT_EQ(memc->calls[0].privileged, 1u);
    EXPECT_EQ(memc->calls[0].write, 0u);
    EXPECT_EQ(hooks->read_hooks, 1);
    // The page table keeps the host address of the start of the page, while the translation cache
    // keeps the physical page number. The two can therefore be dropped separately.
    EXPECT_EQ(ReadPageTable()[0x40], Low(ram->Memory() + 0x3000));
    EXPECT_EQ(ReadTranslationCache()[0x40], 3);

    // Later reads (fast path first, as every core does) never leave host memory.
    auto* access = m.Find<VMAccess2Record>("VMAccess2");
    *RamWord(0x3ABC) = 0xFEEDF00D;
    // 0x40ABC splits into page 0x40 and offset 0xABC, which is the word at physical 0x3ABC written
    // just above.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(access->ReadWord(access, 0x40ABC, &word), 1u);
        EXPECT_EQ(word, 0xFEEDF00Du);
    }
    uint8_t byte = 0;
    // Bytes are little-endian within a word: 0x40ABF is the fourth byte of 0xFEEDF00D, hence 0xFE.
    ASSERT_EQ(access->ReadByte(access, 0x40ABF, &byte), 1u);
    EXPECT_EQ(byte, 0xFE);
    EXPECT_EQ(memc->calls.size(), 1u);
    EXPECT_EQ(hooks->read_hooks, 1);
    EXPECT_EQ(hooks->write_hooks, 0);
}

TEST_F(ArmCacheTest, IoPageStaysOnTheRawPath)
{
    uint32_t word = 0;
    ASSERT_EQ(cache->ReadWordSlow(IO_PAGE, 0x10, &word), 1u);
    // The device answers with the register offset in the low bits, so the value proves that the
    // offset arrived: 0x10 here, 0x22 and 0x33 below.
    EXPECT_EQ(word, 0xC0DE0010u);
    EXPECT_EQ(ReadPageTable()[IO_PAGE], PAGE_DEVICE);
    EXPECT_EQ(io->read_hooks, 1);

    uint16_t half = 0;
    uint8_t byte = 0;
    ASSERT_EQ(cache->ReadHalfSlow(IO_PAGE, 0x22, &half), 1u);
    ASSERT_EQ(cache->ReadByteSlow(IO_PAGE, 0x33, &byte), 1u);
    EXPECT_EQ(half, 0x0022);
    EXPECT_EQ(byte, 0x33);
    EXPECT_EQ(io->reads, 3);
    EXPECT_EQ(io->read_hooks, 1) << "the raw path never asks the hook again";
    // The three reads share the translation made by the first one.
    EXPECT_EQ(memc->Translations(), 1);

    ASSERT_EQ(cache->WriteWordSlow(IO_PAGE, 0x40, 0x1234), 1u);
    ASSERT_EQ(cache->WriteByteSlow(IO_PAGE, 0x41, 0x99), 1u);
    EXPECT_EQ(io->writes, 2);
    // Writes have an entry of their own, so the first write asks the write hook even though reads
    // have already settled the page as a device; the second write does not ask.
    EXPECT_EQ(io->write_hooks, 1);
    EXPECT_EQ(io->last_value, 0x99u);
    EXPECT_EQ(WritePageTable()[IO_PAGE], PAGE_DEVICE);
}

TEST_F(ArmCacheTest, ReadWriteUserAndPrivilegedEntriesFillIndependently)
{
    uint32_t word = 0;
    ASSERT_EQ(cache->ReadWordSlow(2, 0, &word), 1u);
    PageState s = PageState::Of(2);
    // A value above PAGE_HOST_LIMIT is how these tests recognise an entry that holds a host
    // address rather than a marker.
    EXPECT_GT(s.privileged_read, PAGE_HOST_LIMIT);
    EXPECT_EQ(s.privileged_write, PAGE_UNRESOLVED);
    EXPECT_EQ(s.user_read, PAGE_UNRESOLVED);
    EXPECT_EQ(s.privileged_write_cache, NO_TRANSLATION);
    EXPECT_EQ(s.user_read_cache, NO_TRANSLATION);

    ASSERT_EQ(cache->WriteWordSlow(5, 8, 0xAABBCCDD), 1u);
    EXPECT_EQ(*RamWord(0x5008), 0xAABBCCDDu);
    // `PageState` is a snapshot, so it has to be taken again after each access.
    s = PageState::Of(5);
    EXPECT_GT(s.privileged_write, PAGE_HOST_LIMIT);
    EXPECT_EQ(s.privileged_read, PAGE_UNRESOLVED);
    EXPECT_EQ(memc->calls.back().write, 1u);

    ArmCache::SelectUserTables();
    EXPECT_EQ(g_memory_path->PrivilegedTables, 0u);
    EXPECT_EQ(ReadPageTable()[2], PAGE_UNRESOLVED) << "the user set has its own entries";
    ASSERT_EQ(cache->ReadWordSlow(2, 4, &word), 1u);
    EXPECT_EQ(memc->calls.back().privileged, 0u);
    s = PageState::Of(2);
    EXPECT_GT(s.user_read, PAGE_HOST_LIMIT);
    EXPECT_EQ(s.user_write, PAGE_UNRESOLVED);
    EXPECT_EQ(s.user_read_cache, 2);
    ArmCache::SelectPrivilegedTables();
    EXPECT_EQ(g_memory_path->PrivilegedTables, 1u);
}

TEST_F(ArmCacheTest, RefusedTranslationCachesNothingAndTouchesNoDevice)
{
    // The refused page would lead to the device, so an access that slipped through would show in
    // the device's counters.
    memc->map[0x77] = IO_PAGE;
    memc->refused.insert(0x77);
    uint32_t word = 0x11111111;
    EXPECT_EQ(cache->ReadWordSlow(0x77, 0, &word), 0u);
    EXPECT_EQ(cache->WriteWordSlow(0x77, 0, 5), 0u);
    EXPECT_EQ(cache->FetchWordSlow(0x77, 0, &word), 0u);
    EXPECT_EQ(ArmCache::TranslateFetchPage(0x77, 0), NO_TRANSLATION);
    // A refused read leaves the caller's variable as it was.
    EXPECT_EQ(word, 0x11111111u);
    EXPECT_EQ(io->reads + io->writes + io->read_hooks + io->write_hooks, 0);
    EXPECT_TRUE(PageState::Of(0x77).Unresolved());
    EXPECT_TRUE(PageState::Of(0x77).Untranslated());
    EXPECT_EQ(ArmCache::AliasCount.load(), 0);

    // A later access asks again and succeeds once the MMU allows it.
    memc->refused.clear();
    EXPECT_EQ(cache->ReadWordSlow(0x77, 0, &word), 1u);
    // Four refused requests (read, write, fetch and the fetch translation) and this successful one
    // make five: a refusal is not remembered.
    EXPECT_EQ(memc->Translations(), 5);
    EXPECT_EQ(io->reads, 1);
}

TEST(ArmCacheLifecycle, PhysicalPageBeyondTheBusIsRefused)
{
    // A memory controller answering a page the bus does not have is refused rather than
    // handed to the bus.
    MemoryMachine small(16);
    auto* memc16 = small.Add(new ScriptedMemc);
    auto* cache16 = small.Add(new ArmCache(32));
    small.Start();
    memc16->map[1] = 0x20;  // the 16-bit bus has 16 pages
    uint32_t word = 0;
    EXPECT_EQ(cache16->ReadWordSlow(1, 0, &word), 0u);
    EXPECT_EQ(ReadTranslationCache()[1], NO_TRANSLATION);
    // Page 2 is on the bus but nothing answers there. The read still succeeds, and the page is
    // settled as a device page, unlike the refused page 1.
    EXPECT_EQ(cache16->ReadWordSlow(2, 0, &word), 1u);
    EXPECT_EQ(word, 0xFFFFFFFFu) << "an empty physical page reads as all ones";
    EXPECT_EQ(ReadPageTable()[2], PAGE_DEVICE);
}

TEST_F(ArmCacheTest, TheAlias4097thPageEvictsTheOldestNode)
{
    // Fills virtual pages 0x1000 to 0x1FFF, one node each; page 0x2000 is the one too many.
    for (uint32_t v = 0; v < ArmCache::ALIAS_NODES; ++v)
        memc->map[0x1000 + v] = v & 15;
    memc->map[0x1000 + ArmCache::ALIAS_NODES] = 7;
    uint8_t byte = 0;
    for (uint32_t v = 0; v < ArmCache::ALIAS_NODES; ++v)
        ASSERT_EQ(cache->ReadByteSlow(0x1000 + v, 0, &byte), 1u);
    ASSERT_EQ(cache->WriteByteSlow(0x1000, 0, 1), 1u);  // same node: no new one
    EXPECT_EQ(ArmCache::AliasCount.load(), static_cast<int32_t>(ArmCache::ALIAS_NODES));

    ASSERT_EQ(cache->ReadByteSlow(0x1000 + ArmCache::ALIAS_NODES, 0, &byte), 1u);
    EXPECT_EQ(ArmCache::AliasCount.load(), static_cast<int32_t>(ArmCache::ALIAS_NODES));
    // Page 0x1000 was also the last one accessed, by the write above, and still goes first: age
    // counts from creation, not from use. Its entries must be emptied along with the node, since
    // nothing would lead to them afterwards.
    const PageState oldest = PageState::Of(0x1000);
    EXPECT_TRUE(oldest.Unresolved());
    EXPECT_TRUE(oldest.Untranslated());
    const PageState second = PageState::Of(0x1001);
    EXPECT_GT(second.privileged_read, PAGE_HOST_LIMIT);
    EXPECT_EQ(second.privileged_read_cache, 1);
    EXPECT_GT(PageState::Of(0x1000 + ArmCache::ALIAS_NODES).privileged_read, PAGE_HOST_LIMIT);

    // The next new page evicts the second oldest, in creation order.
    memc->map[0x9000] = 2;
    ASSERT_EQ(cache->ReadByteSlow(0x9000, 0, &byte), 1u);
    EXPECT_TRUE(PageState::Of(0x1001).Unresolved());
    EXPECT_GT(PageState::Of(0x1002).privileged_read, PAGE_HOST_LIMIT);
}

TEST_F(ArmCacheTest, PhysicalPageNotificationDropsEveryAliasOfThatPageOnly)
{
    // Two virtual pages share physical page 3; the third, on page 4, shows that the notification
    // reaches no further.
    memc->map[0x100] = 3;
    memc->map[0x200] = 3;
    memc->map[0x300] = 4;
    uint32_t word = 0;
    for (uint32_t v : {0x100u, 0x200u, 0x300u}) {
        ASSERT_EQ(cache->ReadWordSlow(v, 0, &word), 1u);
        // Writes back the value just read, which fills the write entry without changing the RAM.
        ASSERT_EQ(cache->WriteWordSlow(v, 0, word), 1u);
    }
    PhysicalBusRecord* bus = m.Find<PhysicalBusRecord>("PhysicalBus");
    // The argument is a physical page number; the cache has to find the virtual pages that refer
    // to it.
    bus->NotifyListenerB(bus, 3);
    for (uint32_t v : {0x100u, 0x200u}) {
        SCOPED_TRACE(v);
        const PageState s = PageState::Of(v);
        EXPECT_TRUE(s.Unresolved());
        EXPECT_EQ(s.privileged_read_cache, 3) << "translations stay";
        EXPECT_EQ(s.privileged_write_cache, 3);
    }
    EXPECT_GT(PageState::Of(0x300).privileged_read, PAGE_HOST_LIMIT);
    EXPECT_GT(PageState::Of(0x300).privileged_write, PAGE_HOST_LIMIT);

    // The next access asks the device again, without a new translation.
    const size_t asked = memc->calls.size();
    ASSERT_EQ(cache->ReadWordSlow(0x200, 0, &word), 1u);
    EXPECT_EQ(memc->calls.size(), asked);
    EXPECT_GT(PageState::Of(0x200).privileged_read, PAGE_HOST_LIMIT);

    bus->NotifyListenerA(bus, 4);
    EXPECT_TRUE(PageState::Of(0x300).Unresolved());
    bus->NotifyListenerA(bus, 0xFFFFFFFF);  // beyond the bus: ignored
}

TEST_F(ArmCacheTest, FlushAllEmptiesLinkedPagesOnly)
{
    uint32_t word = 0;
    for (uint32_t v : {1u, 2u, 0x80000u})
        ASSERT_EQ(cache->ReadWordSlow(v, 0, &word), 1u);
    // Page 0x80000 now has entries in both the privileged and the user set, so the flush must
    // clear both.
    ArmCache::SelectUserTables();
    ASSERT_EQ(cache->WriteWordSlow(0x80000, 0, 0), 1u);
    ArmCache::SelectPrivilegedTables();
    // Planted by hand with no node behind it. Its survival shows that the flush follows the linked
    // pages instead of wiping whole tables.
    PageTableAt(g_memory_path->UserReadPageTable)[0x999] = PAGE_DEVICE;  // never linked

    auto* record = m.Find<ArmCacheRecord>("ArmCache");
    record->FlushAll(record);
    EXPECT_EQ(ArmCache::AliasCount.load(), 0);
    for (uint32_t v : {1u, 2u, 0x80000u}) {
        SCOPED_TRACE(v);
        EXPECT_TRUE(PageState::Of(v).Unresolved());
        EXPECT_TRUE(PageState::Of(v).Untranslated());
    }
    EXPECT_EQ(PageTableAt(g_memory_path->UserReadPageTable)[0x999], PAGE_DEVICE);

    // The nodes are free again: 4096 new pages fit before any eviction.
    for (uint32_t v = 0; v < ArmCache::ALIAS_NODES; ++v) {
        memc->map[0x2000 + v] = v & 15;
        ASSERT_EQ(cache->ReadWordSlow(0x2000 + v, 0, &word), 1u);
    }
    EXPECT_EQ(ArmCache::AliasCount.load(), static_cast<int32_t>(ArmCache::ALIAS_NODES));
    // The first page created would be the first of these to be evicted, so its entry shows that
    // none was.
    EXPECT_GT(PageState::Of(0x2000).privileged_read, PAGE_HOST_LIMIT);
}

TEST_F(ArmCacheTest, InvalidatePageDropsOnePageAndItsNodeIsReusedForTheSamePhysicalPage)
{
    memc->map[0x10] = 6;
    memc->map[0x11] = 5;
    uint32_t word = 0;
    ASSERT_EQ(cache->ReadWordSlow(0x10, 0, &word), 1u);
    ASSERT_EQ(cache->ReadWordSlow(0x11, 0, &word), 1u);
    auto* record = m.Find<ArmCacheRecord>("ArmCache");
    record->InvalidatePage(record, 0x10);
    EXPECT_TRUE(PageState::Of(0x10).Unresolved());
    EXPECT_TRUE(PageState::Of(0x10).Untranslated());
    EXPECT_GT(PageState::Of(0x11).privileged_read, PAGE_HOST_LIMIT);
    // The page is gone but its node stays counted, ready for another page with the same physical
    // page.
    EXPECT_EQ(ArmCache::AliasCount.load(), 2);

    memc->map[0x12] = 6;  // takes the emptied node of physical page 6
    ASSERT_EQ(cache->ReadWordSlow(0x12, 0, &word), 1u);
    EXPECT_EQ(ArmCache::AliasCount.load(), 2);
    PhysicalBusRecord* bus = m.Find<PhysicalBusRecord>("PhysicalBus");
    // Reaches page 0x12 only if the reused node was linked to it properly.
    bus->NotifyListenerB(bus, 6);
    EXPECT_TRUE(PageState::Of(0x12).Unresolved());

    record->InvalidatePage(record, 0xFFFFFFFF);  // beyond the tables: ignored
}

TEST_F(ArmCacheTest, SelectTablesRedirectsUserReadsUntilReset)
{
    const MemoryPathGlobals& g = *g_memory_path;
    auto* record = m.Find<ArmCacheRecord>("ArmCache");

    record->SelectTables(record, 1);  // privileged set current: only the selector moves
    EXPECT_EQ(g.ReadPageTable, g.PrivilegedReadPageTable);
    EXPECT_EQ(g.UserReadTableSelector, g.PrivilegedReadPageTable);
    ArmCache::SelectUserTables();
    // Only the user set's page table for reads is redirected; its translation cache and its write
    // table remain its own.
    EXPECT_EQ(g.ReadPageTable, g.PrivilegedReadPageTable);
    EXPECT_EQ(g.ReadTranslationCache, g.UserReadTranslationCache);
    EXPECT_EQ(g.WritePageTable, g.UserWritePageTable);

    record->SelectTables(record, 0);  // user set current: changes at once
    EXPECT_EQ(g.ReadPageTable, g.UserReadPageTable);
    record->SelectTables(record, 1);
    EXPECT_EQ(g.ReadPageTable, g.PrivilegedReadPageTable);

    m.machine->Reset();
    EXPECT_EQ(g.UserReadTableSelector, g.UserReadPageTable);
    EXPECT_EQ(g.ReadPageTable, g.PrivilegedReadPageTable);
    EXPECT_EQ(g.PrivilegedTables, 1u);
    ArmCache::SelectUserTables();
    EXPECT_EQ(g.ReadPageTable, g.UserReadPageTable);
}

TEST_F(ArmCacheTest, SelectTablesBackAndForthLeavesPrivilegedReadsAlone)
{
    // With the privileged set current, redirecting user reads and restoring them again
    // must not hand privileged reads the user table (the selector then equals the
    // privileged read table, which is no sign of the user set being current).
    const MemoryPathGlobals& g = *g_memory_path;
    auto* record = m.Find<ArmCacheRecord>("ArmCache");
    ASSERT_EQ(g.PrivilegedTables, 1u);
    record->SelectTables(record, 1);
    record->SelectTables(record, 0);
    EXPECT_EQ(g.ReadPageTable, g.PrivilegedReadPageTable);
    EXPECT_EQ(g.UserReadTableSelector, g.UserReadPageTable);
    ArmCache::SelectUserTables();
    EXPECT_EQ(g.ReadPageTable, g.UserReadPageTable);
}

TEST_F(ArmCacheTest, PeekWordNeverAccessesADeviceAndCachesNothing)
{
    auto* record = m.Find<ArmCacheRecord>("ArmCache");
    memc->refused.insert(0x50);
    EXPECT_EQ(record->PeekWord(record, 0x50123), ArmCache::PEEK_UNTRANSLATED);
    EXPECT_EQ(record->PeekWord(record, (IO_PAGE << 12) | 8), ArmCache::PEEK_NO_MEMORY);
    EXPECT_EQ(io->reads, 0);

    memc->map[0x60] = 4;
    // The low two address bits are dropped: 0x60016 reads offset 0x014 of physical page 4, which
    // is 0x4014.
    EXPECT_EQ(record->PeekWord(record, 0x60016), *RamWord(0x4014));
    EXPECT_TRUE(memc->calls.back().probe);
    EXPECT_EQ(memc->calls.back().write, 1u) << "probed with the write flag";
    // The controller records a probe in `calls` but does not count it as a translation.
    EXPECT_EQ(memc->Translations(), 0);
    EXPECT_TRUE(PageState::Of(0x60).Untranslated());
    EXPECT_TRUE(PageState::Of(0x60).Unresolved());

    uint32_t word = 0;
    ASSERT_EQ(cache->ReadWordSlow(0x60, 0, &word), 1u);
    *RamWord(0x4018) = 0x600DCAFE;
    EXPECT_EQ(record->PeekWord(record, 0x60018), 0x600DCAFEu) << "a resolved page is read directly";
}

TEST_F(ArmCacheTest, HookAnswerOutsideTheLowArenaIsADevicePage)
{
    auto outside = std::make_unique<uint8_t[]>(8192);
    // The test means nothing if the buffer happens to lie in the low arena, because its address
    // could then be stored in a 32-bit entry.
    ASSERT_FALSE(platform::InLowArena(outside.get(), 4096));
    io->lent = outside.get();
    uint32_t word = 0;
    ASSERT_EQ(cache->ReadWordSlow(IO_PAGE, 4, &word), 1u);
    EXPECT_EQ(ReadPageTable()[IO_PAGE], PAGE_DEVICE);
    ASSERT_EQ(cache->ReadWordSlow(IO_PAGE, 4, &word), 1u);
    EXPECT_EQ(io->reads, 2) << "later accesses stay with the device";
}

TEST(ArmCacheLifecycle, RegistersThePteWatch)
{
    MemoryMachine other;
    WatchRegistry registry;
    // Set before the machine starts, so that the cache finds the registry when it registers its
    // entry.
    WatchRegistry::SetInstance(&registry);
    other.Add(new Ram(0, 0x10000));
    other.Add(new FlatMemc);
    other.Add(new ArmCache(32));
    other.Start();
    WatchEntry* entry = registry.FindEntry("ArmCache:PTE");
    ASSERT_NE(entry, nullptr);
    uint32_t word = 0;
    static_cast<ArmCache*>(other.Find<ArmCacheRecord>("ArmCache")->head.owner)->ReadWordSlow(3, 0, &word);
    EXPECT_STREQ(entry->FormatValue(), "1");
    registry.Finalise();
    // `registry` is destroyed before `other`, being declared later, so the global pointer must not
    // outlive it.
    WatchRegistry::SetInstance(nullptr);
}

TEST(ArmCacheLifecycle, ConnectNeedsTheBusAndAMemoryController)
{
    {
        MemoryMachine m;
        // No memory controller is added. `Start` still returns, the console reports the failure,
        // and accesses are refused.
        auto* cache = m.Add(new ArmCache(32));
        m.Start();
        uint32_t word = 0;
        EXPECT_EQ(cache->ReadWordSlow(0, 0, &word), 0u);
        EXPECT_NE(m.console.All().find("Failed"), std::string::npos);
    }
}

TEST(ArmCacheLifecycle, A26BitCacheHas16385EntriesAndMasksPeekAddresses)
{
    MemoryMachine m(26);
    auto* ram = m.Add(new Ram(0, 0x4000));
    auto* memc = m.Add(new ScriptedMemc);
    auto* cache = m.Add(new ArmCache(26));
    m.Start();
    EXPECT_EQ(cache->AddressMask(), 0x3FFFFFFu);
    EXPECT_EQ(cache->PageCount(), 16384u);
    // 2^26 / 4096 = 16384 pages, plus the extra entry.
    EXPECT_EQ(ArmCache::TableEntries(), 16385u);
    reinterpret_cast<uint32_t*>(ram->Memory())[1] = 0x26262626;
    auto* record = m.Find<ArmCacheRecord>("ArmCache");
    // Masked with 0x3FFFFFF, 0xFC000004 becomes 4, the second word of RAM.
    EXPECT_EQ(record->PeekWord(record, 0xFC000004), 0x26262626u);
    EXPECT_EQ(memc->calls.back().page, 0u);
    uint32_t word = 0;
    memc->map[16384] = 0;
    EXPECT_EQ(cache->ReadWordSlow(16384, 4, &word), 1u) << "the extra entry is usable";
    EXPECT_EQ(word, 0x26262626u);
    // 16384 is the last valid index; the bound is the table size, not the page count.
    EXPECT_EQ(cache->ReadWordSlow(16385, 0, &word), 0u) << "beyond the table: refused";
}

TEST(ArmCacheLifecycle, FinaliseClearsOnlyItsOwnProcessWidePointers)
{
    MemoryMachine m;
    m.Add(new ScriptedMemc);
    auto* first = m.Add(new ArmCache(32));
    auto* second = m.Add(new ArmCache(26));
    m.Start();
    const MemoryPathGlobals& g = *g_memory_path;
    EXPECT_EQ(ArmCache::TableEntries(), 16385u) << "the last initialised is current";
    const uint32_t current = g.ReadPageTable;
    EXPECT_NE(current, 0u);
    first->Finalise();
    // The shared pointers belong to `second`, so finalising `first` must leave them alone;
    // otherwise the current cache would lose its tables.
    EXPECT_EQ(g.ReadPageTable, current);
    EXPECT_EQ(ArmCache::TableEntries(), 16385u);
    second->Finalise();
    EXPECT_EQ(g.ReadPageTable, 0u);
    EXPECT_EQ(g.PrivilegedReadPageTable, 0u);
    EXPECT_EQ(ArmCache::TableEntries(), 0u);
    uint32_t word = 0;
    // After its tables are gone the cache refuses accesses instead of using the null table
    // addresses.
    EXPECT_EQ(second->ReadWordSlow(0, 0, &word), 0u);
    m.StopTo(test_machine::Step::Initialised);
    m.step = test_machine::Step::Built;  // every component was finalised above
}

} // namespace
