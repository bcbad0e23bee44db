// DynCache: the software TLB of the JIT processors with the store of translated code.
//
// Every physical 4 KB page that code has been translated from (or is being counted for
// translation) has a CachePage: a 1024-entry table, one entry per word of the page
// (0..1024 a visit count, above 1024 the host address of the word's translation), and
// a chain of 4 KB codelets of executable memory that hold the page's code. A CachePage
// maps a bus device of its own over its physical page, so that a guest write to a
// translated word, by any virtual alias or any bus master, drops the page's code.
//
// CachePageMap and the CachePage objects live in the low arena: generated code reads
// the map (one u32 per physical page: the CachePage's low address, 0 = none) and the
// entry tables with absolute operands. Codelets come from the arena's executable pool.
//
// Code memory is never given back while translated code may run: a flushed page's
// codelets go to a free list and are reused only by a later AllocCodelet, which runs
// outside translated code; ClearCache (Reset, Disconnect) is the only place that
// frees them. Everything runs on the emulation thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "arm/ArmCache.h"
#include "framework/PhysicalBus.h"

class DynCache;

constexpr uint32_t CODELET_BYTES = 4096;
constexpr uint32_t ENTRY_VISIT_LIMIT = 1024;  // an entry above this is a host address

// A 4,096-byte block of executable memory: the first word links the chain it is on (the
// owning page's chain, newest first, or the free list), 0 ends it; the rest holds code.
struct Codelet {
    uint32_t next;  // low address of the next codelet, 0 at the end
    uint8_t code[CODELET_BYTES - 4];
};
static_assert(sizeof(Codelet) == CODELET_BYTES);

class CachePage {
public:
    static constexpr uint32_t ENTRIES = 1024;

    CachePage(DynCache* owner, uint32_t physical_page);
    ~CachePage();

    // A position with room for `bytes` more bytes of code, starting at `position` (or
    // at the page's emit position when null) when that fits in the current codelet, else
    // at the start of a new codelet (the caller then links the old position to it).
    // Null when no codelet can be had, or when `position` lies outside the current
    // codelet (which is also logged: the caller has overrun its block).
    uint8_t* ReserveCode(uint8_t* position, uint32_t bytes);
    // One past the last code byte of the current codelet; null with none.
    uint8_t* CodeEnd() const;

    // The write hook that the interceptor answers: null while the page holds code (every
    // write must come through the interceptor), else the device below's.
    uint8_t* GetWriteHook(uint32_t page);

    // Drops the translations: every entry back to 0 and the codelets to the free list.
    void Flush();

    uint32_t* EntryTable() { return entries; }
    uint32_t PhysicalPage() const { return physical_page; }
    uint8_t* HostPage() const { return host_page; }
    Codelet* FirstCodelet() const { return first_codelet; }
    uint32_t CodeletCount() const { return codelet_count; }
    uint8_t* EmitPosition() const { return emit_position; }
    BusDevice* Interceptor() { return &interceptor; }
    // Where the entry table lies within the object (generated code reads it).
    static size_t EntriesOffset();

private:
    friend class DynCache;

    static void InterceptWord(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value);
    static void InterceptHalf(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value);
    static void InterceptByte(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value);
    static uint8_t* InterceptWriteHook(BusDevice* record, uint32_t page);
    // After a write reached the memory: flushes when the written word is translated.
    void WriteIntercept(uint32_t offset);

    BusDevice interceptor;
    uint32_t* table;  // the entry table, directly after the record
    uint32_t entries[ENTRIES];
    Codelet* first_codelet;  // newest
    Codelet* last_codelet;   // oldest
    uint32_t codelet_count;
    uint8_t* emit_position;
    DynCache* owner;
    uint32_t physical_page;
    uint8_t* host_page;
    CachePage* next;  // used list or free list
    bool mapped;      // the interceptor lies over physical_page
};

class DynCache : public ArmCache {
public:
    // At most this many CachePage objects exist; codelets in use are held to about
    // MAX_CODELETS (one more while a page asks for its next).
    static constexpr uint32_t MAX_CACHE_PAGES = 512;
    static constexpr uint32_t MAX_CODELETS = 1024;

    explicit DynCache(uint32_t width = 26);
    ~DynCache() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    // ArmCache's Initialise, then the CachePageMap (zeroed, in the low arena) and the
    // statistics; publishes "DynCacheDebug".
    int Initialise() override;
    // ArmCache's Connect, then "PhysicalBus"; 0 without it (nothing could be
    // intercepted).
    int Connect() override;
    int Disconnect() override;
    int Finalise() override;
    int Reset() override;

    // The CachePage of the physical page that an instruction fetch from `pc` reaches
    // with the current privilege, made on first use; null when the fetch would abort or
    // the page lends no host memory (a device).
    CachePage* GetCachePage(uint32_t pc);
    // The same for a physical page: made on first use, null for a device page.
    CachePage* PhysicalCachePage(uint32_t physical_page);
    // The entry table of GetCachePage(pc), or null.
    uint32_t* GetEntryTable(uint32_t pc);
    void BeginCompile(CachePage*) {}
    void EndCompile(CachePage*) {}
    void FlushCachePage(CachePage* page);
    void FlushAllCachePages();
    // Gives every page and codelet back and zeroes the statistics.
    void ClearCache();
    // Puts a new codelet at the front of the page's chain; false when no executable
    // memory can be had.
    bool AllocCodelet(CachePage* page);

    // Low address of the map: one u32 per physical page of the address space.
    uint32_t* CachePageMap() const { return m_page_map; }
    uint32_t CachePageMapEntries() const { return m_map_entries; }
    CachePage* PageAt(uint32_t physical_page) const;

    // Statistics, as the status windows show them.
    struct Statistics {
        std::atomic<uint32_t> alloced_cache_pages{0};
        std::atomic<uint32_t> used_cache_pages{0};
        std::atomic<uint32_t> free_cache_pages{0};
        std::atomic<uint32_t> page_flushes{0};
        std::atomic<uint32_t> codelet_pages{0};
        std::atomic<uint32_t> free_pages{0};
        std::atomic<uint32_t> alloced_codelet_pages{0};
    };
    const Statistics& Stats() const { return m_stats; }
    // "Code Modify Check": set to 0 by every construction, never changed.
    static std::atomic<uint32_t> CodeModifyCheck;

private:
    friend class CachePage;

    // Takes the page off its physical page: map slot, interceptor, cached host pointers.
    void Release(CachePage* page);
    void Unlink(CachePage* page);  // from the used list
    void AppendUsed(CachePage* page);
    CachePage* NewCachePage(uint32_t physical_page);
    void DestroyCachePage(CachePage* page);
    // Frees a page's codelets onto the free list.
    void FreeCodelets(CachePage* page);
    Codelet* TakeCodelet();
    void FreeMap();

    InterfaceRecord m_debug_record;
    PhysicalBusRecord* m_physical_bus;
    CachePage* m_used_head;
    CachePage* m_used_tail;
    CachePage* m_free_head;
    Codelet* m_free_codelet_head;
    Codelet* m_free_codelet_tail;
    Statistics m_stats;
    uint32_t* m_page_map;
    uint32_t m_map_entries;
    bool m_watches_added;
};

// The DynCache of the active JIT processor, or null.
extern DynCache* CurrentDynCache;
