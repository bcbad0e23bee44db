// A small machine for the memory path tests: the real PhysicalBus and Ram, an ArmCache,
// a memory controller, and small devices that count what reaches them.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "arm/ArmCache.h"
#include "arm/Memc.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "framework/PhysicalBus.h"
#include "framework/PhysicalBusDevice.h"
#include "framework/Ram.h"
#include "tools/support/TestMachine.h"

// A memory-mapped register page: every read answers 0xC0DE0000 | offset and is counted;
// writes are counted and kept; it lends no host memory.
class CountingDevice : public PhysicalBusDevice {
public:
    CountingDevice(uint32_t base, uint32_t range) : PhysicalBusDevice(base, range) {}

    void WriteWord(uint32_t, uint32_t offset, uint32_t value) override { Wrote(offset, value); }
    void WriteHalf(uint32_t, uint32_t offset, uint32_t value) override { Wrote(offset, value); }
    void WriteByte(uint32_t, uint32_t offset, uint32_t value) override { Wrote(offset, value); }
    uint32_t ReadWord(uint32_t, uint32_t offset) override { return Read(offset); }
    uint16_t ReadHalf(uint32_t, uint32_t offset) override { return static_cast<uint16_t>(Read(offset)); }
    uint8_t ReadByte(uint32_t, uint32_t offset) override { return static_cast<uint8_t>(Read(offset)); }
    uint8_t* ReadHook(uint32_t) override
    {
        ++read_hooks;
        return lent;
    }
    uint8_t* WriteHook(uint32_t) override
    {
        ++write_hooks;
        return lent;
    }

    int reads = 0;
    int writes = 0;
    int read_hooks = 0;
    int write_hooks = 0;
    uint32_t last_offset = 0;
    uint32_t last_value = 0;
    uint8_t* lent = nullptr;  // what both hooks answer

private:
    uint32_t Read(uint32_t offset)
    {
        ++reads;
        return 0xC0DE0000u | offset;
    }
    void Wrote(uint32_t offset, uint32_t value)
    {
        ++writes;
        last_offset = offset;
        last_value = value;
    }
};

// Sits on top of another device's pages and counts the hook questions it passes down.
class HookCounter : public PhysicalBusDevice {
public:
    HookCounter(uint32_t base, uint32_t range) : PhysicalBusDevice(base, range) {}
    uint8_t* ReadHook(uint32_t page) override
    {
        ++read_hooks;
        return PhysicalBusDevice::ReadHook(page);
    }
    uint8_t* WriteHook(uint32_t page) override
    {
        ++write_hooks;
        return PhysicalBusDevice::WriteHook(page);
    }
    int read_hooks = 0;
    int write_hooks = 0;
};

// An MMU whose answers the test sets: a mapping per virtual page (identity when absent)
// and refused pages; every question is logged.
class ScriptedMemc : public Memc {
public:
    struct Call {
        uint32_t page, offset, privileged, write;
        bool probe;
    };

    int32_t Translate(uint32_t v, uint32_t o, uint32_t privileged, uint32_t write) override
    {
        calls.push_back({v, o, privileged, write, false});
        return Answer(v, write);
    }
    int32_t Probe(uint32_t v, uint32_t o, uint32_t privileged, uint32_t write) override
    {
        calls.push_back({v, o, privileged, write, true});
        return Answer(v, write);
    }
    int Translations() const
    {
        int n = 0;
        for (const Call& c : calls)
            n += c.probe ? 0 : 1;
        return n;
    }

    std::map<uint32_t, uint32_t> map;
    std::set<uint32_t> refused;
    std::set<uint32_t> refused_writes;
    std::vector<Call> calls;

private:
    int32_t Answer(uint32_t v, uint32_t write)
    {
        if (refused.count(v) != 0 || (write != 0 && refused_writes.count(v) != 0))
            return NO_TRANSLATION;
        auto it = map.find(v);
        return static_cast<int32_t>(it != map.end() ? it->second : v);
    }
};

// Refuses the user-mode accesses of `user_refused` pages besides ScriptedMemc's own.
class PagingMemc : public ScriptedMemc {
public:
    int32_t Translate(uint32_t v, uint32_t o, uint32_t privileged, uint32_t write) override
    {
        if (privileged != 1 && user_refused.count(v) != 0)
            return NO_TRANSLATION;
        return ScriptedMemc::Translate(v, o, privileged, write);
    }
    std::set<uint32_t> user_refused;
};

class MemoryMachine : public test_machine::TestMachine<> {
public:
    explicit MemoryMachine(uint32_t bus_width = 32) : TestMachine("Memory test")
    {
        settings.SetInt("PhysicalBus", "buswidth", static_cast<int32_t>(bus_width), 0);
        bus = Add(new PhysicalBus);
    }

    // Initialise, Connect and Reset, as the front end runs them.
    void Start() { StartTo(test_machine::Step::Reset); }

    PhysicalBus* bus = nullptr;
};

// Entries of the four page tables and four translation caches of a virtual page.
struct PageState {
    uint32_t privileged_read, privileged_write, user_read, user_write;
    int32_t privileged_read_cache, privileged_write_cache, user_read_cache, user_write_cache;

    static PageState Of(uint32_t v)
    {
        const MemoryPathGlobals& g = *g_memory_path;
        return {PageTableAt(g.PrivilegedReadPageTable)[v],
                PageTableAt(g.PrivilegedWritePageTable)[v],
                PageTableAt(g.UserReadPageTable)[v],
                PageTableAt(g.UserWritePageTable)[v],
                TranslationCacheAt(g.PrivilegedReadTranslationCache)[v],
                TranslationCacheAt(g.PrivilegedWriteTranslationCache)[v],
                TranslationCacheAt(g.UserReadTranslationCache)[v],
                TranslationCacheAt(g.UserWriteTranslationCache)[v]};
    }
    bool Unresolved() const
    {
        return privileged_read == PAGE_UNRESOLVED && privileged_write == PAGE_UNRESOLVED &&
               user_read == PAGE_UNRESOLVED && user_write == PAGE_UNRESOLVED;
    }
    bool Untranslated() const
    {
        return privileged_read_cache == NO_TRANSLATION && privileged_write_cache == NO_TRANSLATION &&
               user_read_cache == NO_TRANSLATION && user_write_cache == NO_TRANSLATION;
    }
};

inline uint32_t Low(const void* p)
{
    return platform::LowAddress(p);
}
