// Guest virtual memory for components and plug-ins. Lists, vectors, blocks and moves
// copy only between host memory the bus lends; they probe the MMU (recording no fault)
// and never access a device. The single accesses of "VMAccess2" are guest accesses in
// the current mode through the TLB's slow paths.
//
// Checks and limits: a scatter node whose offset and length reach past
// its page ends the copy, so a damaged list handed back by a plug-in never makes a copy
// leave the page.
#include "arm/VMAccess.h"

#include <algorithm>
#include <cstring>

#include "arm/ArmCache.h"
#include "arm/Memc.h"

namespace {

// Head of a process-wide stack of spare nodes, chained through their next fields. Released nodes
// go back here instead of to the heap, so building a list allocates only when the stack is empty.
// Nothing here locks it.
ScatterNode* s_free_nodes = nullptr;

// Pops a spare node or allocates one, then clears it. The clearing matters because a reused node
// still points at the next spare; with next null, a half-built list is always properly terminated
// and can be released at any moment.
ScatterNode* TakeNode()
{
    ScatterNode* node = s_free_nodes;
    if (node != nullptr)
        s_free_nodes = node->next;
    else
        node = new ScatterNode;
    *node = {};
    return node;
}

// Gives a whole list back in one splice: the walk finds its last node, which is linked to the
// current spares, and the list's head becomes the new top. The nodes stay allocated, so a list
// must not be used or released again after this.
void ReleaseList(ScatterNode* list)
{
    if (list == nullptr)
        return;
    ScatterNode* last = list;
    while (last->next != nullptr)
        last = last->next;
    last->next = s_free_nodes;
    s_free_nodes = list;
}

// Page table entries are 32-bit low-arena addresses of a host page's first byte, so the offset is
// added before the conversion to a real pointer. The entry must already be known to lie above
// PAGE_HOST_LIMIT.
void* HostAt(uint32_t entry, uint32_t offset)
{
    return platform::FromLowAddress(entry + offset);
}

// Both fields are 16 bits wide, so the sum is formed in 32 bits and cannot wrap. Offset 0xF00 with
// length 0x100 gives exactly 4096 and fits; length 0x101 does not. An empty node is refused as
// well.
bool NodeFits(const ScatterNode* node)
{
    return node->length != 0 && uint32_t{node->offset} + node->length <= 4096;
}

} // namespace

// The operations, with access to the cache's internals.
class VMAccessOps {
public:
    // The record's head carries the cache that BuildVMAccessRecords put there. The cast is
    // unchecked, so the owner has to be an ArmCache and still exist whenever an operation is
    // called.
    static ArmCache* Of(VMAccessRecord* r) { return static_cast<ArmCache*>(r->head.owner); }
    static ArmCache* Of(VMAccess2Record* r) { return static_cast<ArmCache*>(r->head.owner); }

    // The mask wraps the page after the last one to page 0, which holds only while the page count
    // is a power of two: with 0x4000 pages, 0x3FFF is followed by 0.
    static uint32_t NextPage(ArmCache* cache, uint32_t v) { return (v + 1) & (cache->m_page_count - 1); }

    // The physical page a privileged probe gives, the cached one first; -1 refused.
    static int32_t ProbePage(ArmCache* cache, int32_t* translations, uint32_t v, uint32_t offset, uint32_t write)
    {
        // The table is indexed without a check, so the caller must have compared v with
        // TableEntries() first.
        int32_t p = translations[v];
        if (p == NO_TRANSLATION) {
            MemcRecord* memc = ArmCache::MemcInterface;
            if (memc == nullptr || cache->m_bus == nullptr)
                return NO_TRANSLATION;
            // The probe asks with privileged set to 1 whatever mode the guest is in. Its answer is
            // not stored in the translation cache, unlike in PagePointer, so building a list
            // leaves the TLB as it was.
            p = memc->Probe(memc, v, offset, 1, write);
        }
        // The bound applies to cached and probed pages alike; a physical page at or past
        // m_alias_pages counts as refused.
        if (p != NO_TRANSLATION && static_cast<uint32_t>(p) >= cache->m_alias_pages)
            return NO_TRANSLATION;
        return p;
    }

    // Builds one node per virtual page touched, holding physical page, offset and length, and no
    // host address. Address 0x8F80 with length 0x1100 gives three nodes: 0x80 bytes at offset
    // 0xF80 of page 8, 0x1000 of page 9 and 0x80 of page 10. It is all or nothing: a single
    // refused page releases the list. Null therefore means either a refusal or a zero length.
    static ScatterNode* CreateList(VMAccessRecord* r, uint32_t address, uint32_t length, uint32_t flags)
    {
        ArmCache* cache = Of(r);
        if (length == 0)
            return nullptr;
        const uint32_t a = address & cache->m_address_mask;
        uint32_t v = a >> 12;
        uint32_t offset = a & 0xFFF;
        ScatterNode* list = nullptr;
        ScatterNode** tail = &list;
        uint32_t left = length;
        while (left != 0) {
            if (v >= ArmCache::TableEntries()) {
                ReleaseList(list);
                return nullptr;
            }
            ScatterNode* node = TakeNode();
            *tail = node;
            // The node is linked before it is filled in, so the ReleaseList calls on the failure
            // paths below also recover the current node.
            tail = &node->next;
            const uint32_t n = std::min(left, 4096 - offset);
            node->offset = static_cast<uint16_t>(offset);
            node->length = static_cast<uint16_t>(n);
            // Starting from a value other than NO_TRANSLATION lets a write-only request reach the
            // write probe. When both flags are set, a refused read skips the write probe, and
            // otherwise the page from the write probe is the one kept.
            int32_t p = 0;
            if ((flags & VMAccessFlags::Read) != 0)
                p = ProbePage(cache, ReadTranslationCache(), v, offset, 0);
            if (p != NO_TRANSLATION && (flags & VMAccessFlags::Write) != 0)
                p = ProbePage(cache, WriteTranslationCache(), v, offset, 1);
            if (p == NO_TRANSLATION) {
                ReleaseList(list);
                return nullptr;
            }
            node->physical_page = static_cast<uint32_t>(p);
            left -= n;
            offset = 0;
            v = NextPage(cache, v);
        }
        return list;
    }

    static void FreeList(VMAccessRecord*, ScatterNode* list) { ReleaseList(list); }

    // Copies between a buffer and the list's pages from `position` on; bytes not copied.
    static uint32_t CopyList(ArmCache* cache, ScatterNode* list, uint32_t position, uint8_t* buffer,
                             const uint8_t* source, uint32_t length, bool write)
    {
        ScatterNode* node = list;
        // Skips whole nodes that lie before the position. With nodes of 0x80, 0x1000 and 0x80
        // bytes, position 0x100 passes the first and becomes 0x80 within the second. A position
        // past the end leaves node null, so the full length is returned as not copied.
        while (node != nullptr && position >= node->length) {
            position -= node->length;
            node = node->next;
        }
        uint32_t left = length;
        for (; node != nullptr && left != 0; node = node->next) {
            // Checked for each node just before use, because the list has been in the caller's
            // hands since CreateList built it. The skip above guarantees position < length here,
            // so the subtraction below cannot wrap.
            if (!NodeFits(node) || cache->m_bus == nullptr)
                break;
            const uint32_t n = std::min(left, node->length - position);
            PhysicalBusMasterRecord* bus = cache->m_bus;
            // The host page is asked for on every copy, since the list records only physical pages
            // and what the bus lends may differ between calls.
            const uint32_t host = HostPageEntry(write ? bus->WriteHook(bus, node->physical_page)
                                                      : bus->ReadHook(bus, node->physical_page));
            // Values up to the limit are not host addresses. The copy stops here, what was already
            // copied stays, and the remainder is reported.
            if (host <= PAGE_HOST_LIMIT)
                break;
            void* at = HostAt(host, node->offset + position);
            if (write)
                std::memcpy(at, source + (length - left), n);
            else
                std::memcpy(buffer + (length - left), at, n);
            left -= n;
            // The position applies only to the first node copied; every later node starts at its
            // own offset.
            position = 0;
        }
        return left;
    }

    static uint32_t WriteList(VMAccessRecord* r, const void* source, ScatterNode* list, uint32_t position,
                              uint32_t length)
    {
        return CopyList(Of(r), list, position, nullptr, static_cast<const uint8_t*>(source), length, true);
    }

    static uint32_t ReadList(VMAccessRecord* r, ScatterNode* list, uint32_t position, void* destination,
                             uint32_t length)
    {
        return CopyList(Of(r), list, position, static_cast<uint8_t*>(destination), nullptr, length, false);
    }

    // Fills one entry per node and then a zero terminator, so the caller's array needs room for
    // the node count plus one. The return value counts the terminator: an empty list gives 1, and
    // 0 is kept for a null vector or a missing bus.
    static uint32_t GetVector(ArmCache* cache, HostVectorEntry* vector, ScatterNode* list, bool write)
    {
        if (vector == nullptr || cache->m_bus == nullptr)
            return 0;
        PhysicalBusMasterRecord* bus = cache->m_bus;
        uint32_t used = 0;
        for (ScatterNode* node = list; node != nullptr; node = node->next) {
            const uint32_t host = HostPageEntry(write ? bus->WriteHook(bus, node->physical_page)
                                                      : bus->ReadHook(bus, node->physical_page));
            if (host > PAGE_HOST_LIMIT && NodeFits(node))
                vector[used] = {host + node->offset, node->length};
            ++used;
        }
        vector[used] = {0, 0};
        return used + 1;
    }

    static uint32_t GetReadVector(VMAccessRecord* r, HostVectorEntry* vector, ScatterNode* list)
    {
        return GetVector(Of(r), vector, list, false);
    }

    static uint32_t GetWriteVector(VMAccessRecord* r, HostVectorEntry* vector, ScatterNode* list)
    {
        return GetVector(Of(r), vector, list, true);
    }

    // The host page behind a virtual page for a copy in the current set, resolving it
    // through a probe and the hook; 0 when unusable.
    static uint32_t PagePointer(ArmCache* cache, uint32_t v, uint32_t offset, bool write)
    {
        if (v >= ArmCache::TableEntries() || cache->m_bus == nullptr)
            return 0;
        // Taken by reference so that the host page resolved below stays in the current table set,
        // and later accesses to this page take the early return.
        uint32_t& entry = (write ? WritePageTable() : ReadPageTable())[v];
        if (entry > PAGE_HOST_LIMIT)
            return entry;
        int32_t* translations = write ? WriteTranslationCache() : ReadTranslationCache();
        int32_t p = translations[v];
        if (p == NO_TRANSLATION) {
            MemcRecord* memc = ArmCache::MemcInterface;
            if (memc == nullptr)
                return 0;
            // The privilege passed is that of the current table set, because the answer is stored
            // in that set's translation cache. A refusal returns before anything is stored.
            p = memc->Probe(memc, v, offset, g_memory_path->PrivilegedTables, write ? 1 : 0);
            if (p == NO_TRANSLATION || static_cast<uint32_t>(p) >= cache->m_alias_pages)
                return 0;
            translations[v] = p;
            ArmCache::LinkAlias(v, static_cast<uint32_t>(p));
        }
        // Only an unresolved entry is put to the bus. Any other value at or below the limit
        // records that the page has no usable host memory, and the answer is 0 without calling the
        // hook.
        if (entry == PAGE_UNRESOLVED) {
            PhysicalBusMasterRecord* bus = cache->m_bus;
            entry = HostPageEntry(write ? bus->WriteHook(bus, p) : bus->ReadHook(bus, p));
        }
        return entry > PAGE_HOST_LIMIT ? entry : 0;
    }

    // Copies page by page and returns the bytes not copied, so 0 is success. Reading 0x20 bytes at
    // 0x1FF0 takes 0x10 from page 1 and 0x10 from page 2; if page 2 is unusable the result is 0x10
    // and the first half is already in the buffer. Exactly one of buffer and source is used, as
    // chosen by write.
    static uint32_t Copy(ArmCache* cache, uint32_t address, uint8_t* buffer, const uint8_t* source, uint32_t length,
                         bool write)
    {
        uint32_t a = address & cache->m_address_mask;
        uint32_t left = length;
        while (left != 0) {
            const uint32_t offset = a & 0xFFF;
            const uint32_t host = PagePointer(cache, a >> 12, offset, write);
            if (host == 0)
                break;
            const uint32_t n = std::min(left, 4096 - offset);
            if (write)
                std::memcpy(HostAt(host, offset), source + (length - left), n);
            else
                std::memcpy(buffer + (length - left), HostAt(host, offset), n);
            left -= n;
            // Masking after each step makes a range that runs off the top of the address space
            // continue at 0.
            a = (a + n) & cache->m_address_mask;
        }
        return left;
    }

    static uint32_t Read(VMAccessRecord* r, uint32_t address, void* destination, uint32_t length)
    {
        return Copy(Of(r), address, static_cast<uint8_t*>(destination), nullptr, length, false);
    }

    static uint32_t Write(VMAccessRecord* r, const void* source, uint32_t address, uint32_t length)
    {
        return Copy(Of(r), address, nullptr, static_cast<const uint8_t*>(source), length, true);
    }

    // Describes a virtual range as host pieces, one per page, using the privileged tables whatever
    // set is current. The result counts the terminator: 0x20 bytes at 0x1FF0 give 3. With a null
    // vector it only counts, so a caller can size the array first, though pages are still
    // resolved. On 0 the vector must not be read, as earlier entries may be filled in with no
    // terminator behind them.
    static uint32_t Privileged(ArmCache* cache, HostVectorEntry* vector, uint32_t address, uint32_t length,
                               bool write)
    {
        if (length == 0 || cache->m_bus == nullptr)
            return 0;
        MemoryPathGlobals& g = *g_memory_path;
        uint32_t* pages = PageTableAt(write ? g.PrivilegedWritePageTable : g.PrivilegedReadPageTable);
        int32_t* translations =
            TranslationCacheAt(write ? g.PrivilegedWriteTranslationCache : g.PrivilegedReadTranslationCache);
        PhysicalBusMasterRecord* bus = cache->m_bus;
        const uint32_t a = address & cache->m_address_mask;
        uint32_t v = a >> 12;
        uint32_t offset = a & 0xFFF;
        uint32_t left = length;
        uint32_t count = 0;
        while (left != 0) {
            if (v >= ArmCache::TableEntries())
                return 0;
            const uint32_t n = std::min(left, 4096 - offset);
            uint32_t host = pages[v];
            // Unlike PagePointer, every entry that is not a host address is put to the bus again,
            // not only an unresolved one.
            if (host <= PAGE_HOST_LIMIT) {
                int32_t p = translations[v];
                if (p == NO_TRANSLATION) {
                    MemcRecord* memc = ArmCache::MemcInterface;
                    if (memc == nullptr)
                        return 0;
                    p = memc->Probe(memc, v, offset, 1, write ? 1 : 0);
                    if (p == NO_TRANSLATION || static_cast<uint32_t>(p) >= cache->m_alias_pages)
                        return 0;
                    translations[v] = p;
                    ArmCache::LinkAlias(v, static_cast<uint32_t>(p));
                }
                host = HostPageEntry(write ? bus->WriteHook(bus, p) : bus->ReadHook(bus, p));
                if (host <= PAGE_HOST_LIMIT)
                    return 0;
                // Stored only once it is known to be a host address, so a page the bus does not
                // lend leaves its table entry unchanged.
                pages[v] = host;
            }
            if (vector != nullptr)
                vector[count] = {host + offset, n};
            ++count;
            left -= n;
            offset = 0;
            v = NextPage(cache, v);
        }
        if (vector != nullptr)
            vector[count] = {0, 0};
        return count + 1;
    }

    static uint32_t ReadPrivileged(VMAccessRecord* r, HostVectorEntry* vector, uint32_t address, uint32_t length)
    {
        return Privileged(Of(r), vector, address, length, false);
    }

    static uint32_t WritePrivileged(VMAccessRecord* r, HostVectorEntry* vector, uint32_t address, uint32_t length)
    {
        return Privileged(Of(r), vector, address, length, true);
    }

    // "VMAccess2" single accesses: the fast path, else the slow path.
    template <typename T, uint32_t ALIGN>
    static uint32_t ReadSingle(VMAccess2Record* r, uint32_t address, T* out,
                               uint32_t (ArmCache::*slow)(uint32_t, uint32_t, T*))
    {
        ArmCache* cache = Of(r);
        // The low bits that ALIGN lacks are dropped, not rotated or faulted: a word read at 0x1237
        // uses offset 0x234 of page 1. An aligned access also cannot cross a page, so one table
        // lookup is enough.
        const uint32_t a = address & cache->m_address_mask;
        const uint32_t v = a >> 12;
        if (v >= ArmCache::TableEntries())
            return 0;
        const uint32_t entry = ReadPageTable()[v];
        if (entry > PAGE_HOST_LIMIT) {
            std::memcpy(out, HostAt(entry, a & ALIGN), sizeof(T));
            return 1;
        }
        // Anything but a host page goes to the cache's slow path, whose result is handed back as
        // this operation's own.
        return (cache->*slow)(v, a & ALIGN, out);
    }

    template <typename T, uint32_t ALIGN>
    static uint32_t WriteSingle(VMAccess2Record* r, uint32_t address, T value,
                                uint32_t (ArmCache::*slow)(uint32_t, uint32_t, T))
    {
        ArmCache* cache = Of(r);
        const uint32_t a = address & cache->m_address_mask;
        const uint32_t v = a >> 12;
        if (v >= ArmCache::TableEntries())
            return 0;
        // The write table is separate from the read table, so a page that can be read directly may
        // still need the slow path here.
        const uint32_t entry = WritePageTable()[v];
        if (entry > PAGE_HOST_LIMIT) {
            std::memcpy(HostAt(entry, a & ALIGN), &value, sizeof(T));
            return 1;
        }
        return (cache->*slow)(v, a & ALIGN, value);
    }

    static uint32_t ReadBlock(VMAccess2Record* r, uint32_t address, void* destination, uint32_t length)
    {
        // Turns Copy's count of missing bytes into a flag: 1 only if everything was copied. Read
        // in the other record returns the count itself, so success is 0 there and 1 here. A failed
        // block may have been partly copied.
        return Copy(Of(r), address, static_cast<uint8_t*>(destination), nullptr, length, false) == 0 ? 1 : 0;
    }

    static uint32_t WriteBlock(VMAccess2Record* r, uint32_t address, const void* source, uint32_t length)
    {
        return Copy(Of(r), address, nullptr, static_cast<const uint8_t*>(source), length, true) == 0 ? 1 : 0;
    }

    // Moves guest memory with overlap allowed. Going upward when the source is not below the
    // destination, and downward otherwise, means that source bytes are read before a later chunk
    // overwrites them. It returns 0 at the first unusable page, leaving the chunks already moved
    // in place.
    static uint32_t Move(VMAccess2Record* r, uint32_t destination, uint32_t source, uint32_t length)
    {
        ArmCache* cache = Of(r);
        const uint32_t mask = cache->m_address_mask;
        uint32_t s = source & mask;
        uint32_t d = destination & mask;
        uint32_t left = length;
        if (source >= destination) {
            while (left != 0) {
                const uint32_t so = s & 0xFFF, doff = d & 0xFFF;
                const uint32_t sh = PagePointer(cache, s >> 12, so, false);
                const uint32_t dh = sh != 0 ? PagePointer(cache, d >> 12, doff, true) : 0;
                if (sh == 0 || dh == 0)
                    return 0;
                // Limited by both page ends, so neither side crosses a page within a chunk. From
                // 0x1F00 to 0x1080 the first chunk is 0x100 bytes, the rest of the source page.
                const uint32_t n = std::min({left, 4096 - so, 4096 - doff});
                // Both sides may lie in the same host page and overlap inside a chunk, which
                // memcpy does not permit.
                std::memmove(HostAt(dh, doff), HostAt(sh, so), n);
                left -= n;
                s = (s + n) & mask;
                d = (d + n) & mask;
            }
        } else {
            // Backward from the ends; an end at a page boundary lies in the page before.
            s = (s + length) & mask;
            d = (d + length) & mask;
            while (left != 0) {
                const uint32_t sl = (s - 1) & mask, dl = (d - 1) & mask;
                // Bytes available from the start of each page up to the end position. Moving
                // 0x1000 bytes from 0x1800 to 0x2000 has ends 0x2800 and 0x3000, so 0x800 and
                // 0x1000 are available and n is 0x800. The chunk then starts at offset 0 in the
                // source page and 0x800 in the destination page.
                const uint32_t s_avail = (sl & 0xFFF) + 1, d_avail = (dl & 0xFFF) + 1;
                const uint32_t n = std::min({left, s_avail, d_avail});
                const uint32_t so = s_avail - n, doff = d_avail - n;
                const uint32_t sh = PagePointer(cache, sl >> 12, so, false);
                const uint32_t dh = sh != 0 ? PagePointer(cache, dl >> 12, doff, true) : 0;
                if (sh == 0 || dh == 0)
                    return 0;
                std::memmove(HostAt(dh, doff), HostAt(sh, so), n);
                left -= n;
                s = (s - n) & mask;
                d = (d - n) & mask;
            }
        }
        return 1;
    }
};

// Fills both records with their operations. The two share the cache as owner, which is how each
// static function finds its way back to it.
void BuildVMAccessRecords(ArmCache* cache, VMAccessRecord* access, VMAccess2Record* access2)
{
    *access = {};
    access->head = {sizeof *access, "VMAccess", cache};
    access->CreateList = &VMAccessOps::CreateList;
    access->FreeList = &VMAccessOps::FreeList;
    access->WriteList = &VMAccessOps::WriteList;
    access->ReadList = &VMAccessOps::ReadList;
    access->GetReadVector = &VMAccessOps::GetReadVector;
    access->GetWriteVector = &VMAccessOps::GetWriteVector;
    access->Read = &VMAccessOps::Read;
    access->Write = &VMAccessOps::Write;
    access->ReadPrivileged = &VMAccessOps::ReadPrivileged;
    access->WritePrivileged = &VMAccessOps::WritePrivileged;

    *access2 = {};
    access2->head = {sizeof *access2, "VMAccess2", cache};
    // The lambdas capture nothing, so they convert to the plain function pointers the record
    // holds. Each fixes the access type, the offset mask for its size (0xFFF, 0xFFE or 0xFFC) and
    // the matching slow path; these three must agree.
    access2->ReadByte = [](VMAccess2Record* r, uint32_t a, uint8_t* out) {
        return VMAccessOps::ReadSingle<uint8_t, 0xFFF>(r, a, out, &ArmCache::ReadByteSlow);
    };
    access2->ReadHalf = [](VMAccess2Record* r, uint32_t a, uint16_t* out) {
        return VMAccessOps::ReadSingle<uint16_t, 0xFFE>(r, a, out, &ArmCache::ReadHalfSlow);
    };
    access2->ReadWord = [](VMAccess2Record* r, uint32_t a, uint32_t* out) {
        return VMAccessOps::ReadSingle<uint32_t, 0xFFC>(r, a, out, &ArmCache::ReadWordSlow);
    };
    access2->WriteByte = [](VMAccess2Record* r, uint32_t a, uint8_t value) {
        return VMAccessOps::WriteSingle<uint8_t, 0xFFF>(r, a, value, &ArmCache::WriteByteSlow);
    };
    access2->WriteHalf = [](VMAccess2Record* r, uint32_t a, uint16_t value) {
        return VMAccessOps::WriteSingle<uint16_t, 0xFFE>(r, a, value, &ArmCache::WriteHalfSlow);
    };
    access2->WriteWord = [](VMAccess2Record* r, uint32_t a, uint32_t value) {
        return VMAccessOps::WriteSingle<uint32_t, 0xFFC>(r, a, value, &ArmCache::WriteWordSlow);
    };
    access2->ReadBlock = &VMAccessOps::ReadBlock;
    access2->WriteBlock = &VMAccessOps::WriteBlock;
    access2->Move = &VMAccessOps::Move;
}
