// The code cache. A page of guest memory that the JIT processor executes from gets a
// CachePage; its translations go into codelets chained to it. Guest memory has no
// "code" bit, so the cache watches writes instead: the CachePage's interceptor lies on
// top of the page's bus chain and, while the page holds code, withholds the page's write
// pointer, so every store to the page (CPU, DMA, any alias) passes through it and a
// store to a translated word drops the page's code.
//
// Checks and limits:
//  - the codelet eviction loop stops when the asking page is the only one left, and
//    running out of executable memory evicts other pages and then fails the request,
//    instead of looping or going on without a codelet;
//  - a position outside the current codelet is refused after the overrun message
//    rather than written at;
//  - a flush that drops code also drops the cached write pointers of the page's
//    virtual aliases, so writes to it go fast again at once;
//  - a page whose interceptor cannot be mapped is not used for code;
//  - Connect fails without "PhysicalBus", which writes could not be intercepted
//    without.
#include "translator/DynCache.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "arm/ArmState.h"
#include "framework/Module.h"
#include "framework/WatchRegistry.h"
#include "platform/LowArena.h"

DynCache* CurrentDynCache = nullptr;
std::atomic<uint32_t> DynCache::CodeModifyCheck{0};

namespace {

void Add(std::atomic<uint32_t>& counter, int32_t delta)
{
    counter.store(counter.load(std::memory_order_relaxed) + static_cast<uint32_t>(delta), std::memory_order_relaxed);
}

Codelet* CodeletAt(uint32_t low_address)
{
    return static_cast<Codelet*>(platform::FromLowAddress(low_address));
}

} // namespace

// ---------------------------------------------------------------------------------
// CachePage

CachePage::CachePage(DynCache* owner_cache, uint32_t physical)
    : interceptor{},
      table(entries),
      entries{},
      first_codelet(nullptr),
      last_codelet(nullptr),
      codelet_count(0),
      emit_position(nullptr),
      owner(owner_cache),
      physical_page(physical),
      host_page(nullptr),
      next(nullptr),
      mapped(false)
{
    interceptor.head = {sizeof interceptor, "", this};
    interceptor.WriteWord = &InterceptWord;
    interceptor.WriteHalf = &InterceptHalf;
    interceptor.WriteByte = &InterceptByte;
    interceptor.WriteHook = &InterceptWriteHook;
}

CachePage::~CachePage()
{
    owner->FlushCachePage(this);
}

size_t CachePage::EntriesOffset()
{
    return offsetof(CachePage, entries);
}

uint8_t* CachePage::CodeEnd() const
{
    return first_codelet == nullptr ? nullptr : reinterpret_cast<uint8_t*>(first_codelet) + CODELET_BYTES;
}

uint8_t* CachePage::ReserveCode(uint8_t* position, uint32_t bytes)
{
    if (first_codelet == nullptr) {
        if (!owner->AllocCodelet(this))
            return nullptr;
        emit_position = first_codelet->code;
        // The write hook is withheld from now on: cached write pointers must go.
        ArmCache::InvalidatePhysicalPage(physical_page);
    }
    uint8_t* p = position != nullptr ? position : emit_position;
    const uintptr_t start = reinterpret_cast<uintptr_t>(first_codelet->code);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    if (at - start > CODELET_BYTES - 4) {
        ConsolePrintf("FATAL ERROR: compiler overran allocated block\n");
        return nullptr;
    }
    if ((at - start) + bytes > CODELET_BYTES - 4) {
        if (!owner->AllocCodelet(this))
            return nullptr;
        emit_position = first_codelet->code;
        return emit_position;
    }
    emit_position = p;
    return p;
}

uint8_t* CachePage::GetWriteHook(uint32_t page)
{
    if (first_codelet != nullptr)
        return nullptr;
    BusDevice* below = interceptor.next;
    return below != nullptr ? below->WriteHook(below, page) : nullptr;
}

void CachePage::Flush()
{
    owner->FlushCachePage(this);
}

void CachePage::WriteIntercept(uint32_t offset)
{
    if (table[(offset & 0xFFF) >> 2] > ENTRY_VISIT_LIMIT)
        owner->FlushCachePage(this);
}

void CachePage::InterceptWord(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value)
{
    if (BusDevice* below = record->next)
        below->WriteWord(below, page, offset, value);
    static_cast<CachePage*>(record->head.owner)->WriteIntercept(offset);
}

void CachePage::InterceptHalf(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value)
{
    if (BusDevice* below = record->next)
        below->WriteHalf(below, page, offset, value);
    static_cast<CachePage*>(record->head.owner)->WriteIntercept(offset);
}

void CachePage::InterceptByte(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value)
{
    if (BusDevice* below = record->next)
        below->WriteByte(below, page, offset, value);
    static_cast<CachePage*>(record->head.owner)->WriteIntercept(offset);
}

uint8_t* CachePage::InterceptWriteHook(BusDevice* record, uint32_t page)
{
    return static_cast<CachePage*>(record->head.owner)->GetWriteHook(page);
}

// ---------------------------------------------------------------------------------
// DynCache

ComponentClass& DynCache::Class()
{
    static ComponentClass c(&MakeComponent<DynCache>, "DynCache");
    return c;
}

ComponentClassRecord* DynCache::GetClass()
{
    return Class().Record();
}

DynCache::DynCache(uint32_t width)
    : ArmCache(width),
      m_debug_record{sizeof m_debug_record, "DynCacheDebug", this},
      m_physical_bus(nullptr),
      m_used_head(nullptr),
      m_used_tail(nullptr),
      m_free_head(nullptr),
      m_free_codelet_head(nullptr),
      m_free_codelet_tail(nullptr),
      m_page_map(nullptr),
      m_map_entries(0),
      m_watches_added(false)
{
    CodeModifyCheck.store(0, std::memory_order_relaxed);
}

DynCache::~DynCache()
{
    // Still connected: the bus may already be gone with its machine, so the
    // interceptors are not unmapped here (Disconnect does that).
    m_physical_bus = nullptr;
    ClearCache();
    FreeMap();
    if (CurrentDynCache == this)
        CurrentDynCache = nullptr;
}

int DynCache::Initialise()
{
    if (ArmCache::Initialise() == 0)
        return 0;
    FreeMap();
    m_map_entries = PageCount();
    m_page_map = static_cast<uint32_t*>(platform::LowAllocate(size_t{m_map_entries} * 4, platform::LowPool::ReadWrite));
    if (m_page_map == nullptr) {
        ConsolePrintf("DynCache: no room for the cache page map\n");
        m_map_entries = 0;
        return 0;
    }
    if (!m_watches_added && WatchRegistry::Instance() != nullptr) {
        WatchRegistry* w = WatchRegistry::Instance();
        w->AddUnsigned(this, "Alloced Cache Pages", &m_stats.alloced_cache_pages, 1);
        w->AddUnsigned(this, "Used Cache Pages", &m_stats.used_cache_pages, 1);
        w->AddUnsigned(this, "Free Cache Pages", &m_stats.free_cache_pages, 1);
        w->AddUnsigned(this, "Page Flushes", &m_stats.page_flushes, 1);
        w->AddUnsigned(this, "Codelet Pages", &m_stats.codelet_pages, 1);
        w->AddUnsigned(this, "Free Pages", &m_stats.free_pages, 1);
        w->AddUnsigned(this, "Alloced Codelet Pages", &m_stats.alloced_codelet_pages, 1);
        w->AddUnsigned(this, "Code Modify Check", &CodeModifyCheck, 1);
        m_watches_added = true;
    }
    PublishInterface(&m_debug_record);
    CurrentDynCache = this;
    return 1;
}

int DynCache::Connect()
{
    if (ArmCache::Connect() == 0)
        return 0;
    return FindPeers({Required(m_physical_bus, "PhysicalBus")});
}

int DynCache::Disconnect()
{
    ClearCache();
    m_physical_bus = nullptr;
    return ArmCache::Disconnect();
}

int DynCache::Finalise()
{
    FreeMap();
    m_watches_added = false;
    return ArmCache::Finalise();
}

int DynCache::Reset()
{
    ClearCache();
    return ArmCache::Reset();
}

void DynCache::FreeMap()
{
    platform::LowFree(m_page_map);
    m_page_map = nullptr;
    m_map_entries = 0;
}

CachePage* DynCache::PageAt(uint32_t physical_page) const
{
    if (physical_page >= m_map_entries)
        return nullptr;
    return static_cast<CachePage*>(platform::FromLowAddress(m_page_map[physical_page]));
}

CachePage* DynCache::GetCachePage(uint32_t pc)
{
    const int32_t translated = ArmCache::TranslateFetchPage(pc >> 12, pc & 0xFFC);
    if (translated == NO_TRANSLATION)
        return nullptr;
    return PhysicalCachePage(static_cast<uint32_t>(translated));
}

CachePage* DynCache::PhysicalCachePage(uint32_t physical)
{
    if (physical >= m_map_entries || Bus() == nullptr || m_physical_bus == nullptr)
        return nullptr;
    if (CachePage* page = PageAt(physical))
        return page;
    uint8_t* host = Bus()->ReadHook(Bus(), physical);
    if (host == nullptr)
        return nullptr;  // a device: never translated

    CachePage* page = nullptr;
    if (m_stats.alloced_cache_pages.load(std::memory_order_relaxed) < MAX_CACHE_PAGES)
        page = NewCachePage(physical);
    if (page == nullptr && m_free_head != nullptr) {
        page = m_free_head;
        m_free_head = page->next;
        Add(m_stats.free_cache_pages, -1);
    }
    if (page == nullptr && m_used_head != nullptr) {
        page = m_used_head;  // the oldest page gives its object up
        Unlink(page);
        FlushCachePage(page);
        Release(page);
    }
    if (page == nullptr)
        return nullptr;

    page->physical_page = physical;
    page->host_page = host;
    page->next = nullptr;
    if (Bus()->WriteHook(Bus(), physical) != nullptr) {
        // Writable memory: every write must pass the interceptor.
        if (m_physical_bus->MapDevice(m_physical_bus, &page->interceptor, physical, 1) == 0) {
            page->next = m_free_head;
            m_free_head = page;
            Add(m_stats.free_cache_pages, 1);
            return nullptr;
        }
        page->mapped = true;
    }
    AppendUsed(page);
    m_page_map[physical] = platform::LowAddress(page);
    ArmCache::InvalidatePhysicalPage(physical);
    return page;
}

uint32_t* DynCache::GetEntryTable(uint32_t pc)
{
    CachePage* page = GetCachePage(pc);
    return page != nullptr ? page->EntryTable() : nullptr;
}

CachePage* DynCache::NewCachePage(uint32_t physical_page)
{
    void* block = platform::LowAllocate(sizeof(CachePage), platform::LowPool::ReadWrite);
    if (block == nullptr)
        return nullptr;
    Add(m_stats.alloced_cache_pages, 1);
    return new (block) CachePage(this, physical_page);
}

void DynCache::DestroyCachePage(CachePage* page)
{
    page->~CachePage();
    platform::LowFree(page);
}

void DynCache::Unlink(CachePage* page)
{
    CachePage** link = &m_used_head;
    CachePage* previous = nullptr;
    while (*link != nullptr && *link != page) {
        previous = *link;
        link = &(*link)->next;
    }
    if (*link != page)
        return;
    *link = page->next;
    if (m_used_tail == page)
        m_used_tail = previous;
    page->next = nullptr;
    Add(m_stats.used_cache_pages, -1);
}

void DynCache::AppendUsed(CachePage* page)
{
    page->next = nullptr;
    if (m_used_tail != nullptr)
        m_used_tail->next = page;
    else
        m_used_head = page;
    m_used_tail = page;
    Add(m_stats.used_cache_pages, 1);
}

void DynCache::Release(CachePage* page)
{
    if (page->physical_page < m_map_entries && m_page_map[page->physical_page] == platform::LowAddress(page))
        m_page_map[page->physical_page] = 0;
    if (page->mapped && m_physical_bus != nullptr)
        m_physical_bus->UnmapDevice(m_physical_bus, &page->interceptor, page->physical_page, 1);
    page->mapped = false;
    ArmCache::InvalidatePhysicalPage(page->physical_page);
}

void DynCache::FreeCodelets(CachePage* page)
{
    if (page->first_codelet == nullptr)
        return;
    if (m_free_codelet_tail != nullptr)
        m_free_codelet_tail->next = platform::LowAddress(page->first_codelet);
    else
        m_free_codelet_head = page->first_codelet;
    m_free_codelet_tail = page->last_codelet;
    m_free_codelet_tail->next = 0;
    Add(m_stats.free_pages, static_cast<int32_t>(page->codelet_count));
    Add(m_stats.codelet_pages, -static_cast<int32_t>(page->codelet_count));
    page->first_codelet = nullptr;
    page->last_codelet = nullptr;
    page->codelet_count = 0;
}

void DynCache::FlushCachePage(CachePage* page)
{
    std::fill(page->entries, page->entries + CachePage::ENTRIES, 0u);
    if (page->first_codelet == nullptr)
        return;
    FreeCodelets(page);
    Add(m_stats.page_flushes, 1);
    // Translated code may be running from this page (its codelets stay intact until a
    // later AllocCodelet): the stale-code test after its stores sends it to the run loop.
    if (CurrentArmState != nullptr)
        CurrentArmState->stale_code_flag = 1;
    // The page passes its write pointer through again: let the aliases ask for it.
    if (page->mapped)
        ArmCache::InvalidatePhysicalPage(page->physical_page);
}

void DynCache::FlushAllCachePages()
{
    for (CachePage* page = m_used_head; page != nullptr; page = page->next)
        FlushCachePage(page);
}

Codelet* DynCache::TakeCodelet()
{
    Codelet* codelet = m_free_codelet_head;
    if (codelet == nullptr)
        return nullptr;
    m_free_codelet_head = CodeletAt(codelet->next);
    if (m_free_codelet_head == nullptr)
        m_free_codelet_tail = nullptr;
    Add(m_stats.free_pages, -1);
    return codelet;
}

bool DynCache::AllocCodelet(CachePage* page)
{
    // The oldest page that is not the asking one, taken off its physical page with its
    // code freed; false when the asking page is the only one.
    auto evict_oldest_other = [&]() {
        CachePage* victim = m_used_head;
        if (victim == page)
            victim = page->next;
        if (victim == nullptr)
            return false;
        Unlink(victim);
        FlushCachePage(victim);
        Release(victim);
        victim->next = m_free_head;
        m_free_head = victim;
        Add(m_stats.free_cache_pages, 1);
        return true;
    };

    while (m_stats.codelet_pages.load(std::memory_order_relaxed) > MAX_CODELETS) {
        if (!evict_oldest_other())
            break;
    }
    Codelet* codelet = TakeCodelet();
    if (codelet == nullptr) {
        codelet = static_cast<Codelet*>(platform::LowAllocate(CODELET_BYTES, platform::LowPool::ReadWriteExecute));
        if (codelet != nullptr)
            Add(m_stats.alloced_codelet_pages, 1);
    }
    // The executable pool is exhausted: other pages' code makes room.
    while (codelet == nullptr && evict_oldest_other())
        codelet = TakeCodelet();
    if (codelet == nullptr)
        return false;

    Add(m_stats.codelet_pages, 1);
    codelet->next = platform::LowAddress(page->first_codelet);
    page->first_codelet = codelet;
    if (page->last_codelet == nullptr)
        page->last_codelet = codelet;
    ++page->codelet_count;
    return true;
}

void DynCache::ClearCache()
{
    if (m_page_map != nullptr)
        std::fill(m_page_map, m_page_map + m_map_entries, 0u);
    while (CachePage* page = m_used_head) {
        m_used_head = page->next;
        FlushCachePage(page);
        if (page->mapped && m_physical_bus != nullptr)
            m_physical_bus->UnmapDevice(m_physical_bus, &page->interceptor, page->physical_page, 1);
        page->mapped = false;
        DestroyCachePage(page);
    }
    m_used_tail = nullptr;
    while (CachePage* page = m_free_head) {
        m_free_head = page->next;
        DestroyCachePage(page);
    }
    while (Codelet* codelet = m_free_codelet_head) {
        m_free_codelet_head = CodeletAt(codelet->next);
        platform::LowFree(codelet);
    }
    m_free_codelet_tail = nullptr;
    for (std::atomic<uint32_t>* counter :
         {&m_stats.alloced_cache_pages, &m_stats.used_cache_pages, &m_stats.free_cache_pages, &m_stats.page_flushes,
          &m_stats.codelet_pages, &m_stats.free_pages, &m_stats.alloced_codelet_pages})
        counter->store(0, std::memory_order_relaxed);
}
