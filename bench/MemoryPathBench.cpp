// The guest memory path: the inline fast path every core writes, the slow paths to RAM
// and to a register page, a full TLB flush with every alias node in use, an MMU walk,
// and guest stores with the code cache's write interception in place.
#include <benchmark/benchmark.h>

#include <vector>

#include "arm/ArmCache.h"
#include "arm/Memc2.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "framework/PhysicalBus.h"
#include "framework/PhysicalBusDevice.h"
#include "framework/Ram.h"
#include "platform/LowArena.h"
#include "tools/support/HarnessParts.h"
#include "translator/DynCache.h"

namespace {

class Registers : public PhysicalBusDevice {
public:
    Registers() : PhysicalBusDevice(0x3200000, 0x1000) {}
    uint32_t ReadWord(uint32_t, uint32_t offset) override { return offset; }
};

// Bus, 4 MB of RAM at 0, a register page, Memc2 and a 32-bit cache (a code cache when
// asked), connected and reset.
struct Bench {
    explicit Bench(bool code_cache = false)
    {
        settings.SetInt("PhysicalBus", "buswidth", 32, 0);
        machine = new Machine("bench");
        manager.SetCurrentMachine(machine);
        for (Component* c : std::initializer_list<Component*>{new PhysicalBus, ram = new Ram(0, 0x400000),
                                                              new Registers, memc = new Memc2,
                                                              cache = code_cache ? new DynCache(32) : new ArmCache(32)}) {
            c->Record()->component_class = c->GetClass();
            machine->AddComponent(c->Record(), 0, &settings);
        }
        machine->Initialise();
        machine->Connect();
        machine->Reset();
    }
    ~Bench()
    {
        machine->Disconnect();
        machine->Finalise();
        manager.SetCurrentMachine(nullptr);
        delete machine;
    }

    TestManager manager;
    ConfigStore settings;
    Machine* machine = nullptr;
    Ram* ram = nullptr;
    Memc2* memc = nullptr;
    ArmCache* cache = nullptr;
};

// Word loads over 1024 resolved pages, as a core makes them.
void FastPathRead(benchmark::State& state)
{
    Bench b;
    uint32_t word = 0;
    for (uint32_t v = 0; v < 1024; ++v)
        b.cache->ReadWordSlow(v, 0, &word);
    uint32_t address = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        const uint32_t entry = ReadPageTable()[address >> 12];
        if (entry > PAGE_HOST_LIMIT) [[likely]]
            sum += *HostWord(entry, address);
        else
            b.cache->ReadWordSlow(address >> 12, address & 0xFFC, &word);
        address = (address + 0x1004) & 0x3FFFFC;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(FastPathRead);

// A register read: translation cached, raw bus read.
void SlowPathDeviceRead(benchmark::State& state)
{
    Bench b;
    uint32_t word = 0;
    for (auto _ : state) {
        b.cache->ReadWordSlow(0x3200, 0x10, &word);
        benchmark::DoNotOptimize(word);
    }
}
BENCHMARK(SlowPathDeviceRead);

// Flush with all 4096 alias nodes in use, then the first access of each page again.
void FlushAndRefill(benchmark::State& state)
{
    Bench b;
    uint32_t word = 0;
    for (auto _ : state) {
        for (uint32_t v = 0; v < ArmCache::ALIAS_NODES; ++v)
            b.cache->ReadWordSlow(v, 0, &word);
        ArmCache::FlushAllTables();
    }
    state.SetItemsProcessed(state.iterations() * ArmCache::ALIAS_NODES);
}
BENCHMARK(FlushAndRefill);

// A two-level walk to a small page.
void Memc2PageWalk(benchmark::State& state)
{
    Bench b;
    auto* words = reinterpret_cast<uint32_t*>(b.ram->Memory());
    words[0x4000 / 4 + 1] = 0x8000 | (3 << 5) | 1;     // megabyte 1: coarse table at 0x8000
    words[0x8000 / 4 + 0x23] = 0x00123000 | 0xFF0 | 2;  // page 0x23: small page
    b.memc->SetTTB(0x4000);
    b.memc->SetDomains(0xFFFFFFFF);
    b.memc->SetControl(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(b.memc->Translate(0x123, 0, 0, 1));
}
BENCHMARK(Memc2PageWalk);

// Word stores over 1024 pages of RAM, as a core makes them. Arguments: 0 the plain
// software TLB; 1 a code cache whose pages have cache pages but no code (the write
// pointer passes through); 2 every page holds code, none of the stored words
// translated (every store passes the interceptor); 3 as 2, with the stored words
// translated (every store drops its page's code, which is made again each time).
void Store(benchmark::State& state)
{
    const auto kind = state.range(0);
    Bench b(kind != 0);
    auto* cache = kind != 0 ? static_cast<DynCache*>(b.cache) : nullptr;
    constexpr uint32_t PAGES = 1024;
    std::vector<CachePage*> pages;
    if (cache != nullptr) {
        for (uint32_t p = 0; p < DynCache::MAX_CACHE_PAGES && p < PAGES; ++p)
            pages.push_back(cache->PhysicalCachePage(p));
    }
    auto give_code = [&](CachePage* page) {
        uint8_t* code = page->ReserveCode(nullptr, 0);
        if (kind == 3)
            page->EntryTable()[1] = platform::LowAddress(code);
    };
    if (kind >= 2) {
        for (CachePage* page : pages)
            give_code(page);
    }
    uint32_t address = 4;
    uint32_t value = 0;
    for (auto _ : state) {
        WriteGuestWord(b.cache, address, ++value);
        if (kind == 3 && address >> 12 < pages.size())
            give_code(pages[address >> 12]);
        address = (address + 0x1000) & (DynCache::MAX_CACHE_PAGES * 0x1000 - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Store)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

} // namespace
