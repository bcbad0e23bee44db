// ArmCache: the software TLB, the memory path of every ARM core, interpreted or
// translated.
//
// Per 4 KB virtual page it caches the physical page the MMU ("Memc") granted, apart for
// reads and writes and for the user and privileged sets (translation caches), and the
// host address of that physical page's memory when its bus device lends one (page
// tables). The tables and the pointers to the current set are process-wide and live in
// the low arena, so that generated code reaches them with absolute 32-bit operands; one
// ArmCache, the active processor's, is current at a time.
//
// Page table entry (u32):  > 4096  host address of byte 0 of the page's memory
//                          1       unresolved: ask the device's hook on the next access
//                          0       no host memory: slow paths use the raw bus accesses
// Translation cache entry (i32): physical page, or -1 when not cached.
//
// Fast path, written inline by every caller:
//     uint32_t entry = ReadPageTable()[address >> 12];
//     if (entry > PAGE_HOST_LIMIT) word = *HostWord(entry, address);
//     else if (!cache->ReadWordSlow(address >> 12, address & 0xFFC, &word)) -> abort
// The slow paths answer 1 when done and 0 when the MMU refused (nothing cached, no
// device touched, the fault recorded by the MMU); they change no ArmState field.
//
// Everything here runs on the emulation thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "arm/VMAccess.h"
#include "framework/Component.h"
#include "framework/PhysicalBus.h"
#include "platform/LowArena.h"

struct MemcRecord;
struct AliasNode;

// Page table entries.
constexpr uint32_t PAGE_DEVICE = 0;
constexpr uint32_t PAGE_UNRESOLVED = 1;
constexpr uint32_t PAGE_HOST_LIMIT = 4096;  // an entry above this is a host address
// Translation cache entry, and the "Memc" answer, for no translation.
constexpr int32_t NO_TRANSLATION = -1;

// Process-wide state that generated code addresses absolutely. Each pointer is the u32
// low-arena address of a table (page tables: u32 entries; translation caches: i32).
struct MemoryPathGlobals {
    uint32_t ReadPageTable;
    uint32_t WritePageTable;
    uint32_t ReadTranslationCache;
    uint32_t WriteTranslationCache;
    uint32_t PrivilegedReadPageTable;
    uint32_t PrivilegedWritePageTable;
    uint32_t PrivilegedReadTranslationCache;
    uint32_t PrivilegedWriteTranslationCache;
    uint32_t UserReadPageTable;
    uint32_t UserWritePageTable;
    uint32_t UserReadTranslationCache;
    uint32_t UserWriteTranslationCache;
    uint32_t UserReadTableSelector;  // what selecting the user set puts in ReadPageTable
    uint32_t PrivilegedTables;       // 1 while the privileged set is current
    // The active MMU's process-wide words (Memc2).
    uint32_t MemcControl;
    uint32_t MemcEnable;
    uint8_t MemcDomainAccess[16];
    uint32_t MemcPhysicalAddressMask;
    uint32_t MemcPhysicalPageMask;
};

// Generated code addresses these fields as [g_memory_path + offset].
static_assert(offsetof(MemoryPathGlobals, ReadPageTable) == 0);
static_assert(offsetof(MemoryPathGlobals, WritePageTable) == 4);
static_assert(offsetof(MemoryPathGlobals, ReadTranslationCache) == 8);
static_assert(offsetof(MemoryPathGlobals, WriteTranslationCache) == 12);
static_assert(offsetof(MemoryPathGlobals, PrivilegedReadPageTable) == 16);
static_assert(offsetof(MemoryPathGlobals, PrivilegedWritePageTable) == 20);
static_assert(offsetof(MemoryPathGlobals, PrivilegedReadTranslationCache) == 24);
static_assert(offsetof(MemoryPathGlobals, PrivilegedWriteTranslationCache) == 28);
static_assert(offsetof(MemoryPathGlobals, UserReadPageTable) == 32);
static_assert(offsetof(MemoryPathGlobals, UserWritePageTable) == 36);
static_assert(offsetof(MemoryPathGlobals, UserReadTranslationCache) == 40);
static_assert(offsetof(MemoryPathGlobals, UserWriteTranslationCache) == 44);
static_assert(offsetof(MemoryPathGlobals, UserReadTableSelector) == 48);
static_assert(offsetof(MemoryPathGlobals, PrivilegedTables) == 52);
static_assert(offsetof(MemoryPathGlobals, MemcControl) == 56);
static_assert(offsetof(MemoryPathGlobals, MemcEnable) == 60);
static_assert(offsetof(MemoryPathGlobals, MemcDomainAccess) == 64);
static_assert(offsetof(MemoryPathGlobals, MemcPhysicalAddressMask) == 80);
static_assert(offsetof(MemoryPathGlobals, MemcPhysicalPageMask) == 84);
static_assert(sizeof(MemoryPathGlobals) == 88);

// The one block, in the low arena from static initialisation on.
extern MemoryPathGlobals* const g_memory_path;

inline uint32_t* PageTableAt(uint32_t low_address)
{
    return static_cast<uint32_t*>(platform::FromLowAddress(low_address));
}
inline int32_t* TranslationCacheAt(uint32_t low_address)
{
    return static_cast<int32_t*>(platform::FromLowAddress(low_address));
}
inline uint32_t* ReadPageTable() { return PageTableAt(g_memory_path->ReadPageTable); }
inline uint32_t* WritePageTable() { return PageTableAt(g_memory_path->WritePageTable); }
inline int32_t* ReadTranslationCache() { return TranslationCacheAt(g_memory_path->ReadTranslationCache); }
inline int32_t* WriteTranslationCache() { return TranslationCacheAt(g_memory_path->WriteTranslationCache); }

// Host addresses behind a page table entry above PAGE_HOST_LIMIT.
inline uint32_t* HostWord(uint32_t entry, uint32_t address)
{
    return static_cast<uint32_t*>(platform::FromLowAddress(entry + (address & 0xFFC)));
}
inline uint16_t* HostHalf(uint32_t entry, uint32_t address)
{
    return static_cast<uint16_t*>(platform::FromLowAddress(entry + (address & 0xFFE)));
}
inline uint8_t* HostByte(uint32_t entry, uint32_t address)
{
    return static_cast<uint8_t*>(platform::FromLowAddress(entry + (address & 0xFFF)));
}

// The page entry a hook answer becomes: its low address when the whole page lies in the
// low arena, else 0 (treated as a device page, never truncated).
uint32_t HostPageEntry(const uint8_t* host);

// "ArmCache": what the MMU calls.
struct ArmCacheRecord {
    InterfaceRecord head;
    void (*FlushAll)(ArmCacheRecord* record);
    void (*InvalidatePage)(ArmCacheRecord* record, uint32_t virtual_page);
    void (*SelectTables)(ArmCacheRecord* record, uint32_t flag);
    uint32_t (*PeekWord)(ArmCacheRecord* record, uint32_t address);
};

class ArmCache : public Component {
public:
    static constexpr uint32_t ALIAS_NODES = 4096;
    // What PeekWord answers for an untranslatable address and for a page without host
    // memory.
    static constexpr uint32_t PEEK_UNTRANSLATED = 0xDEADDEAD;
    static constexpr uint32_t PEEK_NO_MEMORY = 0xABCDABCD;

    // width: virtual address bits, 26 or 32 (kept within 13 to 32).
    explicit ArmCache(uint32_t width = 32);
    ~ArmCache() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    // Publishes "ArmCache", "VMAccess", "VMAccess2", allocates the eight tables in the
    // low arena and makes them current with the privileged set selected. 0 when the
    // arena has no room (nothing published).
    int Initialise() override;
    // Needs "PhysicalBusMaster" and "Memc"; sizes the alias heads by the bus's pages,
    // registers the bus listener and the "PTE" watch, and resets the tables.
    int Connect() override;
    int Disconnect() override;
    // Frees the tables, clearing the process-wide pointers that are this cache's.
    int Finalise() override;
    // Resets the tables, undoes SelectTables(1) and selects the privileged set.
    int Reset() override;

    // Slow paths: 1 done, 0 refused by the MMU.
    uint32_t ReadWordSlow(uint32_t virtual_page, uint32_t offset, uint32_t* out);
    uint32_t FetchWordSlow(uint32_t virtual_page, uint32_t offset, uint32_t* out);
    uint32_t ReadHalfSlow(uint32_t virtual_page, uint32_t offset, uint16_t* out);
    uint32_t ReadByteSlow(uint32_t virtual_page, uint32_t offset, uint8_t* out);
    uint32_t WriteWordSlow(uint32_t virtual_page, uint32_t offset, uint32_t value);
    uint32_t WriteHalfSlow(uint32_t virtual_page, uint32_t offset, uint16_t value);
    uint32_t WriteByteSlow(uint32_t virtual_page, uint32_t offset, uint8_t value);

    // Translation and alias maintenance, on the process-wide tables.
    // The physical page of a fetch, cached in the read translation cache; -1 refused.
    static int32_t TranslateFetchPage(uint32_t virtual_page, uint32_t offset);
    static void LinkAlias(uint32_t virtual_page, uint32_t physical_page);
    static void InvalidateVirtualPage(uint32_t virtual_page);
    static void InvalidatePhysicalPage(uint32_t physical_page);
    static void FlushAllTables();
    static void ResetTables();
    static void SelectUserTables();
    static void SelectPrivilegedTables();
    // The record's SelectTables: 1 sends user-mode reads through the privileged read
    // page table, 0 restores the user one.
    static void SelectTables(uint32_t flag);
    // Emit the table switch as x86-64 code at the encoder's EmitPointer (65 and 68
    // bytes). The user switch changes eax and the flags, the privileged one eax only.
    static void EmitSelectUserTables();
    static void EmitSelectPrivilegedTables();
    static constexpr uint32_t EMIT_USER_BYTES = 65;
    static constexpr uint32_t EMIT_PRIVILEGED_BYTES = 68;

    // A debugger's read: never touches a device without host memory.
    uint32_t ReadVirtualWord(uint32_t address);

    // Taken from the free list since the last full flush or reset ("PTE").
    static std::atomic<int32_t> AliasCount;
    // The "Memc" record in use, or null; a cache's Disconnect or destruction clears the
    // one it installed.
    static MemcRecord* MemcInterface;

    uint32_t Width() const { return m_width; }
    uint32_t AddressMask() const { return m_address_mask; }
    uint32_t PageCount() const { return m_page_count; }
    PhysicalBusMasterRecord* Bus() const { return m_bus; }
    VMAccessRecord* VMAccess() { return &m_vm_access; }
    VMAccess2Record* VMAccess2() { return &m_vm_access2; }
    // Entries of the current tables (page count + 1), 0 with none.
    static uint32_t TableEntries();

private:
    friend class VMAccessOps;

    enum Table : uint32_t {
        PRIVILEGED_READ_PAGES,
        PRIVILEGED_WRITE_PAGES,
        PRIVILEGED_READ_CACHE,
        PRIVILEGED_WRITE_CACHE,
        USER_READ_PAGES,
        USER_WRITE_PAGES,
        USER_READ_CACHE,
        USER_WRITE_CACHE,
        TABLE_COUNT,
    };

    // The physical page of a read or write in the current set, cached and linked; -1
    // when refused or outside the bus.
    static int32_t Translate(int32_t* cache, uint32_t virtual_page, uint32_t offset, uint32_t write);
    bool PageUsable(uint32_t virtual_page) const;
    // The common steps of the slow paths around the device access (ArmCache.cpp).
    template <bool WRITE, typename Hooked, typename Raw>
    uint32_t SlowAccess(uint32_t virtual_page, uint32_t offset, Hooked hooked, Raw raw);
    void FreeTables();
    void FreeAliasHeads();
    // Clears MemcInterface when it is the record this cache installed.
    void ForgetMemc();

    static void OnBusNotifyA(BusListenerRecord* record, uint32_t page);
    static void OnBusNotifyB(BusListenerRecord* record, uint32_t page);

    uint32_t m_width;
    uint32_t m_address_mask;
    uint32_t m_page_count;
    PhysicalBusMasterRecord* m_bus;
    MemcRecord* m_memc;  // what Connect put into MemcInterface
    BusListenerRecord m_listener;
    ArmCacheRecord m_cache_record;
    VMAccessRecord m_vm_access;
    VMAccess2Record m_vm_access2;
    void* m_tables[TABLE_COUNT];
    uint32_t m_table_entries;
    AliasNode** m_alias_heads;
    uint32_t m_alias_pages;
    bool m_watch_added;
};

// The data access path of the interpreter cores: the current table's host page, else
// the cache's slow path. False when the MMU refused the access (the caller's data
// abort). The low address bits a word or halfword access does not use are ignored.
// Callers outside a core may pass a null cache: a page without host memory is then
// refused.
inline bool ReadGuestWord(ArmCache* cache, uint32_t address, uint32_t& value)
{
    const uint32_t entry = ReadPageTable()[address >> 12];
    if (entry > PAGE_HOST_LIMIT) [[likely]] {
        value = *HostWord(entry, address);
        return true;
    }
    return cache != nullptr && cache->ReadWordSlow(address >> 12, address & 0xFFC, &value) != 0;
}

inline bool ReadGuestHalf(ArmCache* cache, uint32_t address, uint32_t& value)
{
    const uint32_t entry = ReadPageTable()[address >> 12];
    if (entry > PAGE_HOST_LIMIT) [[likely]] {
        value = *HostHalf(entry, address);
        return true;
    }
    uint16_t half = 0;
    if (cache == nullptr || cache->ReadHalfSlow(address >> 12, address & 0xFFE, &half) == 0)
        return false;
    value = half;
    return true;
}

inline bool ReadGuestByte(ArmCache* cache, uint32_t address, uint32_t& value)
{
    const uint32_t entry = ReadPageTable()[address >> 12];
    if (entry > PAGE_HOST_LIMIT) [[likely]] {
        value = *HostByte(entry, address);
        return true;
    }
    uint8_t byte = 0;
    if (cache == nullptr || cache->ReadByteSlow(address >> 12, address & 0xFFF, &byte) == 0)
        return false;
    value = byte;
    return true;
}

inline bool WriteGuestWord(ArmCache* cache, uint32_t address, uint32_t value)
{
    const uint32_t entry = WritePageTable()[address >> 12];
    if (entry > PAGE_HOST_LIMIT) [[likely]] {
        *HostWord(entry, address) = value;
        return true;
    }
    return cache != nullptr && cache->WriteWordSlow(address >> 12, address & 0xFFC, value) != 0;
}

inline bool WriteGuestHalf(ArmCache* cache, uint32_t address, uint32_t value)
{
    const uint32_t entry = WritePageTable()[address >> 12];
    if (entry > PAGE_HOST_LIMIT) [[likely]] {
        *HostHalf(entry, address) = static_cast<uint16_t>(value);
        return true;
    }
    return cache != nullptr &&
           cache->WriteHalfSlow(address >> 12, address & 0xFFE, static_cast<uint16_t>(value)) != 0;
}

inline bool WriteGuestByte(ArmCache* cache, uint32_t address, uint32_t value)
{
    const uint32_t entry = WritePageTable()[address >> 12];
    if (entry > PAGE_HOST_LIMIT) [[likely]] {
        *HostByte(entry, address) = static_cast<uint8_t>(value);
        return true;
    }
    return cache != nullptr &&
           cache->WriteByteSlow(address >> 12, address & 0xFFF, static_cast<uint8_t>(value)) != 0;
}
