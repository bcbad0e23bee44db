// The host filing system's open files: the record pool, the open list and the handle
// slots, all under one recursive lock.
//
// Checks and limits: a handle number is masked to slot 0 (never in use) when it is 256
// or more, so no guest number indexes outside the table; a reference count never goes
// below 0; freeing a free slot changes nothing.
#include "wharfile2/HandleTable.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "framework/Module.h"

namespace {

// ASCII letters folded: how the open list compares host names.
bool SameAsciiName(const std::string& a, const std::string& b)
{
    // The four-iterator form also requires equal lengths, so a name never matches a mere prefix.
    // Bytes outside A to Z, including those of UTF-8 letters, must be identical.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return fold(x) == fold(y);
    });
}

} // namespace

HandleTable::HandleTable()
{
    // Lets code holding only a HandleSlot find its handle number.
    for (uint32_t i = 0; i < SLOTS; ++i)
        m_slots[i].index = i;
}

// Closes what the slots hold without counting references down, as the records go with the table.
HandleTable::~HandleTable()
{
    for (HandleSlot& slot : m_slots)
        CloseSlot(slot);
}

void HandleTable::Trace(const char* format, ...)
{
    if (m_trace == 0)
        return;
    va_list args;
    va_start(args, format);
    ConsoleVPrintf(format, args);
    va_end(args);
}

// Hands out a recycled record if there is one. The caller gets no reference with it;
// AllocateHandleSlot() or AddReference() counts the first.
OpenFileRecord* HandleTable::AllocateRecord()
{
    std::lock_guard lock(m_lock);
    OpenFileRecord* record;
    if (!m_free.empty()) {
        record = m_free.back();
        m_free.pop_back();
        // The id outlives the reset, so a recycled record keeps its number and m_next_id advances
        // only when a record is created.
        const uint32_t id = record->id;
        *record = OpenFileRecord{};
        record->id = id;
    } else {
        // Each record is allocated on its own, so pointers to it stay valid when the vector grows.
        m_records.push_back(std::make_unique<OpenFileRecord>());
        record = m_records.back().get();
        record->id = m_next_id++;
    }
    record->owner = this;
    Trace("\n   allocating handle:%d", record->id);
    return record;
}

void HandleTable::AddReference(OpenFileRecord* record)
{
    std::lock_guard lock(m_lock);
    ++record->references;
}

void HandleTable::DropReference(OpenFileRecord* record)
{
    std::lock_guard lock(m_lock);
    // At the last reference the record goes to the free pool and is not deleted; the next
    // AllocateRecord() may wipe and reuse it, so its pointer must not be used after that.
    if (--record->references <= 0) {
        record->references = 0;
        Trace("\n   freeing handle:%d", record->id);
        m_free.push_back(record);
    }
}

uint32_t HandleTable::AllocateHandleSlot(OpenFileRecord* record, HandleSlot::Kind kind)
{
    std::lock_guard lock(m_lock);
    // The search takes the lowest free slot from 1 up. Slot 0 is left out because 0 is the result
    // when the table is full, in which case no reference is taken.
    for (uint32_t i = 1; i < SLOTS; ++i) {
        HandleSlot& slot = m_slots[i];
        if (slot.in_use)
            continue;
        Trace("\n   allocate desc:%d handle:%d ref:%d open:%d", i, record->id, record->references,
              record->open_count);
        slot.in_use = true;
        slot.record = record;
        slot.kind = kind;
        // The slot's own reference, given back by FreeHandleSlot().
        ++record->references;
        return i;
    }
    return 0;
}

// Releases the slot's resources but leaves in_use and record to the caller. Resetting fd and
// spool_path makes a second call harmless: it neither closes a descriptor number reused meanwhile
// nor unlinks the path again.
void HandleTable::CloseSlot(HandleSlot& slot)
{
    if (slot.fd >= 0)
        close(slot.fd);
    slot.fd = -1;
    slot.search.reset();
    // A spool file never sent goes with its handle.
    if (!slot.spool_path.empty())
        unlink(slot.spool_path.c_str());
    slot.spool_path.clear();
    slot.printer.clear();
    slot.writer = false;
    slot.file = {};
}

void HandleTable::FreeHandleSlot(uint32_t index)
{
    std::lock_guard lock(m_lock);
    Trace("\n   free desc:%d", index);
    if (index >= SLOTS || !m_slots[index].in_use) {
        Trace("\n   NOT_FREE");
        return;
    }
    HandleSlot& slot = m_slots[index];
    CloseSlot(slot);
    // Saved before the slot is cleared, so the slot is already empty when its reference is
    // dropped.
    OpenFileRecord* record = slot.record;
    slot.in_use = false;
    slot.record = nullptr;
    if (record != nullptr)
        DropReference(record);
}

HandleSlot* HandleTable::AnySlot(uint32_t handle)
{
    std::lock_guard lock(m_lock);
    // Handle 300 lands on slot 0, which AllocateHandleSlot() never hands out, so the result is
    // null.
    HandleSlot& slot = m_slots[handle < SLOTS ? handle : 0];
    return slot.in_use ? &slot : nullptr;
}

HandleSlot* HandleTable::Slot(uint32_t handle, HandleSlot::Kind kind)
{
    std::lock_guard lock(m_lock);
    // AnySlot() takes the lock again, which works because the lock is recursive.
    HandleSlot* slot = AnySlot(handle);
    return slot != nullptr && slot->kind == kind ? slot : nullptr;
}

void HandleTable::FreeAll()
{
    std::lock_guard lock(m_lock);
    for (uint32_t i = 1; i < SLOTS; ++i)
        if (m_slots[i].in_use)
            FreeHandleSlot(i);
}

// Unlike FreeAll(), this clears the slots directly and leaves reference counts and the open list
// as they are.
void HandleTable::Forget()
{
    std::lock_guard lock(m_lock);
    for (HandleSlot& slot : m_slots) {
        CloseSlot(slot);
        slot.in_use = false;
        slot.record = nullptr;
    }
}

bool HandleTable::MayShare(const host_tree::FileId& file, bool writer)
{
    std::lock_guard lock(m_lock);
    // Many readers or one writer: a second reader is allowed, but a writer is refused if the file
    // is open at all, and a reader if a writer has it.
    for (const HandleSlot& slot : m_slots)
        if (slot.in_use && slot.kind == HandleSlot::FILE && slot.file == file && (writer || slot.writer))
            return false;
    return true;
}

// The pointers refer to the live slots, not to copies, so freeing a handle changes what they show.
std::vector<const HandleSlot*> HandleTable::OpenFiles()
{
    std::lock_guard lock(m_lock);
    std::vector<const HandleSlot*> open;
    for (const HandleSlot& slot : m_slots)
        if (slot.in_use && slot.kind == HandleSlot::FILE && slot.record != nullptr)
            open.push_back(&slot);
    return open;
}

void HandleTable::AddOpen(OpenFileRecord* record)
{
    std::lock_guard lock(m_lock);
    // Only the first open enters the record in the list, so it appears there once however often it
    // is opened.
    if (record->open_count++ == 0)
        m_open.push_back(record);
}

bool HandleTable::ReleaseOpen(OpenFileRecord* record)
{
    std::lock_guard lock(m_lock);
    // With two opens the first release returns false and the second true. A count already at 0
    // stays there and also returns true.
    if (record->open_count > 0 && --record->open_count == 0)
        m_open.erase(std::remove(m_open.begin(), m_open.end(), record), m_open.end());
    return record->open_count == 0;
}

OpenFileRecord* HandleTable::FindOpen(const DeviceRecord* device, const std::string& folder, const std::string& leaf)
{
    std::lock_guard lock(m_lock);
    // Devices are compared by address, names without regard to ASCII case.
    for (OpenFileRecord* record : m_open)
        if (record->device == device && SameAsciiName(record->folder, folder) && SameAsciiName(record->leaf, leaf)) {
            Trace("  matched open: %s\\%s", folder.c_str(), leaf.c_str());
            return record;
        }
    return nullptr;
}
