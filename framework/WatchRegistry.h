// WatchRegistry: the named counters and variables (watches) that components expose for
// the system status window. Each watch is named after its component's class
// ("SystemClock:overrun"), formats the variable's current value on request and can zero
// it after each read.
//
// The one registry of the process is the front end's status component, which derives
// from WatchRegistry and adds the window; SetInstance makes it reachable. Components of
// the emulator register their watches through Instance() in Connect (skipping them when
// there is no registry); plug-ins have no registry.
//
// Threads: registration, Finalise and destruction run while the machine is stopped. The
// status window reads values on its own thread while the emulation thread changes them,
// so watched variables are 32-bit atomics: every read and every reset is one relaxed
// atomic access. A variable must outlive its entry (the registry's Finalise runs before
// the owners go away).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "framework/Component.h"
#include "framework/PointerList.h"

static_assert(std::atomic<int32_t>::is_always_lock_free && sizeof(std::atomic<int32_t>) == 4);
static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(std::atomic<uint32_t>) == 4);

namespace WatchFlags {
enum : uint32_t {
    Hex = 1,          // "0x%x" in place of decimal
    ResetOnRead = 2,  // the variable is set to 0 each time the value is read
};
}

// One watch. The full name and the value text live in the entry.
class WatchEntry {
public:
    static constexpr int NAME_SIZE = 128;   // full name: at most 127 characters, then cut
    static constexpr int VALUE_SIZE = 128;

    WatchEntry(const WatchEntry&) = delete;
    WatchEntry& operator=(const WatchEntry&) = delete;
    virtual ~WatchEntry();
    // The value as text, valid until the next FormatValue on this entry. With
    // ResetOnRead the variable is 0 afterwards.
    virtual const char* FormatValue() = 0;

    Component* Owner() const { return m_owner; }
    const char* ShortName() const { return m_short_name.c_str(); }
    // "<class name>:<short name>", or "Unnamed:<short name>" for a component without a
    // class record; fixed when the entry is made.
    const char* FullName() const { return m_full_name; }
    uint32_t Flags() const { return m_flags; }

protected:
    WatchEntry(Component* owner, const char* short_name, uint32_t flags);

    char m_value[VALUE_SIZE];

private:
    Component* m_owner;
    std::string m_short_name;
    char m_full_name[NAME_SIZE];
    uint32_t m_flags;
};

// A signed 32-bit variable: "%d", or "0x%x" with WatchFlags::Hex.
class WatchInt : public WatchEntry {
public:
    WatchInt(Component* owner, const char* short_name, std::atomic<int32_t>* variable, uint32_t flags);
    const char* FormatValue() override;

private:
    std::atomic<int32_t>* m_variable;
};

// An unsigned 32-bit variable: "%u", or "0x%x" with WatchFlags::Hex.
class WatchUnsigned : public WatchEntry {
public:
    WatchUnsigned(Component* owner, const char* short_name, std::atomic<uint32_t>* variable, uint32_t flags);
    const char* FormatValue() override;

private:
    std::atomic<uint32_t>* m_variable;
};

class WatchRegistry : public Component {
public:
    WatchRegistry() = default;
    // Deletes every entry; stops being the process's registry if it was.
    ~WatchRegistry() override;
    // Deletes every entry and empties the list (the machine is being torn down, before
    // the owners of the variables go away). Returns 1.
    int Finalise() override;
    // Called by the status window when the user picks or drops a watch; nothing here.
    virtual void SelectWatch(const char* full_name);
    virtual void DeselectWatch(const char* full_name);

    // Appends a watch; names need not be unique.
    void AddInt(Component* owner, const char* short_name, std::atomic<int32_t>* variable, uint32_t flags);
    void AddUnsigned(Component* owner, const char* short_name, std::atomic<uint32_t>* variable, uint32_t flags);
    // The first entry in registration order whose full name equals the text exactly;
    // null when none does.
    WatchEntry* FindEntry(const char* full_name);

    int Count() const { return m_entries.Count(); }
    // Entry `index`, 0 <= index < Count(), in registration order.
    WatchEntry* At(int index) { return *m_entries.At(index); }

    // The process's registry, or null before the front end has made it.
    static WatchRegistry* Instance();
    static void SetInstance(WatchRegistry* registry);

private:
    void DeleteEntries();

    PointerList<WatchEntry> m_entries;
};
