// The software TLB. A first access to a virtual page asks the MMU for the physical page
// and the page's bus device for a host address; from then on the page is reached with
// one table load. Every translation is remembered on the physical page's alias chain
// (4096 nodes reused first in, first out), so that a device that changes what lies over
// a physical page makes every virtual alias of it ask again.
//
// Checks and limits: each cache owns its tables and clears only the
// process-wide pointers that are its own; the alias heads are sized by the bus's
// physical pages (a physical page beyond them is refused, as are virtual pages beyond
// the tables); a host address outside the low arena is kept as a device page.
#include "arm/ArmCache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "arm/Memc.h"
#include "framework/Module.h"
#include "framework/WatchRegistry.h"
#include "platform/X86Encoder.h"

namespace {

// Serves memory accesses from flat tables indexed by virtual page, with separate page tables and
// translation caches for privileged and user reads and writes. A miss enters SlowAccess, which
// gets the physical page from Translate, has it linked on an alias chain and stores the bus's
// answer in the page table. Bus notifications follow those chains back to the virtual pages. The
// published tables, alias heads and node pool are process-wide, so caches share them. Initialise
// must precede Connect, whose ResetTables gives the new tables their first contents.
MemoryPathGlobals* AllocateGlobals()
{
    void* block = platform::LowAllocate(sizeof(MemoryPathGlobals), platform::LowPool::ReadWrite);
    if (block == nullptr) {
        std::fprintf(stderr, "Corvane: no room in the low arena for the memory path\n");
        std::abort();
    }
    return static_cast<MemoryPathGlobals*>(block);
}

} // namespace

// The block keeps its address for the life of the process. Emitted code depends on that, because
// EmitCopies puts the absolute addresses of its fields into instructions.
MemoryPathGlobals* const g_memory_path = AllocateGlobals();

// A node in use sits on two lists at once: chain_next joins the virtual pages of one physical
// page, and pool_next joins the nodes in order of age. A free node is reached through pool_next
// alone.
struct AliasNode {
    int32_t physical_page;
    int32_t virtual_page;  // -1: emptied
    AliasNode* chain_next;
    AliasNode* pool_next;
};

namespace {

AliasNode s_nodes[ArmCache::ALIAS_NODES];
// The free list and the use queue divide the nodes of s_nodes between them. s_use_head is the
// oldest node in use and s_use_tail the newest.
AliasNode* s_free_head = nullptr;
AliasNode* s_use_head = nullptr;
AliasNode* s_use_tail = nullptr;
// Borrowed from the ArmCache that connected last, which owns the array and clears this pointer
// before deleting it.
AliasNode** s_alias_heads = nullptr;
uint32_t s_alias_pages = 0;
// Length of the published tables. It is 0 while there are none, so every test of a page number
// against it refuses the page.
uint32_t s_table_entries = 0;

// The globals hold 32-bit low-arena addresses, so the host pointer is worked out again on each use
// and follows whichever tables are published now.
uint32_t* Pages(uint32_t MemoryPathGlobals::*field)
{
    return PageTableAt(g_memory_path->*field);
}
int32_t* Translations(uint32_t MemoryPathGlobals::*field)
{
    return TranslationCacheAt(g_memory_path->*field);
}

// Invalidation and reset walk these two lists, so they reach the privileged and the user set
// whichever one is selected.
constexpr uint32_t MemoryPathGlobals::*PAGE_TABLES[] = {
    &MemoryPathGlobals::PrivilegedReadPageTable,
    &MemoryPathGlobals::PrivilegedWritePageTable,
    &MemoryPathGlobals::UserReadPageTable,
    &MemoryPathGlobals::UserWritePageTable,
};
constexpr uint32_t MemoryPathGlobals::*TRANSLATION_CACHES[] = {
    &MemoryPathGlobals::PrivilegedReadTranslationCache,
    &MemoryPathGlobals::PrivilegedWriteTranslationCache,
    &MemoryPathGlobals::UserReadTranslationCache,
    &MemoryPathGlobals::UserWriteTranslationCache,
};

// Every page table's entry of the virtual page back to unresolved.
void UnresolvePage(uint32_t v)
{
    for (auto field : PAGE_TABLES)
        Pages(field)[v] = PAGE_UNRESOLVED;
}

// The load and the store are separate steps, so only one thread may change the count; the atomic
// is there for readers on other threads.
int32_t AddCount(int32_t delta)
{
    int32_t value = ArmCache::AliasCount.load(std::memory_order_relaxed) + delta;
    ArmCache::AliasCount.store(value, std::memory_order_relaxed);
    return value;
}

} // namespace

std::atomic<int32_t> ArmCache::AliasCount{0};
MemcRecord* ArmCache::MemcInterface = nullptr;

// The entry has room for a 32-bit address only, so the whole 4096-byte page must lie in the low
// arena. Any other answer, null included, becomes PAGE_DEVICE, and later slow accesses to the page
// then take the raw bus path.
uint32_t HostPageEntry(const uint8_t* host)
{
    if (host == nullptr || !platform::InLowArena(host, 4096))
        return PAGE_DEVICE;
    return platform::LowAddress(host);
}

ComponentClass& ArmCache::Class()
{
    static ComponentClass c(&MakeComponent<ArmCache>, "ArmCache");
    return c;
}

ComponentClassRecord* ArmCache::GetClass()
{
    return Class().Record();
}

// The width is clamped first and the other sizes follow from it. A width of 26 gives mask
// 0x03FFFFFF and 1 << 14 = 16384 pages. Width 32 needs its own mask case, because shifting a
// 32-bit value by 32 is undefined.
ArmCache::ArmCache(uint32_t width)
    : m_width(std::clamp<uint32_t>(width, 13, 32)),
      m_address_mask(m_width == 32 ? 0xFFFFFFFFu : (1u << m_width) - 1),
      m_page_count(1u << (m_width - 12)),
      m_bus(nullptr),
      m_memc(nullptr),
      m_listener{},
      m_cache_record{},
      m_vm_access{},
      m_vm_access2{},
      m_tables{},
      m_table_entries(0),
      m_alias_heads(nullptr),
      m_alias_pages(0),
      m_watch_added(false)
{
    m_listener.head = {sizeof m_listener, "", this};
    m_listener.NotifyA = &OnBusNotifyA;
    m_listener.NotifyB = &OnBusNotifyB;

    m_cache_record.head = {sizeof m_cache_record, "ArmCache", this};
    m_cache_record.FlushAll = [](ArmCacheRecord*) { FlushAllTables(); };
    m_cache_record.InvalidatePage = [](ArmCacheRecord*, uint32_t v) { InvalidateVirtualPage(v); };
    m_cache_record.SelectTables = [](ArmCacheRecord*, uint32_t flag) { SelectTables(flag); };
    // Only this callback needs its owner, for the address mask and the bus; the others work on
    // process-wide tables.
    m_cache_record.PeekWord = [](ArmCacheRecord* r, uint32_t address) {
        return static_cast<ArmCache*>(r->head.owner)->ReadVirtualWord(address);
    };
    BuildVMAccessRecords(this, &m_vm_access, &m_vm_access2);
}

ArmCache::~ArmCache()
{
    // Deleted while still connected (a machine torn down without Disconnect): the MMU
    // record goes with the machine.
    ForgetMemc();
    FreeTables();
    FreeAliasHeads();
}

uint32_t ArmCache::TableEntries()
{
    return s_table_entries;
}

// If an allocation fails part way, the tables already made are freed and 0 is returned before
// anything is published.
int ArmCache::Initialise()
{
    FreeTables();
    // One entry more than there are pages: a 26-bit cache has 16384 pages, so each table gets
    // 16385 entries, or 65540 bytes.
    const uint32_t entries = m_page_count + 1;
    for (void*& table : m_tables) {
        table = platform::LowAllocate(size_t{entries} * 4, platform::LowPool::ReadWrite);
        if (table == nullptr) {
            ConsolePrintf("ArmCache: no room for the page tables\n");
            FreeTables();
            return 0;
        }
    }
    m_table_entries = entries;

    PublishInterface(&m_cache_record);
    PublishInterface(&m_vm_access);
    PublishInterface(&m_vm_access2);

    MemoryPathGlobals& g = *g_memory_path;
    g.PrivilegedReadPageTable = platform::LowAddress(m_tables[PRIVILEGED_READ_PAGES]);
    g.PrivilegedWritePageTable = platform::LowAddress(m_tables[PRIVILEGED_WRITE_PAGES]);
    g.PrivilegedReadTranslationCache = platform::LowAddress(m_tables[PRIVILEGED_READ_CACHE]);
    g.PrivilegedWriteTranslationCache = platform::LowAddress(m_tables[PRIVILEGED_WRITE_CACHE]);
    g.UserReadPageTable = platform::LowAddress(m_tables[USER_READ_PAGES]);
    g.UserWritePageTable = platform::LowAddress(m_tables[USER_WRITE_PAGES]);
    g.UserReadTranslationCache = platform::LowAddress(m_tables[USER_READ_CACHE]);
    g.UserWriteTranslationCache = platform::LowAddress(m_tables[USER_WRITE_CACHE]);
    g.UserReadTableSelector = g.UserReadPageTable;
    s_table_entries = entries;
    // Copies the privileged fields into the active ones, so it has to follow the assignments
    // above.
    SelectPrivilegedTables();
    return 1;
}

int ArmCache::Connect()
{
    const int found = FindPeers({Required(m_bus, "PhysicalBusMaster"), Required(m_memc, "Memc")});
    MemcInterface = m_memc;
    if (found == 0)
        return 0;

    // One alias head per physical page of the bus.
    const uint32_t width = m_bus->GetWidth(m_bus);
    // A 26-bit bus has 1 << 14 = 16384 physical pages. Widths of 32 and more are held at 1 << 20,
    // and widths up to 12 still get one page.
    const uint32_t pages = width >= 32 ? (1u << 20) : width > 12 ? (1u << (width - 12)) : 1u;
    if (m_alias_pages != pages) {
        FreeAliasHeads();
        // The heads are uninitialised here. ResetTables below nulls them, once s_alias_heads and
        // s_alias_pages describe this array.
        m_alias_heads = new AliasNode*[pages];
        m_alias_pages = pages;
    }
    s_alias_heads = m_alias_heads;
    s_alias_pages = m_alias_pages;

    m_bus->SetListener(m_bus, &m_listener);
    // The flag keeps a reconnect from adding the counter again; Finalise clears it.
    if (!m_watch_added && WatchRegistry::Instance() != nullptr) {
        WatchRegistry::Instance()->AddInt(this, "PTE", &AliasCount, 0);
        m_watch_added = true;
    }
    ResetTables();
    return 1;
}

int ArmCache::Disconnect()
{
    // Once m_bus is null, PageUsable fails and the slow paths of this cache answer 0. The tables
    // stay allocated until Finalise.
    if (m_bus != nullptr)
        m_bus->ClearListener(m_bus, &m_listener);
    m_bus = nullptr;
    ForgetMemc();
    return 1;
}

void ArmCache::ForgetMemc()
{
    if (m_memc != nullptr && MemcInterface == m_memc)
        MemcInterface = nullptr;
    m_memc = nullptr;
}

int ArmCache::Finalise()
{
    FreeTables();
    FreeAliasHeads();
    m_watch_added = false;
    return 1;
}

int ArmCache::Reset()
{
    ResetTables();
    // Undoes any redirection left by SelectTables, so that the next switch to user tables reads
    // the user page table again.
    g_memory_path->UserReadTableSelector = g_memory_path->UserReadPageTable;
    SelectPrivilegedTables();
    return 1;
}

// The active fields and the selector are copies of the set fields, so each global is compared with
// each table being freed. A cache whose tables are no longer published matches nothing and leaves
// the globals and s_table_entries as they are.
void ArmCache::FreeTables()
{
    MemoryPathGlobals& g = *g_memory_path;
    bool current = false;
    for (void*& table : m_tables) {
        if (table == nullptr)
            continue;
        const uint32_t low = platform::LowAddress(table);
        for (uint32_t* field : {&g.ReadPageTable, &g.WritePageTable, &g.ReadTranslationCache,
                                &g.WriteTranslationCache, &g.PrivilegedReadPageTable, &g.PrivilegedWritePageTable,
                                &g.PrivilegedReadTranslationCache, &g.PrivilegedWriteTranslationCache,
                                &g.UserReadPageTable, &g.UserWritePageTable, &g.UserReadTranslationCache,
                                &g.UserWriteTranslationCache, &g.UserReadTableSelector}) {
            if (*field == low) {
                *field = 0;
                current = true;
            }
        }
        platform::LowFree(table);
        table = nullptr;
    }
    if (current)
        s_table_entries = 0;
    m_table_entries = 0;
}

void ArmCache::FreeAliasHeads()
{
    if (m_alias_heads == nullptr)
        return;
    if (s_alias_heads == m_alias_heads) {
        // The nodes point into these chains: put every node back on the free list.
        s_alias_heads = nullptr;
        s_alias_pages = 0;
        // If FreeTables has already withdrawn the published tables, s_table_entries is 0 and this
        // call rebuilds only the node pool.
        ResetTables();
    }
    delete[] m_alias_heads;
    m_alias_heads = nullptr;
    m_alias_pages = 0;
}

// ---------------------------------------------------------------------------------
// Slow paths

int32_t ArmCache::Translate(int32_t* cache, uint32_t v, uint32_t offset, uint32_t write)
{
    // A cached translation is used without asking the MMU again. The MMU is told the privilege and
    // direction of the access, so each combination has its own cache.
    int32_t p = cache[v];
    if (p != NO_TRANSLATION)
        return p;
    if (MemcInterface == nullptr)
        return NO_TRANSLATION;
    p = MemcInterface->Translate(MemcInterface, v, offset, g_memory_path->PrivilegedTables, write);
    // A refusal is not stored, so the next access asks the MMU again. A physical page without an
    // alias head is refused too, because no notification could find its virtual pages later.
    if (p == NO_TRANSLATION || static_cast<uint32_t>(p) >= s_alias_pages)
        return NO_TRANSLATION;
    cache[v] = p;
    LinkAlias(v, static_cast<uint32_t>(p));
    return p;
}

bool ArmCache::PageUsable(uint32_t v) const
{
    return m_bus != nullptr && v < s_table_entries;
}

// Every slow path: a page beyond the tables or refused by the MMU answers 0. An
// unresolved page entry takes the device's hooked access, whose answer (the host page it
// lends, if any) fills the entry; a resolved one (a device page) the raw access.
template <bool WRITE, typename Hooked, typename Raw>
uint32_t ArmCache::SlowAccess(uint32_t v, uint32_t offset, Hooked hooked, Raw raw)
{
    if (!PageUsable(v))
        return 0;
    const int32_t p = Translate(WRITE ? WriteTranslationCache() : ReadTranslationCache(), v, offset, WRITE ? 1 : 0);
    if (p == NO_TRANSLATION)
        return 0;
    // A reference, so the answer lands in the table that was missed. Resolving a page for reading
    // leaves its write entry unresolved, and the other way round.
    uint32_t& entry = (WRITE ? WritePageTable() : ReadPageTable())[v];
    if (entry == PAGE_UNRESOLVED)
        entry = HostPageEntry(hooked(static_cast<uint32_t>(p)));
    else
        raw(static_cast<uint32_t>(p));
    return 1;
}

// ReadWord stores the word through out and returns the host page for the table, while RawReadWord
// returns the word itself. When the page is refused, neither runs and out is not written.
uint32_t ArmCache::ReadWordSlow(uint32_t v, uint32_t offset, uint32_t* out)
{
    return SlowAccess<false>(
        v, offset, [&](uint32_t p) { return m_bus->ReadWord(m_bus, p, offset, out); },
        [&](uint32_t p) { *out = m_bus->RawReadWord(m_bus, p, offset); });
}

// Fetches have no tables of their own and share the read tables of the selected privilege.
uint32_t ArmCache::FetchWordSlow(uint32_t v, uint32_t offset, uint32_t* out)
{
    return ReadWordSlow(v, offset, out);
}

uint32_t ArmCache::ReadHalfSlow(uint32_t v, uint32_t offset, uint16_t* out)
{
    return SlowAccess<false>(
        v, offset, [&](uint32_t p) { return m_bus->ReadHalf(m_bus, p, offset, out); },
        [&](uint32_t p) { *out = m_bus->RawReadHalf(m_bus, p, offset); });
}

uint32_t ArmCache::ReadByteSlow(uint32_t v, uint32_t offset, uint8_t* out)
{
    return SlowAccess<false>(
        v, offset, [&](uint32_t p) { return m_bus->ReadByte(m_bus, p, offset, out); },
        [&](uint32_t p) { *out = m_bus->RawReadByte(m_bus, p, offset); });
}

// Uses the write tables, so the first write to a page goes to the bus even when reads of that page
// are already resolved.
uint32_t ArmCache::WriteWordSlow(uint32_t v, uint32_t offset, uint32_t value)
{
    return SlowAccess<true>(
        v, offset, [&](uint32_t p) { return m_bus->WriteWord(m_bus, p, offset, value); },
        [&](uint32_t p) { m_bus->RawWriteWord(m_bus, p, offset, value); });
}

uint32_t ArmCache::WriteHalfSlow(uint32_t v, uint32_t offset, uint16_t value)
{
    return SlowAccess<true>(
        v, offset, [&](uint32_t p) { return m_bus->WriteHalf(m_bus, p, offset, value); },
        [&](uint32_t p) { m_bus->RawWriteHalf(m_bus, p, offset, value); });
}

uint32_t ArmCache::WriteByteSlow(uint32_t v, uint32_t offset, uint8_t value)
{
    return SlowAccess<true>(
        v, offset, [&](uint32_t p) { return m_bus->WriteByte(m_bus, p, offset, value); },
        [&](uint32_t p) { m_bus->RawWriteByte(m_bus, p, offset, value); });
}

// ---------------------------------------------------------------------------------
// Translation and aliases

int32_t ArmCache::TranslateFetchPage(uint32_t v, uint32_t offset)
{
    // Translate indexes the cache without a bounds check, so the page number must be tested here.
    if (v >= s_table_entries)
        return NO_TRANSLATION;
    return Translate(ReadTranslationCache(), v, offset, 0);
}

// Records v under p so that InvalidatePhysicalPage can find it. It settles for a node that already
// names v or an emptied one on the chain, then tries the free list, and last takes the oldest node
// in use.
void ArmCache::LinkAlias(uint32_t v, uint32_t p)
{
    if (p >= s_alias_pages || s_alias_heads == nullptr)
        return;
    for (AliasNode* n = s_alias_heads[p]; n != nullptr; n = n->chain_next) {
        if (n->virtual_page == static_cast<int32_t>(v))
            return;
        if (n->virtual_page == -1) {
            // The node keeps its place in the chain and in the use queue, so neither the lists nor
            // AliasCount change.
            n->virtual_page = static_cast<int32_t>(v);
            return;
        }
    }

    AliasNode* node = s_free_head;
    if (node != nullptr) {
        s_free_head = node->pool_next;
        AddCount(1);
    } else {
        // Reuse the oldest node: unlink it from its chain, drop its page.
        node = s_use_head;
        // With the free list empty, every node is in the use queue, so the head is not null.
        // AliasCount stays as it is, since one page replaces another.
        s_use_head = node->pool_next;
        if (s_use_head == nullptr)
            s_use_tail = nullptr;
        // The chain is singly linked, so it is walked from its head. Holding the address of the
        // link lets the first node and a later one be removed in the same way.
        AliasNode** link = &s_alias_heads[node->physical_page];
        while (*link != nullptr && *link != node)
            link = &(*link)->chain_next;
        if (*link == node)
            *link = node->chain_next;
        // Without a node, no notification could reach the old page, so its entries must go as
        // well. Its next access translates and links it afresh.
        if (node->virtual_page != -1)
            InvalidateVirtualPage(static_cast<uint32_t>(node->virtual_page));
    }

    node->pool_next = nullptr;
    // Appending at the tail keeps the queue ordered by age, which the reuse above relies on.
    if (s_use_tail != nullptr)
        s_use_tail->pool_next = node;
    else
        s_use_head = node;
    s_use_tail = node;
    node->physical_page = static_cast<int32_t>(p);
    node->virtual_page = static_cast<int32_t>(v);
    node->chain_next = s_alias_heads[p];
    s_alias_heads[p] = node;
}

void ArmCache::InvalidateVirtualPage(uint32_t v)
{
    if (v >= s_table_entries)
        return;
    // The physical page is picked up while the translations are being wiped, because it is needed
    // afterwards to find the alias chain.
    int32_t q = NO_TRANSLATION;
    for (auto field : TRANSLATION_CACHES) {
        int32_t& entry = Translations(field)[v];
        if (entry != NO_TRANSLATION) {
            q = entry;
            entry = NO_TRANSLATION;
        }
    }
    if (q != NO_TRANSLATION && static_cast<uint32_t>(q) < s_alias_pages && s_alias_heads != nullptr) {
        for (AliasNode* n = s_alias_heads[q]; n != nullptr; n = n->chain_next) {
            if (n->virtual_page == static_cast<int32_t>(v)) {
                // The node is emptied but not unlinked: it stays on its chain and in the use
                // queue, where LinkAlias can fill it again.
                n->virtual_page = -1;
                break;
            }
        }
    }
    UnresolvePage(v);
}

void ArmCache::InvalidatePhysicalPage(uint32_t p)
{
    if (p >= s_alias_pages || s_alias_heads == nullptr)
        return;
    // Translations and nodes are kept, because the device behind the physical page has changed and
    // not the MMU's mapping. The next access skips the MMU and asks the bus for a host page again.
    for (AliasNode* n = s_alias_heads[p]; n != nullptr; n = n->chain_next) {
        if (n->virtual_page != -1 && static_cast<uint32_t>(n->virtual_page) < s_table_entries)
            UnresolvePage(static_cast<uint32_t>(n->virtual_page));
    }
}

void ArmCache::FlushAllTables()
{
    // Walks only the nodes in use, so the cost follows the number of linked pages and not the size
    // of the tables.
    for (AliasNode* n = s_use_head; n != nullptr; n = n->pool_next) {
        if (n->virtual_page != -1 && static_cast<uint32_t>(n->virtual_page) < s_table_entries) {
            const uint32_t v = static_cast<uint32_t>(n->virtual_page);
            UnresolvePage(v);
            for (auto field : TRANSLATION_CACHES)
                Translations(field)[v] = NO_TRANSLATION;
        }
        if (s_alias_heads != nullptr && static_cast<uint32_t>(n->physical_page) < s_alias_pages)
            s_alias_heads[n->physical_page] = nullptr;
    }
    // Puts the whole queue in front of the free list in one step. The nodes keep their old page
    // numbers and links, which LinkAlias overwrites when it takes them.
    if (s_use_tail != nullptr) {
        s_use_tail->pool_next = s_free_head;
        s_free_head = s_use_head;
    }
    s_use_head = s_use_tail = nullptr;
    AliasCount.store(0, std::memory_order_relaxed);
}

// Unlike FlushAllTables, this does not rely on the nodes to find the entries in use. It fills the
// tables completely, so it also suits newly allocated ones, and then rebuilds the pool with every
// node free.
void ArmCache::ResetTables()
{
    if (s_table_entries != 0) {
        for (auto field : PAGE_TABLES) {
            uint32_t* table = Pages(field);
            std::fill(table, table + s_table_entries, PAGE_UNRESOLVED);
        }
        for (auto field : TRANSLATION_CACHES) {
            int32_t* cache = Translations(field);
            std::fill(cache, cache + s_table_entries, NO_TRANSLATION);
        }
    }
    if (s_alias_heads != nullptr)
        std::fill(s_alias_heads, s_alias_heads + s_alias_pages, nullptr);
    for (uint32_t i = 0; i < ALIAS_NODES; ++i)
        s_nodes[i] = {-1, -1, nullptr, i + 1 < ALIAS_NODES ? &s_nodes[i + 1] : nullptr};
    s_free_head = &s_nodes[0];
    s_use_head = s_use_tail = nullptr;
    AliasCount.store(0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------
// Table selection

void ArmCache::SelectUserTables()
{
    MemoryPathGlobals& g = *g_memory_path;
    g.ReadTranslationCache = g.UserReadTranslationCache;
    g.WriteTranslationCache = g.UserWriteTranslationCache;
    // Reads go through the selector, so a redirection that SelectTables made while the privileged
    // set was active takes effect at this switch.
    g.ReadPageTable = g.UserReadTableSelector;
    g.WritePageTable = g.UserWritePageTable;
    g.PrivilegedTables = 0;
}

void ArmCache::SelectPrivilegedTables()
{
    MemoryPathGlobals& g = *g_memory_path;
    g.ReadTranslationCache = g.PrivilegedReadTranslationCache;
    g.WriteTranslationCache = g.PrivilegedWriteTranslationCache;
    g.ReadPageTable = g.PrivilegedReadPageTable;
    g.WritePageTable = g.PrivilegedWritePageTable;
    g.PrivilegedTables = 1;
}

// A nonzero flag makes user reads use the privileged read page table; the translation caches and
// the write table are not touched. If the privileged set is active, only the selector changes now.
void ArmCache::SelectTables(uint32_t flag)
{
    MemoryPathGlobals& g = *g_memory_path;
    const uint32_t table = flag != 0 ? g.PrivilegedReadPageTable : g.UserReadPageTable;
    // Only the user set reads through the selector. Comparing ReadPageTable with the
    // selector would take a redirected selector (the privileged read table) for the
    // user set and hand privileged reads the user table on the restore.
    if (g.PrivilegedTables == 0)
        g.ReadPageTable = table;
    g.UserReadTableSelector = table;
}

namespace {

// mov eax,[from]; mov [to],eax for each pair: read cache, write cache, read pages,
// write pages.
void EmitCopies(const uint32_t* read_cache, const uint32_t* write_cache, const uint32_t* read_pages,
                const uint32_t* write_pages)
{
    MemoryPathGlobals& g = *g_memory_path;
    const std::pair<const uint32_t*, const uint32_t*> pairs[] = {{read_cache, &g.ReadTranslationCache},
                                                                 {write_cache, &g.WriteTranslationCache},
                                                                 {read_pages, &g.ReadPageTable},
                                                                 {write_pages, &g.WritePageTable}};
    // The values are loaded when the emitted code runs, so it follows later changes to the fields.
    // EAX is overwritten, so the surrounding emitted code must not keep a live value there.
    for (const auto& [from, to] : pairs) {
        x86::Mov(x86::EAX, x86::Abs(from));
        x86::Mov(x86::Abs(to), x86::EAX);
    }
}

} // namespace

// Must stay in step with SelectUserTables, which makes the same switch from C++, including the use
// of the selector for reads.
void ArmCache::EmitSelectUserTables()
{
    MemoryPathGlobals& g = *g_memory_path;
    EmitCopies(&g.UserReadTranslationCache, &g.UserWriteTranslationCache, &g.UserReadTableSelector,
               &g.UserWritePageTable);
    // XOR changes the x86 flags, whereas the privileged version uses only MOV and leaves them
    // alone.
    x86::Alu(x86::XOR, x86::EAX, x86::EAX);
    x86::Mov(x86::Abs(&g.PrivilegedTables), x86::EAX);
}

void ArmCache::EmitSelectPrivilegedTables()
{
    MemoryPathGlobals& g = *g_memory_path;
    EmitCopies(&g.PrivilegedReadTranslationCache, &g.PrivilegedWriteTranslationCache, &g.PrivilegedReadPageTable,
               &g.PrivilegedWritePageTable);
    x86::Mov(x86::EAX, uint32_t{1});
    x86::Mov(x86::Abs(&g.PrivilegedTables), x86::EAX);
}

// ---------------------------------------------------------------------------------
// Debugger read and bus notifications

uint32_t ArmCache::ReadVirtualWord(uint32_t address)
{
    // The mask wraps the address to the cache's width. With 26 bits, 0x04008006 becomes
    // 0x00008006, which is page 8 with the word-aligned offset 4.
    const uint32_t a = address & m_address_mask;
    const uint32_t v = a >> 12;
    const uint32_t offset = a & 0xFFC;
    if (v >= s_table_entries)
        return PEEK_UNTRANSLATED;
    const uint32_t entry = ReadPageTable()[v];
    // Only entries above the limit are host addresses; other pages continue to the bus below.
    if (entry > PAGE_HOST_LIMIT)
        return *HostWord(entry, a);
    int32_t p = ReadTranslationCache()[v];
    // The result of Probe is not stored in the translation cache, so a debugger read leaves no
    // translation behind.
    if (p == NO_TRANSLATION && MemcInterface != nullptr)
        p = MemcInterface->Probe(MemcInterface, v, offset, g_memory_path->PrivilegedTables, 1);
    if (p == NO_TRANSLATION || static_cast<uint32_t>(p) >= s_alias_pages || m_bus == nullptr)
        return PEEK_UNTRANSLATED;
    if (m_bus->ReadHook(m_bus, p) == nullptr)
        return PEEK_NO_MEMORY;
    uint32_t word = 0;
    // The host page that ReadWord returns is dropped, so the page entry also stays as it was.
    m_bus->ReadWord(m_bus, p, offset, &word);
    return word;
}

// The page number is a physical one. The record is not needed, since the alias chains are
// process-wide, and both kinds of notification have the same effect.
void ArmCache::OnBusNotifyA(BusListenerRecord*, uint32_t page)
{
    InvalidatePhysicalPage(page);
}

void ArmCache::OnBusNotifyB(BusListenerRecord*, uint32_t page)
{
    InvalidatePhysicalPage(page);
}
