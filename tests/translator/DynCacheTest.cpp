// The code cache on the real bus, RAM and software TLB: cache pages and their
// interceptors, writes that drop code, eviction, codelets and the statistics.
#include "translator/DynCache.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../arm/MemoryMachine.h"
#include "../chips/VideoSoundMachine.h"
#include "chips/IomdDmaChannel.h"
#include "platform/LowArena.h"
#include "platform/X86Encoder.h"

namespace {

constexpr uint32_t RAM_SIZE = 4u << 20;  // 1024 pages at physical 0
constexpr uint32_t ROM_PAGE = 0x800;
constexpr uint32_t IO_PAGE = 0x3200;

// Memory that lends a read pointer and no write pointer, as a ROM does; writes are
// counted and dropped.
class ReadOnlyMemory : public PhysicalBusDevice {
public:
    explicit ReadOnlyMemory(uint32_t base) : PhysicalBusDevice(base, 0x1000)
    {
        memory = static_cast<uint8_t*>(platform::LowAllocate(0x1000, platform::LowPool::ReadWrite));
    }
    ~ReadOnlyMemory() override { platform::LowFree(memory); }
    void WriteWord(uint32_t, uint32_t, uint32_t) override { ++writes; }
    void WriteByte(uint32_t, uint32_t, uint32_t) override { ++writes; }
    uint32_t ReadWord(uint32_t, uint32_t offset) override { return *reinterpret_cast<uint32_t*>(memory + offset); }
    uint8_t* ReadHook(uint32_t) override { return memory; }
    uint8_t* WriteHook(uint32_t) override { return nullptr; }
    uint8_t* memory = nullptr;
    int writes = 0;
};

class DynCacheTest : public testing::Test {
protected:
    void SetUp() override
    {
        ram = m.Add(new Ram(0, RAM_SIZE));
        rom = m.Add(new ReadOnlyMemory(ROM_PAGE << 12));
        io = m.Add(new CountingDevice(IO_PAGE << 12, 0x1000));
        memc = m.Add(new ScriptedMemc);
        cache = m.Add(new DynCache(32));
        m.Start();
        ASSERT_EQ(CurrentDynCache, cache);
        master = m.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
        ASSERT_NE(master, nullptr);
    }

    uint32_t& RamWord(uint32_t physical) { return *reinterpret_cast<uint32_t*>(ram->Memory() + physical); }

    // Gives the page code: one codelet, and a translation of the word at `offset`.
    uint8_t* Translate(CachePage* page, uint32_t offset)
    {
        uint8_t* at = page->ReserveCode(nullptr, 16);
        EXPECT_NE(at, nullptr);
        page->EntryTable()[offset / 4] = platform::LowAddress(at);
        return at;
    }

    const DynCache::Statistics& Stats() { return cache->Stats(); }

    MemoryMachine m;
    Ram* ram = nullptr;
    ReadOnlyMemory* rom = nullptr;
    CountingDevice* io = nullptr;
    ScriptedMemc* memc = nullptr;
    DynCache* cache = nullptr;
    PhysicalBusMasterRecord* master = nullptr;
};

TEST_F(DynCacheTest, FirstFetchMakesOnePagePerPhysicalPageWithItsInterceptorOnTop)
{
    memc->map[0x123] = 5;  // a second virtual alias of physical page 5
    CachePage* page = cache->GetCachePage(0x5008);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->PhysicalPage(), 5u);
    EXPECT_EQ(page->HostPage(), ram->Memory() + 0x5000);
    EXPECT_TRUE(platform::InLowArena(page, sizeof(CachePage)));
    EXPECT_EQ(cache->CachePageMap()[5], platform::LowAddress(page));
    EXPECT_EQ(m.bus->Head(5), page->Interceptor());
    EXPECT_EQ(cache->GetCachePage(0x123FFC), page) << "the alias finds the same page";
    EXPECT_EQ(cache->GetEntryTable(0x5000), page->EntryTable());
    EXPECT_EQ(Stats().alloced_cache_pages.load(), 1u);
    EXPECT_EQ(Stats().used_cache_pages.load(), 1u);
    for (uint32_t e = 0; e < CachePage::ENTRIES; ++e)
        ASSERT_EQ(page->EntryTable()[e], 0u);

    // The interceptor passes reads and writes to the RAM below.
    RamWord(0x5010) = 0x11223344;
    uint32_t word = 0;
    ASSERT_TRUE(ReadGuestWord(cache, 0x5010, word));
    EXPECT_EQ(word, 0x11223344u);
    ASSERT_TRUE(WriteGuestWord(cache, 0x5014, 0xCAFEF00D));
    EXPECT_EQ(RamWord(0x5014), 0xCAFEF00Du);
}

TEST_F(DynCacheTest, PagesThatCannotHoldCodeGiveNone)
{
    memc->refused.insert(0x40);
    struct Case {
        const char* name;
        uint32_t pc;
    } cases[] = {
        {"fetch refused by the MMU", 0x40000},
        {"a device page", IO_PAGE << 12},
        {"nothing on the bus", 0xFFFFF000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cache->GetCachePage(c.pc), nullptr);
        EXPECT_EQ(cache->GetEntryTable(c.pc), nullptr);
    }
    EXPECT_EQ(Stats().alloced_cache_pages.load(), 0u);
    EXPECT_EQ(m.bus->Head(IO_PAGE)->head.owner, io) << "no interceptor over a device";
}

TEST_F(DynCacheTest, ReadOnlyPageGetsNoInterceptor)
{
    BusDevice* below = m.bus->Head(ROM_PAGE);
    CachePage* page = cache->GetCachePage(ROM_PAGE << 12);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->HostPage(), rom->memory);
    EXPECT_EQ(m.bus->Head(ROM_PAGE), below) << "no interceptor over read-only memory";
    Translate(page, 0);
    EXPECT_TRUE(WriteGuestWord(cache, ROM_PAGE << 12, 1));
    EXPECT_EQ(rom->writes, 1);
    EXPECT_EQ(page->CodeletCount(), 1u) << "the write reached no interceptor";
}

// A write into a translated word drops that page's code and only that page's code; a
// write into a word that is only counted drops nothing.
TEST_F(DynCacheTest, WriteToTranslatedWordDropsThatPageOnly)
{
    CachePage* page = cache->GetCachePage(0x7000);
    CachePage* other = cache->GetCachePage(0x8000);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(other, nullptr);
    Translate(page, 0x14);
    page->EntryTable()[6] = 1024;  // a visit count: the highest one
    Translate(other, 0x14);

    struct Case {
        const char* name;
        std::function<bool()> write;
        bool flushes;
    } cases[] = {
        {"byte into a counted word", [&] { return WriteGuestByte(cache, 0x7019, 0xAB); }, false},
        {"halfword into a counted word", [&] { return WriteGuestHalf(cache, 0x701A, 0xABCD); }, false},
        {"word after the translated word", [&] { return WriteGuestWord(cache, 0x7018, 7); }, false},
        {"byte into the translated word", [&] { return WriteGuestByte(cache, 0x7017, 0x5E); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t flushes = Stats().page_flushes.load();
        EXPECT_TRUE(c.write());
        EXPECT_EQ(Stats().page_flushes.load(), flushes + (c.flushes ? 1 : 0));
        EXPECT_EQ(page->CodeletCount(), c.flushes ? 0u : 1u);
    }
    EXPECT_EQ(RamWord(0x7014) >> 24, 0x5Eu) << "the write reached the memory";
    EXPECT_EQ(RamWord(0x7018), 7u);
    for (uint32_t e = 0; e < CachePage::ENTRIES; ++e)
        ASSERT_EQ(page->EntryTable()[e], 0u) << "every visit count restarts";
    EXPECT_EQ(cache->CachePageMap()[7], platform::LowAddress(page)) << "the page stays";
    EXPECT_EQ(m.bus->Head(7), page->Interceptor());
    EXPECT_EQ(other->CodeletCount(), 1u);
    EXPECT_GT(other->EntryTable()[5], ENTRY_VISIT_LIMIT);
    EXPECT_EQ(Stats().codelet_pages.load(), 1u);
    EXPECT_EQ(Stats().free_pages.load(), 1u);
}

// While a page holds code its virtual pages keep no write pointer; once the code is
// gone, writes take the fast path again.
TEST_F(DynCacheTest, WritePointerIsWithheldOnlyWhileThePageHoldsCode)
{
    memc->map[0x40] = 9;  // an alias
    uint32_t word = 0;
    ASSERT_TRUE(WriteGuestWord(cache, 0x9000, 1));
    ASSERT_TRUE(WriteGuestWord(cache, 0x40000, 1));
    CachePage* page = cache->GetCachePage(0x9000);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WriteGuestWord(cache, 0x9000, 2));
    EXPECT_GT(WritePageTable()[9], PAGE_HOST_LIMIT) << "no code yet: the fast path stays";

    Translate(page, 0x100);
    for (uint32_t v : {0x9u, 0x40u}) {
        SCOPED_TRACE(v);
        EXPECT_LE(WritePageTable()[v], PAGE_HOST_LIMIT);
        ASSERT_TRUE(WriteGuestWord(cache, v << 12, 3));
        EXPECT_LE(WritePageTable()[v], PAGE_HOST_LIMIT) << "every write must pass the interceptor";
        ASSERT_TRUE(ReadGuestWord(cache, v << 12, word));
        EXPECT_EQ(word, 3u);
    }
    EXPECT_EQ(page->CodeletCount(), 1u);

    // Through the alias, by another bus master: the code goes.
    master->WriteWord(master, 9, 0x100, 0xE1A00000);
    EXPECT_EQ(page->CodeletCount(), 0u);
    EXPECT_EQ(RamWord(0x9100), 0xE1A00000u);
    for (uint32_t v : {0x9u, 0x40u}) {
        SCOPED_TRACE(v);
        ASSERT_TRUE(WriteGuestWord(cache, (v << 12) + 4, 4));
        EXPECT_GT(WritePageTable()[v], PAGE_HOST_LIMIT) << "fast again";
    }
}

// With every CachePage object in use, a new page takes the oldest page's object: the
// old physical page loses its map slot and its interceptor, and writes to it go fast.
TEST_F(DynCacheTest, The513thPageTakesOverTheOldestPage)
{
    std::vector<CachePage*> pages;
    for (uint32_t p = 0; p < DynCache::MAX_CACHE_PAGES; ++p)
        pages.push_back(cache->GetCachePage(p << 12));
    EXPECT_EQ(Stats().alloced_cache_pages.load(), DynCache::MAX_CACHE_PAGES);
    Translate(pages[0], 0);
    ASSERT_TRUE(WriteGuestWord(cache, 0x8, 5));
    EXPECT_LE(WritePageTable()[0], PAGE_HOST_LIMIT);

    CachePage* newest = cache->GetCachePage(0x300000);
    EXPECT_EQ(newest, pages[0]) << "the oldest object is reused";
    EXPECT_EQ(newest->PhysicalPage(), 0x300u);
    EXPECT_EQ(newest->CodeletCount(), 0u);
    EXPECT_EQ(cache->CachePageMap()[0], 0u);
    EXPECT_EQ(cache->CachePageMap()[0x300], platform::LowAddress(newest));
    EXPECT_EQ(m.bus->Head(0x300), newest->Interceptor());
    EXPECT_NE(m.bus->Head(0), newest->Interceptor());
    EXPECT_EQ(Stats().alloced_cache_pages.load(), DynCache::MAX_CACHE_PAGES);
    EXPECT_EQ(Stats().used_cache_pages.load(), DynCache::MAX_CACHE_PAGES);
    EXPECT_EQ(Stats().page_flushes.load(), 1u);
    EXPECT_EQ(Stats().free_pages.load(), 1u);
    ASSERT_TRUE(WriteGuestWord(cache, 0x4, 6));
    EXPECT_GT(WritePageTable()[0], PAGE_HOST_LIMIT) << "page 0 is plain memory again";

    // The next one takes the second oldest.
    EXPECT_EQ(cache->GetCachePage(0x301000), pages[1]);
    EXPECT_EQ(cache->CachePageMap()[1], 0u);
}

// More than 1024 codelets in use: a page asking for one evicts the oldest other pages
// until 1024 or fewer are in use, and reuses their codelets.
TEST_F(DynCacheTest, CodeletLimitEvictsOldestOtherPages)
{
    CachePage* a = cache->GetCachePage(0x1000);
    CachePage* b = cache->GetCachePage(0x2000);
    CachePage* c = cache->GetCachePage(0x3000);
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(cache->AllocCodelet(a));
    for (int i = 0; i < 425; ++i)
        ASSERT_TRUE(cache->AllocCodelet(b));
    EXPECT_EQ(Stats().codelet_pages.load(), 1025u);
    EXPECT_EQ(Stats().alloced_codelet_pages.load(), 1025u);

    ASSERT_TRUE(cache->AllocCodelet(c));
    EXPECT_EQ(cache->CachePageMap()[1], 0u) << "the oldest page went";
    EXPECT_EQ(cache->CachePageMap()[2], platform::LowAddress(b));
    EXPECT_EQ(Stats().codelet_pages.load(), 426u);
    EXPECT_EQ(Stats().free_pages.load(), 599u);
    EXPECT_EQ(Stats().alloced_codelet_pages.load(), 1025u) << "a freed codelet was reused";
    EXPECT_EQ(Stats().used_cache_pages.load(), 2u);
    EXPECT_EQ(Stats().free_cache_pages.load(), 1u);

    // The asking page is never evicted for its own codelet, even when it is the only
    // page left and holds too many: it gets its codelet.
    while (Stats().codelet_pages.load() <= DynCache::MAX_CODELETS)
        ASSERT_TRUE(cache->AllocCodelet(b));
    ASSERT_TRUE(cache->AllocCodelet(b));
    EXPECT_EQ(cache->CachePageMap()[2], platform::LowAddress(b));
    EXPECT_EQ(cache->CachePageMap()[3], 0u) << "the other page went first";
    ASSERT_TRUE(cache->AllocCodelet(b));
    EXPECT_GT(Stats().codelet_pages.load(), DynCache::MAX_CODELETS);
}

TEST_F(DynCacheTest, ReserveCodeStaysInTheCodeletUpToItsLastByte)
{
    CachePage* page = cache->GetCachePage(0x4000);
    uint8_t* start = page->ReserveCode(nullptr, 0);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start, reinterpret_cast<uint8_t*>(page->FirstCodelet()) + 4);
    EXPECT_TRUE(platform::InLowArena(page->FirstCodelet(), CODELET_BYTES));
    EXPECT_EQ(page->CodeEnd(), start + 4092);

    struct Case {
        const char* name;
        uint32_t offset, bytes;
        bool new_codelet;
    } cases[] = {
        {"exactly fills the codelet", 0, 4092, false},
        {"ends on the last byte from the middle", 4000, 92, false},
        {"one byte more", 4000, 93, true},
        {"from the last byte", 4092, 1, true},
        {"nothing at the very end", 4092, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Codelet* current = page->FirstCodelet();
        uint8_t* position = current->code + c.offset;
        uint8_t* at = page->ReserveCode(position, c.bytes);
        if (c.new_codelet) {
            EXPECT_NE(page->FirstCodelet(), current);
            EXPECT_EQ(at, page->FirstCodelet()->code);
            EXPECT_EQ(page->FirstCodelet()->next, platform::LowAddress(current)) << "newest first";
        } else {
            EXPECT_EQ(page->FirstCodelet(), current);
            EXPECT_EQ(at, position);
        }
        EXPECT_EQ(page->EmitPosition(), at);
    }
    EXPECT_EQ(m.console.All().find("FATAL"), std::string::npos);

    // A position outside the current codelet is an overrun: reported and refused.
    uint8_t* outside = page->FirstCodelet()->code + 4093;
    EXPECT_EQ(page->ReserveCode(outside, 0), nullptr);
    EXPECT_NE(m.console.All().find("FATAL ERROR: compiler overran allocated block\n"), std::string::npos);
}

TEST_F(DynCacheTest, ClearAndResetGiveEverythingBack)
{
    for (uint32_t p = 1; p <= 3; ++p)
        Translate(cache->GetCachePage(p << 12), 0);
    cache->FlushCachePage(cache->GetCachePage(0x2000));
    cache->FlushAllCachePages();
    EXPECT_EQ(Stats().page_flushes.load(), 3u);
    EXPECT_EQ(cache->CachePageMap()[3], platform::LowAddress(cache->PageAt(3))) << "mappings stay";
    EXPECT_NE(m.bus->Head(3), m.bus->Head(4));

    m.machine->Reset();
    const DynCache::Statistics& s = Stats();
    for (const std::atomic<uint32_t>* counter :
         {&s.alloced_cache_pages, &s.used_cache_pages, &s.free_cache_pages, &s.page_flushes, &s.codelet_pages,
          &s.free_pages, &s.alloced_codelet_pages})
        EXPECT_EQ(counter->load(), 0u);
    for (uint32_t p = 0; p < 8; ++p)
        EXPECT_EQ(cache->CachePageMap()[p], 0u);
    EXPECT_EQ(m.bus->Head(3), m.bus->Head(4)) << "the interceptors are gone";
    ASSERT_TRUE(WriteGuestWord(cache, 0x3000, 1));
    EXPECT_GT(WritePageTable()[3], PAGE_HOST_LIMIT);

    CachePage* again = cache->GetCachePage(0x3000);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->CodeletCount(), 0u);
    EXPECT_EQ(Stats().alloced_cache_pages.load(), 1u);
}

// Code written into a codelet runs: it adds to a guest word through an absolute
// operand and returns the new value.
TEST_F(DynCacheTest, CodeInACodeletRuns)
{
    CachePage* page = cache->GetCachePage(0x6000);
    uint8_t* at = page->ReserveCode(nullptr, 64);
    ASSERT_NE(at, nullptr);
    RamWord(0x6040) = 40;
    x86::BeginBlock(at, page->CodeEnd());
    x86::Alu(x86::ADD, x86::Abs(&RamWord(0x6040)), 2);
    x86::Mov(x86::EAX, x86::Abs(&RamWord(0x6040)));
    x86::Ret();
    ASSERT_FALSE(x86::Failed());
    auto run = reinterpret_cast<uint32_t (*)()>(at);
    EXPECT_EQ(run(), 42u);
    EXPECT_EQ(run(), 44u);
    EXPECT_EQ(RamWord(0x6040), 44u);
}

} // namespace

namespace {

// Regression: a device-to-memory DMA transfer into a page holding translated code was
// dropped, as the page lends no write pointer while it holds code. The bytes now reach
// the RAM through the bus, whose interceptor drops the page's code.
TEST(DynCacheDma, DeviceToMemoryIntoATranslatedPageArrivesAndDropsTheCode)
{
    constexpr uint32_t PAGE = 0x5000;
    MemoryMachine m;
    Ram* ram = m.Add(new Ram(0, RAM_SIZE));
    m.Add(new ScriptedMemc);
    DynCache* cache = m.Add(new DynCache(32));
    m.Add(new TestInterrupts);
    IomdDmaChannel* channel = m.Add(new IomdDmaChannel("SoundDma0", IrqLine::SOUND_DMA0));
    m.Start();
    auto* master = m.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
    auto* record = m.Find<DmaChannelRecord>("SoundDma0");
    ASSERT_NE(master, nullptr);
    ASSERT_NE(record, nullptr);

    // The device: byte k of each piece it fills is 0x30 + k.
    struct Device {
        DmaClient client;
        uint32_t pieces = 0;
    } device{};
    device.client = {{sizeof(DmaClient), "", &device},
                     [](DmaClient* r, uint8_t* host, uint32_t length, uint32_t) -> uint32_t {
                         static_cast<Device*>(r->head.owner)->pieces++;
                         for (uint32_t k = 0; k < length; ++k)
                             host[k] = static_cast<uint8_t>(0x30 + k);
                         return 0;
                     },
                     [](DmaClient*, uint8_t*, uint32_t, uint32_t) -> uint32_t { return 0; },
                     [](DmaClient*, uint32_t) {}, [](DmaClient*) {}};
    ASSERT_EQ(record->Claim(record, &device.client), 1u);

    // The page holds code for the word at 0x44, inside the transfer.
    CachePage* page = cache->GetCachePage(PAGE);
    ASSERT_NE(page, nullptr);
    uint8_t* code = page->ReserveCode(nullptr, 16);
    ASSERT_NE(code, nullptr);
    page->EntryTable()[0x44 / 4] = platform::LowAddress(code);
    ASSERT_EQ(master->WriteHook(master, PAGE >> 12), nullptr);

    // 0x43 bytes from PAGE + 0x41: an unaligned head, whole words and a tail.
    channel->WriteControl(0x80 | 0x40 | 0x20 | 16);
    channel->SetCurrentA(PAGE + 0x41);
    channel->WriteEndA(PAGE + 0x41 + 0x43 - 16);
    record->SetRequest(record, 1);
    EXPECT_EQ(device.pieces, 1u);
    const uint8_t* guest = ram->Memory() + PAGE;
    EXPECT_EQ(guest[0x40], 0u);
    for (uint32_t k = 0; k < 0x43; ++k)
        ASSERT_EQ(guest[0x41 + k], 0x30 + k) << "byte " << k;
    EXPECT_EQ(guest[0x41 + 0x43], 0u);
    // The code went, and the page is fast to write again.
    EXPECT_LE(page->EntryTable()[0x44 / 4], ENTRY_VISIT_LIMIT);
    EXPECT_EQ(cache->Stats().page_flushes.load(), 1u);
    EXPECT_EQ(master->WriteHook(master, PAGE >> 12), ram->Memory() + PAGE);
}

TEST(DynCacheClass, RegisteredFactoryBuildsA26BitCache)
{
    EXPECT_STREQ(DynCache::Class().ClassName(), "DynCache");
    Component* made = MakeComponent<DynCache>();
    auto* cache = dynamic_cast<DynCache*>(made);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->Width(), 26u);
    EXPECT_EQ(made->GetClass(), DynCache::Class().Record());
    delete made;
}

} // namespace
