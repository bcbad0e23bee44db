// "VMAccess" and "VMAccess2": guest virtual memory for components and plug-ins,
// published by ArmCache.
//
// "VMAccess" works with scatter lists (one node per virtual page, holding the physical
// page a privileged probe gave) and host-memory vectors, and copies only to and from
// pages that have host memory: it never accesses a device. "VMAccess2" offers single
// accesses that behave exactly as guest accesses in the current mode (devices included,
// a refusal recorded by the MMU), and block copies and moves that, like "VMAccess",
// stop at the first page without host memory.
//
// Every address is first reduced by the cache's address mask. Probes never change the
// MMU's fault status or address. Emulation thread only: the tables and the node free
// list are unlocked process-wide state.
#pragma once

#include <cstdint>

#include "framework/InterfaceRecord.h"

class ArmCache;

// One page of a scatter list. Nodes come from a process-wide free list and are never
// returned to the heap.
struct ScatterNode {
    ScatterNode* next;       // null at the end
    uint16_t length;         // 1 to 4096 bytes
    uint16_t offset;         // of the first byte within the page
    uint32_t physical_page;
};

// One entry of a host vector; a vector ends with {0, 0}. A page without host memory
// uses an entry that is left unwritten.
struct HostVectorEntry {
    uint32_t host;  // low-arena address of the first byte
    uint32_t length;
};

// CreateList flags.
namespace VMAccessFlags {
enum : uint32_t {
    Read = 1,
    Write = 2,
};
}

struct VMAccessRecord {
    InterfaceRecord head;
    // The list of the pages of [address, address + length); null for length 0 or when a
    // page cannot be translated.
    ScatterNode* (*CreateList)(VMAccessRecord* record, uint32_t address, uint32_t length, uint32_t flags);
    void (*FreeList)(VMAccessRecord* record, ScatterNode* list);
    // Bytes not copied.
    uint32_t (*WriteList)(VMAccessRecord* record, const void* source, ScatterNode* list, uint32_t position,
                          uint32_t length);
    uint32_t (*ReadList)(VMAccessRecord* record, ScatterNode* list, uint32_t position, void* destination,
                         uint32_t length);
    // Entries written including the end entry; 0 without a vector.
    uint32_t (*GetReadVector)(VMAccessRecord* record, HostVectorEntry* vector, ScatterNode* list);
    uint32_t (*GetWriteVector)(VMAccessRecord* record, HostVectorEntry* vector, ScatterNode* list);
    // Bytes not copied.
    uint32_t (*Read)(VMAccessRecord* record, uint32_t address, void* destination, uint32_t length);
    uint32_t (*Write)(VMAccessRecord* record, const void* source, uint32_t address, uint32_t length);
    // Entries including the end entry (pages + 1), or 0 when a page is unusable. The
    // vector may be null: the call then only checks the range and fills the tables.
    uint32_t (*ReadPrivileged)(VMAccessRecord* record, HostVectorEntry* vector, uint32_t address, uint32_t length);
    uint32_t (*WritePrivileged)(VMAccessRecord* record, HostVectorEntry* vector, uint32_t address, uint32_t length);
};

// Results 1 done, 0 failed.
struct VMAccess2Record {
    InterfaceRecord head;
    uint32_t (*ReadByte)(VMAccess2Record* record, uint32_t address, uint8_t* out);
    uint32_t (*ReadHalf)(VMAccess2Record* record, uint32_t address, uint16_t* out);
    uint32_t (*ReadWord)(VMAccess2Record* record, uint32_t address, uint32_t* out);
    uint32_t (*WriteByte)(VMAccess2Record* record, uint32_t address, uint8_t value);
    uint32_t (*WriteHalf)(VMAccess2Record* record, uint32_t address, uint16_t value);
    uint32_t (*WriteWord)(VMAccess2Record* record, uint32_t address, uint32_t value);
    uint32_t (*ReadBlock)(VMAccess2Record* record, uint32_t address, void* destination, uint32_t length);
    uint32_t (*WriteBlock)(VMAccess2Record* record, uint32_t address, const void* source, uint32_t length);
    uint32_t (*Move)(VMAccess2Record* record, uint32_t destination, uint32_t source, uint32_t length);
};

// Fills the two records of a cache.
void BuildVMAccessRecords(ArmCache* cache, VMAccessRecord* access, VMAccess2Record* access2);
