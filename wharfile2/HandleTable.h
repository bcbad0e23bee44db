// HandleTable: the host filing system's open files, shared by the component and its 64
// channel commands. It holds the pool of OpenFileRecords (a record goes back to the pool
// when its last holder lets go, and is handed out again with its id), the open list
// (records with open host files, so that every handle and command on one host file
// shares one record) and the 256 handle slots that RISC OS's handle numbers name.
//
// Slot 0 is never handed out, so handles are 1-255; a handle number of 256 or more
// addresses slot 0 and so is never an open handle.
//
// Threads: the emulation thread and the workers both use the table; every call takes
// Lock(), and a caller that reads or changes a record or a slot holds it for as long as
// it does (the lock is recursive, so the table's own calls may be made under it).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "wharfile2/HostNames.h"
#include "wharfile2/HostTree.h"

// A directory read whole when the search starts, sorted without regard to case.
struct DirectorySearch {
    DeviceRecord* device = nullptr;
    std::string folder;  // relative to the mount
    std::vector<HostEntry> entries;
    size_t next = 0;
};

struct HandleSlot {
    enum Kind : uint32_t { FILE = 0, SEARCH = 1, PRINTER = 2 };
    uint32_t index = 0;
    bool in_use = false;
    OpenFileRecord* record = nullptr;
    Kind kind = FILE;
    int fd = -1;                              // open host file (FILE) or spool file (PRINTER)
    bool writer = false;                      // opened for reading and writing (FILE)
    host_tree::FileId file;                   // the host file it has open (FILE)
    std::unique_ptr<DirectorySearch> search;  // directory search (SEARCH)
    std::string spool_path;                   // the spool file, deleted when the slot closes (PRINTER)
    std::string printer;                      // the host printer's name (PRINTER)
};

class HandleTable {
public:
    static constexpr uint32_t SLOTS = 256;

    HandleTable();
    // Closes what every slot still holds.
    ~HandleTable();
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    std::recursive_mutex& Lock() { return m_lock; }
    // Non-zero: record and slot bookkeeping is traced on the console.
    void SetTraceFlags(uint32_t flags) { m_trace = flags; }

    // A record from the pool, cleared but for its id, or a new one with the next id.
    // The caller adds the first reference.
    OpenFileRecord* AllocateRecord();
    void AddReference(OpenFileRecord* record);
    // One reference less; at 0 the record goes back to the pool.
    void DropReference(OpenFileRecord* record);

    // The lowest free slot from 1, in use with the record (which gains a reference);
    // 0 when all 255 are in use.
    uint32_t AllocateHandleSlot(OpenFileRecord* record, HandleSlot::Kind kind);
    // Closes what the slot holds and frees it; its record loses a reference. A free
    // slot is left as it is.
    void FreeHandleSlot(uint32_t handle);
    // The in-use slot of a handle number (of that kind), else null.
    HandleSlot* AnySlot(uint32_t handle);
    HandleSlot* Slot(uint32_t handle, HandleSlot::Kind kind);
    // Every slot in use closed and freed (its record loses its reference).
    void FreeAll();
    // Every slot closed and marked free without touching the records it held: the
    // component starts again with no handles.
    void Forget();

    // Whether a handle may open the host file beside those open on it, whichever way
    // they reached it: while one may write, none; while any reads, no writer.
    bool MayShare(const host_tree::FileId& file, bool writer);
    // The file handles in use (the caller holds Lock() while it uses them).
    std::vector<const HandleSlot*> OpenFiles();

    // One more open host file on the record; the first puts it on the open list.
    void AddOpen(OpenFileRecord* record);
    // One open host file less; the last takes it off the open list. True when no open
    // host file is left on it.
    bool ReleaseOpen(OpenFileRecord* record);
    // The record on the open list for that host file (folder and leaf compared without
    // regard to case), else null.
    OpenFileRecord* FindOpen(const DeviceRecord* device, const std::string& folder, const std::string& leaf);

private:
    static void CloseSlot(HandleSlot& slot);
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::recursive_mutex m_lock;
    std::vector<std::unique_ptr<OpenFileRecord>> m_records;  // every record made
    std::vector<OpenFileRecord*> m_free;
    std::vector<OpenFileRecord*> m_open;
    uint32_t m_next_id = 1;
    uint32_t m_trace = 0;
    HandleSlot m_slots[SLOTS];
};
